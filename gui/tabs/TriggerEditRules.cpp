/*
 * Works out what a trigger editor shows and stores from plain values. The run's channel layout
 * becomes a list of selectable signals; a trigger source is looked up in that list by kind and
 * channel, and a picked entry is written back into the source. The rest converts channel lists to
 * and from text, finds a free group id, words the recorder's status and splits the width. No
 * function keeps state between calls.
 */
#include "gui/tabs/TriggerEditRules.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "gui/canvas/SignalLabels.h"

namespace gui {

std::vector<TriggerSignalChoice> triggerSignalChoices(const dsp::RunContext& context) {
    std::vector<TriggerSignalChoice> choices;
    // The UINT16_MAX bound keeps the casts below from wrapping to a channel already listed. A
    // negative infoChannel means that no analog channel is left out.
    for (uint32_t c = 0; c < context.layout.analogChannels && c <= UINT16_MAX; ++c)
        if (context.infoChannel < 0 || c != uint32_t(context.infoChannel))
            choices.push_back({0, uint16_t(c), chanLabel(true, c, context)});
    const uint32_t bits = std::min<uint32_t>(context.layout.digitalBits, 64);
    for (uint32_t bit = 0; bit < bits; ++bit) choices.push_back({1, uint16_t(bit), chanLabel(false, bit, context)});
    return choices;
}

int findTriggerSignal(const std::vector<TriggerSignalChoice>& choices, const dsp::TriggerDef& source) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].kind == source.kind && choices[i].channel == source.channel) return int(i);
    return -1;
}

void applyTriggerSignal(const TriggerSignalChoice& choice, dsp::TriggerDef& source) {
    source.kind = choice.kind;
    source.channel = choice.channel;
}

bool armAllowed(const TriggerProfile& profile, bool blocked) { return !blocked && !profile.sources.empty(); }

const char* triggerChipText(const dsp::TriggerRecorder::Stats& stats, int& role) {
    // The first true flag wins: failed, then an open episode, then armed. The text below tests the
    // flags in the same order, so change both together or role and text disagree.
    role = stats.failed ? 3 : stats.episodeOpen ? 5 : stats.armed ? 6 : -1;
    return stats.failed ? "发生错误，已停止" : stats.episodeOpen ? "正在记录" : stats.armed ? "等待触发中" : "未启用";
}

std::string newTriggerGroupId(const std::vector<dsp::TriggerReportGroup>& groups) {
    // Gaps are reused: with g1 and g3 taken, the result is g2.
    for (uint64_t n = 1;; ++n) {
        const std::string id = "g" + std::to_string(n);
        if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.id == id; })) return id;
    }
}

// For example, "3, 7,x,3" gives 3 and 7: strtoul skips the blank, "x" has no digit and the second
// 3 is a repeat. Empty text is one empty piece and gives an empty list.
std::vector<uint16_t> parseTriggerChannels(const std::string& text) {
    std::vector<uint16_t> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const char* first = piece.c_str();
        char* end = nullptr;
        // strtoul reports overflow through errno but never resets it, so an old error would reject
        // a good number.
        errno = 0;
        const unsigned long value = std::strtoul(first, &end, 10);
        // A minus sign makes strtoul wrap around: such a value is far above 65535 and dropped.
        if (end != first && errno == 0 && value <= 65535 &&
            std::find(out.begin(), out.end(), uint16_t(value)) == out.end())
            out.push_back(uint16_t(value));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string formatTriggerChannels(const std::vector<uint16_t>& channels) {
    std::string out;
    for (size_t i = 0; i < channels.size(); ++i) out += (i ? "," : "") + std::to_string(channels[i]);
    return out;
}

TriggerColumns triggerColumnFit(float width, float labelWidth, float spacing) {
    TriggerColumns fit;
    fit.twoColumns = width >= 980;
    if (fit.twoColumns) {
        // With width 1200, labelWidth 150 and spacing 8, the left column gets 552, the right one
        // 640 and the fields 640 - 150 - 16 = 474. At width 980 the share is 450.8, so the minimum
        // of 460 applies.
        fit.leftWidth = std::min(820.0f, std::max(460.0f, 0.46f * width));
        const float right = std::max(1.0f, width - fit.leftWidth - spacing);
        fit.fieldWidth = right - labelWidth - 2 * spacing;
    } else {
        fit.leftWidth = width;
        fit.fieldWidth = width - labelWidth - 2 * spacing;
    }
    fit.fieldWidth = std::clamp(fit.fieldWidth, 160.0f, 720.0f);
    return fit;
}

}  // namespace gui
