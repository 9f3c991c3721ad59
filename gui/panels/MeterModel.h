#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/DigitalTrace.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/MeterRow.h"

// The meter row's behaviour over values: scopes turned into sample ranges, the duty cycle of a bit,
// the throttled recomputation of the cells and the edits of a row. The measure table shares the
// feed, the ranges, the heads and the duty cycle. Interface thread only; the display store is read
// directly while the parser thread appends.
namespace gui {

// What the canvas body hands meter rows and measure tables each frame.
struct MeterFeed {
    uint64_t screenFrom = 0;
    uint64_t screenTo = 0;  // screenFrom >= screenTo: no range this frame
    bool frozen = false;    // the canvas holds a frozen snapshot
    bool cursorsOn = false;
    uint64_t cursorFrom = 0;  // the smaller cursor position (meaningful with cursorsOn)
    uint64_t cursorTo = 0;
    double t0 = 0.0;  // seconds of sample index 0; only the measure table prints it
};

struct StatRangeInputs {
    uint8_t scope = 0;  // a MeterScope
    double tailMs = 100.0;
    bool cursorsOn = false;
    uint64_t cursorFrom = 0;
    uint64_t cursorTo = 0;
    uint64_t screenFrom = 0;
    uint64_t screenTo = 0;
    bool frozen = false;
};

struct StatRangeResult {
    uint64_t begin = 0;  // half-open
    uint64_t end = 0;
    bool ok = false;
    std::string error;  // translated, when not ok
};

constexpr uint64_t kMeterScanCap = 65536;   // samples an analog statistic reads, the newest of its range
constexpr uint64_t kDutyEdgeCap = 262144;   // edges a duty cycle can hold
constexpr double kMeterMinTailMs = 0.05;    // the shortest "newest N ms" window
constexpr size_t kMeterMaxStatChoices = 8;  // the statistics of one signal type, at most

// Untranslated display texts (catalog keys): any stat above 6 reads "占空比", any scope above 2 "这一屏".
const char* meterStatName(MeterStat stat);
const char* meterScopeName(uint8_t scope);
// The statistics offered for the signal type, in menu order.
const MeterStat* meterStatChoices(bool analog, size_t* count);
// A statistic the signal type has: analog 0..5, else Current; digital 6..7, else Level.
MeterStat meterClampStat(MeterStat stat, bool analog);

// Samples published by the signal's ring so far; 0 when the store has no such signal.
uint64_t signalHead(const dsp::ChannelStore& store, bool analog, uint16_t channel);
// The sample range of a scope that ends at most at `head`, the common right end of the panel.
StatRangeResult statRange(const StatRangeInputs& inputs, const dsp::RunContext& context, uint64_t head);

// Share of high samples of the bit over [from, to) in per cent, and the level at the end. The edge
// buffer grows to what the span needs (4096 to 262144) and is reused; false with a note when
// nothing is held or more edges arrive than fit.
bool digitalDuty(const dsp::DigitalTrace& trace, uint8_t bit, uint64_t from, uint64_t to, std::vector<uint64_t>& edges,
                 double& duty, bool& level, std::string& note);

// Recomputes every cell from the store over the row's feed fields; alarms change only here.
void meterRefresh(MeterRow& row, const dsp::ChannelStore& store, const dsp::RunContext& context);
// Binds the cell to the signal; false with "该格已绑定此信号" when it already shows it.
bool meterSetSignal(MeterCell& cell, bool analog, uint16_t channel, std::string& message);
// Copies the first cell's statistic (clamped per signal type), scope, window, decimals and alarm to
// the other cells and makes the next frame refresh; false with a sentence for fewer than two cells.
bool meterCopyConfig(MeterRow& row, std::string& message);

// Whether the panel's refresh is due at `now` (interface clock, seconds); if so the next one is
// scheduled 1 / refreshHz later, the rate at least `slowestHz` (also for a layout's rate that is no
// number).
bool refreshDue(double now, double refreshHz, double slowestHz, double& nextRefreshAt);

// Meter rows and measure tables keep the feed under the same field names.
template <class Holder>
void takeFeed(Holder& h, const MeterFeed& feed) {
    h.screenFrom = feed.screenFrom;
    h.screenTo = feed.screenTo;
    h.frozen = feed.frozen;
    h.cursorsOn = feed.cursorsOn;
    h.cursorFrom = std::min(feed.cursorFrom, feed.cursorTo);
    h.cursorTo = std::max(feed.cursorFrom, feed.cursorTo);
}
template <class Holder>
StatRangeInputs statRangeInputs(const Holder& h, MeterScope scope, double tailMs) {
    StatRangeInputs in;
    in.scope = uint8_t(scope);
    in.tailMs = tailMs;
    in.cursorsOn = h.cursorsOn;
    in.cursorFrom = h.cursorFrom;
    in.cursorTo = h.cursorTo;
    in.screenFrom = h.screenFrom;
    in.screenTo = h.screenTo;
    in.frozen = h.frozen;
    return in;
}
// The common right end of a panel's signals (cells or rows): the smallest head that is not 0, or 0.
// Derived and power outputs are published later than raw channels; the slowest signal aligns every
// "newest N ms" range of the panel on one instant.
template <class Signals>
uint64_t commonHead(const dsp::ChannelStore& store, const Signals& signals) {
    uint64_t head = 0;
    for (const auto& s : signals) {
        const uint64_t h = signalHead(store, s.analog, s.channel);
        if (h > 0 && (head == 0 || h < head)) head = h;
    }
    return head;
}

// Fixed-point text of a finite value with 0..8 decimals (clamped), a per-cent sign when asked, cut
// to `maxChars` characters.
std::string fixedPointText(double value, int32_t digits, bool percent, size_t maxChars);

}  // namespace gui
