/*
 * Turns a panel's scope into a half-open range of sample indices, and that range into a bounded
 * array for the analysis kernels. analysisFeedFor gathers the canvas's ranges, lets analysisRange
 * choose and clamp, and adds rate, origin and the reason for a failure. buildInput then copies
 * live samples from the ring, or captureFrozenInput keeps a private copy that frozenInput presents
 * in the same form. The functions hold no state of their own: buffers, frozen copies and the
 * refresh timer belong to the caller.
 */
#include "gui/panels/AnalysisPanelsCommon.h"

#include <algorithm>
#include <cmath>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/CanvasRanges.h"
#include "gui/canvas/ToolbarContext.h"

namespace gui {

namespace {

// Far beyond any sample count, still exact for llround.
constexpr double kIndexCeiling = 9.0e18;

// A window in milliseconds from a layout: at least 0.05 ms, never infinite or NaN.
double boundedMs(double ms) { return std::isnan(ms) ? 0.05 : std::clamp(ms, 0.05, 1.0e15); }

// Samples of a window, at least one.
uint64_t windowSamples(double samples) {
    // Clamped before rounding, since llround has no defined result for a value beyond its integer
    // type. A window of 0.2 samples rounds to 0 and is lifted to 1.
    return std::max<uint64_t>(uint64_t(std::llround(std::clamp(samples, 0.0, kIndexCeiling))), 1);
}

// Rounds to the nearest index within 0 to held. With 100 held, 12.6 gives 13, while -3 gives 0 and
// 100.4 gives 100, both setting clipped. The flag is only ever set, so one flag can serve both
// ends of a range.
uint64_t clampPosition(double x, uint64_t held, bool& clipped) {
    if (!(x > 0)) {
        if (!(x == 0)) clipped = true;  // below 0, or NaN
        return 0;
    }
    if (x > double(held)) {
        clipped = true;
        return held;
    }
    // A very large held can round up when converted to double, so the result is bounded once more
    // as an integer.
    return std::min(uint64_t(std::llround(x)), held);
}

uint64_t clampIndex(uint64_t x, uint64_t held, bool& clipped) {
    if (x <= held) return x;
    clipped = true;
    return held;
}

// Rounds up without forming a + b - 1, which could overflow: 10 by 4 gives 3. b must not be 0.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

void resetInput(dsp::analysis::AnalysisInput& input) { input = dsp::analysis::AnalysisInput{}; }

bool fail(dsp::analysis::AnalysisInput& input, const char* reason) {
    input.reason = reason;
    return false;
}

}  // namespace

AnalysisFeed analysisRange(const AnalysisRangeInputs& in) {
    AnalysisFeed feed;
    if (!(in.rate > 0)) return feed;
    const uint64_t held = in.held;
    switch (in.scope) {
        case AnalysisScope::Screen:
            if (!in.screenValid) return feed;
            feed.begin = clampIndex(in.screenBegin, held, feed.clipped);
            feed.end = clampIndex(in.screenEnd, held, feed.clipped);
            break;
        case AnalysisScope::TailMs: {
            // 250 ms at 1000 Hz are 250 samples, so with 1000 held the range is [750, 1000). With
            // only 100 held it is [0, 100).
            const uint64_t n = windowSamples(boundedMs(in.tailMs) * 0.001 * in.rate);
            feed.end = held;
            feed.begin = held > n ? held - n : 0;
            break;
        }
        case AnalysisScope::CursorAB:
            if (!in.cursorsValid) return feed;
            feed.begin = clampIndex(std::min(in.cursorA, in.cursorB), held, feed.clipped);
            feed.end = clampIndex(std::max(in.cursorA, in.cursorB), held, feed.clipped);
            break;
        case AnalysisScope::Anchor: {
            if (!in.anchorAvailable) return feed;
            // The tail is the full width around the anchor. 100 ms at 1000 Hz give 50 samples on
            // each side; an anchor 2 s after t0 lies at 2000, so the range is [1950, 2050).
            const double half = double(windowSamples(boundedMs(in.tailMs) * 0.5 * 0.001 * in.rate));
            const double centre = (in.anchorSeconds - in.t0) * in.rate;
            feed.begin = clampPosition(centre - half, held, feed.clipped);
            feed.end = clampPosition(centre + half, held, feed.clipped);
            break;
        }
    }
    // Also catches a range wholly beyond the data: both ends are then clamped to the same index
    // and nothing is left.
    feed.valid = feed.begin < feed.end;
    return feed;
}

std::string analysisRangeWhy(AnalysisScope scope, bool playback, double rate) {
    if (scope == AnalysisScope::CursorAB)
        return tr("本画布没有可用的游标 A~B：先在曲线面板上启用游标，或把作用域改成「这一屏」");
    if (scope == AnalysisScope::Anchor)
        return playback ? tr("该画布已静止，回放锚点作用域暂不可用：恢复跟随，或改用「这一屏」")
                        : tr("当前不是回放源，没有回放锚点：把作用域改成「这一屏」或「右端 ms」");
    return rate > 0 ? tr("这一帧还没有可统计的样本区间") : tr("还没有生效的采样率：先应用一份信号源配置");
}

// Bounds only the end of the data. Older samples may already be gone from the ring, which
// buildInputOver checks when it copies. With 5000 written on channel 0 and 4800 on a bound
// channel, the result is 4800.
uint64_t analysisHeldCount(const dsp::ChannelStore& store, const std::vector<uint16_t>& channels) {
    const dsp::ChannelTrace* first = store.trace(0);
    uint64_t held = first ? first->samplesWritten() : 0;
    for (uint16_t channel : channels)
        if (const dsp::ChannelTrace* trace = store.trace(channel)) held = std::min(held, trace->samplesWritten());
    return held;
}

AnalysisFeed analysisFeedFor(AnalysisScope scope, double tailMs, const std::vector<uint16_t>& channels,
                             const PanelFrame& frame) {
    if (!frame.store || !frame.context || !frame.toolbar || !frame.ranges) return {};
    const ToolbarContext& c = *frame.toolbar;
    const CanvasRanges& r = *frame.ranges;
    AnalysisRangeInputs in;
    in.scope = scope;
    in.tailMs = tailMs;
    in.held = analysisHeldCount(*frame.store, channels);
    in.rate = frame.context->sampleRate;
    in.t0 = c.timeOriginSeconds;
    in.screenValid = r.screenValid;
    in.screenBegin = r.screenFirst;
    in.screenEnd = r.screenEnd;
    in.cursorsValid = r.cursorsValid;
    in.cursorA = r.cursorA;
    in.cursorB = r.cursorB;
    in.anchorAvailable = r.anchorValid;
    in.anchorSeconds = r.anchorSeconds;
    in.playback = c.playback;
    AnalysisFeed feed = analysisRange(in);
    feed.rate = in.rate;
    feed.t0 = in.t0;
    feed.frozen = c.still;
    if (!feed.valid) feed.why = analysisRangeWhy(scope, c.playback, in.rate);
    // Set even when the feed is not valid, so that the axis can show the requested time with no
    // samples in it.
    if (r.squeezed && scope == AnalysisScope::Screen && r.screenT1 > r.screenT0) {
        feed.ownSpan = true;
        feed.spanT0 = r.screenT0;
        feed.spanT1 = r.screenT1;
    } else if (r.squeezed && scope == AnalysisScope::Anchor && r.anchorValid && in.rate > 0) {
        // The same rounded half width as in analysisRange, turned back into seconds, so the axis
        // and the samples cover the same span.
        const double half = double(windowSamples(boundedMs(tailMs) * 0.5 * 0.001 * in.rate)) / in.rate;
        feed.ownSpan = true;
        feed.spanT0 = r.anchorSeconds - half;
        feed.spanT1 = r.anchorSeconds + half;
    }
    return feed;
}

bool buildInput(const dsp::ChannelStore& store, uint16_t channel, const AnalysisFeed& feed, std::vector<float>& scratch,
                dsp::analysis::AnalysisInput& input) {
    return buildInputOver(store, channel, feed, feed.begin, feed.end, scratch, input);
}

bool buildInputOver(const dsp::ChannelStore& store, uint16_t channel, const AnalysisFeed& feed, uint64_t begin,
                    uint64_t end, std::vector<float>& scratch, dsp::analysis::AnalysisInput& input) {
    resetInput(input);
    if (!feed.valid || !(feed.rate > 0) || begin >= end) return fail(input, "bad_range");
    const dsp::ChannelTrace* trace = store.trace(channel);
    if (!trace) return fail(input, "no_samples");
    const uint64_t written = trace->samplesWritten();
    // The wanted range is cut to what the ring holds now, using one reading of the written count
    // for both ends.
    const uint64_t b = std::max(begin, trace->oldestHeld(written));
    const uint64_t e = std::min(end, written);
    if (b >= e) return fail(input, "no_samples");
    // The smallest stride that keeps within the limit: 200000 samples need a stride of 4 and give
    // 50000 values.
    const uint64_t stride = std::max<uint64_t>(ceilDiv(e - b, kAnalysisInputLimit), 1);
    const uint64_t n = std::min(ceilDiv(e - b, stride), kAnalysisInputLimit);
    scratch.resize(n);

    // Only samples the writer provably did not replace while they were copied are kept.
    uint64_t first = 0, count = 0;
    if (stride == 1) {
        const dsp::HeldCopy copy = trace->copyHeld(b, e, scratch.data(), n);
        first = copy.first;
        count = copy.count;
    } else {
        float chunk[4096];
        uint64_t expected = 0;
        trace->readHeld(b, e, chunk, std::size(chunk), [&](uint64_t at, const float* values, uint64_t m) {
            if (count > 0 && at != expected) count = 0;  // overtaken: keep the evenly spaced samples after the gap
            expected = at + m;
            // Finds the first index in this chunk that lies a whole number of strides after b.
            // With stride 3 and a chunk at b + 4096, the remainder is 1, so j starts 2 further on,
            // at b + 4098. The outer remainder keeps an aligned chunk from skipping a stride.
            for (uint64_t j = at + (stride - (at - b) % stride) % stride; j < at + m && count < n; j += stride) {
                if (count == 0) first = j;
                scratch[count++] = values[j - at];
            }
        });
    }
    if (count == 0) return fail(input, "no_samples");
    input.values = scratch.data();
    input.count = count;
    // Timed from the first sample really kept, not from the wanted begin, so the times stay right
    // when the oldest samples were lost.
    input.startTime = double(first) / feed.rate + feed.t0;
    input.step = double(stride) / feed.rate;
    input.stride = stride;
    input.sampled = stride > 1;
    input.valid = true;
    return true;
}

bool captureFrozenInput(const dsp::ChannelStore& store, uint16_t channel, const AnalysisFeed& feed,
                        AnalysisFrozenInput& frozen) {
    resetFrozenInput(frozen);
    std::vector<float> copy;
    dsp::analysis::AnalysisInput input;
    if (!buildInput(store, channel, feed, copy, input)) return false;
    // Trimmed to the values really copied before the buffer moves into the frozen copy, which then
    // owns it.
    copy.resize(input.count);
    frozen.samples = std::move(copy);
    frozen.count = input.count;
    frozen.t0 = input.startTime;
    frozen.dt = input.step;
    frozen.rangeBegin = feed.begin;
    frozen.rangeEnd = feed.end;
    frozen.stride = input.stride;
    frozen.channel = channel;
    frozen.decimated = input.sampled;
    frozen.clipped = feed.clipped;
    frozen.ok = true;
    return true;
}

dsp::analysis::AnalysisInput frozenInput(const AnalysisFrozenInput& frozen) {
    dsp::analysis::AnalysisInput input;
    // Only borrowed: the input is usable as long as the frozen copy is neither reset nor captured
    // again.
    input.values = frozen.samples.data();
    input.count = std::min<uint64_t>(frozen.count, frozen.samples.size());
    input.startTime = frozen.t0;
    input.step = frozen.dt;
    input.stride = frozen.stride;
    input.sampled = frozen.decimated;
    input.valid = frozen.ok;
    if (!frozen.ok) input.reason = "no_samples";
    return input;
}

void toolbarNoteText(const dsp::analysis::AnalysisBudget& budget, bool clipped, std::string& text) {
    if (budget.sampled)
        text = clipped ? korvessan::trFmt("抽样 1/%llu · 已裁切", (unsigned long long)budget.stride)
                       : korvessan::trFmt("抽样 1/%llu", (unsigned long long)budget.stride);
    else if (clipped)
        text = tr("已裁切");
}

const char* whyText(const std::string& tag) {
    if (tag == "bad_rate") return tr("采样率无效：先在硬件配置/数据导入页应用一次配置。");
    if (tag == "bad_range") return tr("当前区间太小，或窗口长度无效。");
    if (tag == "no_pair") return tr("X/Y 两路样本数不一致。");
    return tr("没有可统计的样本。");
}

int refreshChoiceIndex(double hz) {
    for (int i = 0; i < int(std::size(kChoices)); ++i)
        if (std::fabs(kChoices[i] - hz) <= 0.01) return i;
    return 1;
}

bool analysisDue(double& nextDue, bool dirty, double refreshHz, double now, bool rangeMoved, bool held) {
    // The rate is held to at least 0.5 Hz, so the period is at most 2 s and a rate of 0 or NaN
    // does no harm.
    const double period = 1.0 / (refreshHz > 0.5 ? refreshHz : 0.5);
    if (dirty) {
        nextDue = now + period;
        return true;
    }
    if (!(now >= nextDue)) return false;
    // Re-armed even when nothing moved. At 2 Hz, an idle check at 10.0 s sets the next to 10.5 s,
    // so a move at 10.1 s waits until then unless the panel is dirty.
    nextDue = now + period;
    return rangeMoved && !held;
}

}  // namespace gui
