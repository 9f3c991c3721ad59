/*
 * Turns successive sample points into trigger hits and groups the hits into episodes. Both
 * configure overloads go through compile, which checks the sources, lists the analog channels to
 * supply and builds one condition per source. evaluate compares the current point with the
 * previous one it remembered, so it needs one call per point, in time order. resetState forgets
 * that previous point but keeps the conditions, while clear drops both. TriggerEpisode shares no
 * state with the core: it needs only a sample index and whether that sample fired.
 */
#include "dsp/processing/TriggerCore.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/TranslationHook.h"

namespace dsp {

using korvessan::trKey;

namespace {

// Must equal the value of the "rising" row below, since evaluate treats every other mode value as
// falling.
constexpr uint8_t kRising = 0;

constexpr TrigModeInfo kModes[] = {
    {0, "rising", trKey("上升沿"), trKey("从低于阈值变为大于等于阈值的采样点（数字位：0→1）")},
    {1, "falling", trKey("下降沿"), trKey("从大于等于阈值变为低于阈值的采样点（数字位：1→0）")},
};

}  // namespace

const std::vector<TrigModeInfo>& trigModes() {
    static const std::vector<TrigModeInfo> table(std::begin(kModes), std::end(kModes));
    return table;
}

int findTrigMode(const std::string& tag) {
    const auto& modes = trigModes();
    for (size_t i = 0; i < modes.size(); ++i)
        if (tag == modes[i].tag) return static_cast<int>(i);
    return -1;
}

bool TriggerCore::configure(const std::vector<TriggerDef>& sources, TriggerCombine combine, const FrameLayout& layout,
                            std::string& error) {
    return compile(sources, combine, layout.analogChannels, layout.digitalBits, &layout, error);
}

bool TriggerCore::configure(const std::vector<TriggerDef>& sources, TriggerCombine combine, uint16_t analogChannels,
                            uint16_t digitalBits, std::string& error) {
    return compile(sources, combine, analogChannels, digitalBits, nullptr, error);
}

// Clears first, so a rejected configuration leaves no half-built conditions behind and evaluate
// returns false.
bool TriggerCore::fail(std::string& error, std::string message) {
    clear();
    error = std::move(message);
    return false;
}

// Works in two passes because slots are known only once the watched list is complete and sorted.
// Sources on analog channels 5, 2, 5 give watched {2, 5}, and both conditions on channel 5 get
// slot 1.
bool TriggerCore::compile(const std::vector<TriggerDef>& sources, TriggerCombine combine, uint32_t analogChannels,
                          uint32_t digitalBits, const FrameLayout* layout, std::string& error) {
    clear();
    if (sources.empty())
        return fail(error, korvessan::trText("触发表为空：至少要有一个触发源（数字或模拟），否则永远不会触发"));
    for (const TriggerDef& source : sources) {
        if (source.kind == 0) {
            if (source.channel >= analogChannels)
                return fail(error, korvessan::trFmt("模拟触发源通道号 %u 越界（当前帧布局共 %u 路模拟通道）",
                                                    unsigned(source.channel), analogChannels));
            if (std::find(watched_.begin(), watched_.end(), source.channel) == watched_.end())
                watched_.push_back(source.channel);
        } else if (source.channel >= digitalBits || source.channel > 63 ||
                   (layout && layout->digitalBit(source.channel) > 63)) {
            // evaluate shifts a 64-bit word by this bit, so neither the channel nor its mapped
            // position may exceed 63.
            return fail(error, korvessan::trFmt("数字触发源 bit %u 越界（当前帧布局共 %u 路数字通道）",
                                                unsigned(source.channel), digitalBits));
        }
    }
    std::sort(watched_.begin(), watched_.end());
    for (const TriggerDef& source : sources) {
        const int mode = findTrigMode(source.mode);
        if (mode < 0) return fail(error, korvessan::trFmt("触发方式「%s」不在程序认得的清单里", source.mode.c_str()));
        // Every comparison with a NaN threshold is false, so such a source could never see an
        // edge.
        if (!std::isfinite(source.threshold)) return fail(error, korvessan::trText("模拟触发源的阈值必须是有限数"));
        Condition c;
        c.mode = trigModes()[static_cast<size_t>(mode)].value;
        c.invert = source.invert ? 1 : 0;
        c.digital = source.kind != 0 ? 1 : 0;
        c.threshold = source.threshold;
        if (c.digital) {
            c.channel = layout ? static_cast<uint16_t>(layout->digitalBit(source.channel)) : source.channel;
        } else {
            c.channel = source.channel;
            c.slot = static_cast<uint32_t>(std::lower_bound(watched_.begin(), watched_.end(), source.channel) -
                                           watched_.begin());
        }
        conditions_.push_back(c);
    }
    combine_ = combine;
    configured_ = true;
    lastValue_.assign(watched_.size(), 0.0f);
    hasLast_.assign(watched_.size(), 0);
    hasLastDigital_ = false;
    return true;
}

bool TriggerCore::evaluate(const float* values, uint64_t digitalWord) {
    if (!configured_) return false;
    const bool any = static_cast<uint8_t>(combine_) != 0;
    // Neutral start value: true for "and", false for "or".
    bool result = !any;
    for (const Condition& c : conditions_) {
        bool edge = false;
        if (c.digital) {
            if (hasLastDigital_) {
                const bool was = (lastDigital_ >> c.channel) & 1u;
                const bool now = (digitalWord >> c.channel) & 1u;
                edge = c.mode == kRising ? (!was && now) : (was && !now);
            }
        } else {
            const float v = values[c.slot];
            if (std::isfinite(v) && hasLast_[c.slot]) {
                const float last = lastValue_[c.slot];
                // The threshold itself counts as high. With threshold 1.0, going from 0.9 to 1.0
                // is a rising edge, but 1.0 to 1.2 is not.
                edge = c.mode == kRising ? (last < c.threshold && v >= c.threshold)
                                         : (last >= c.threshold && v < c.threshold);
            }
        }
        // Inverting negates the edge, not its direction: an inverted condition holds at every
        // point without the edge, including the first one.
        const bool holds = edge != (c.invert != 0);
        result = any ? (result || holds) : (result && holds);
    }
    // Runs after all conditions because several may share a slot and need the old value.
    // Non-finite samples are skipped, so 0.5, NaN, 1.5 still rises through 1.0 at the third point.
    for (size_t slot = 0; slot < watched_.size(); ++slot) {
        if (std::isfinite(values[slot])) {
            lastValue_[slot] = values[slot];
            hasLast_[slot] = 1;
        }
    }
    lastDigital_ = digitalWord;
    hasLastDigital_ = true;
    return result;
}

void TriggerCore::clear() {
    conditions_.clear();
    watched_.clear();
    configured_ = false;
    lastValue_.clear();
    hasLast_.clear();
    lastDigital_ = 0;
    hasLastDigital_ = false;
}

// Clearing the flags is enough: stored values are not read until a new point sets them again.
void TriggerCore::resetState() {
    std::fill(hasLast_.begin(), hasLast_.end(), 0);
    hasLastDigital_ = false;
}

// With postTrigger 3, a hit at 10 sets end to 13 and another at 12 moves it to 15. Index 15 is
// still Running; 16 without a hit returns Closed once and lies outside the episode.
uint8_t TriggerEpisode::feed(uint64_t index, bool fired) {
    if (!active) {
        if (!fired) return Idle;
        start = index;
        end = index + postTrigger;
        active = true;
        return Started;
    }
    if (fired) {
        end = index + postTrigger;
        return Running;
    }
    if (index <= end) return Running;
    active = false;
    return Closed;
}

}  // namespace dsp
