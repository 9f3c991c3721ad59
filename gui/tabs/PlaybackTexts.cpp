/*
 * Turns the values a recording index holds about runs and trigger episodes into display text,
 * keeping no state of its own. The one-line labels go through a length-capped formatter, while the
 * tooltip is grown piece by piece and has no cap. Every optional piece brings its own leading
 * newline, so a missing value leaves no blank line behind.
 */
#include "gui/tabs/PlaybackTexts.h"

#include <algorithm>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"

namespace gui {

namespace {

constexpr size_t kHitsShown = 8;

// Starts with a newline so the tooltip can append sources back to back. A kind other than 1 or 2
// shows the text stored in the file, and the threshold appears for kind 1 alone.
std::string sourceText(const dsp::FileIndex::TriggerSource& s) {
    std::string text = "\n· ";
    if (s.kind == 1)
        text += "模拟";
    else if (s.kind == 2)
        text += "数字";
    else
        text += tr("未知种类（文件中的值为「") + s.kindText + tr("」）");
    text += " ";
    text += s.channelName.empty() ? tr("通道 ") + std::to_string(s.channel) : s.channelName;
    if (!s.mode.empty()) text += " ｜" + s.mode;
    if (s.invert) text += tr("（反相）");
    if (s.kind == 1) text += korvessan::trFmtCut(48, " ｜阈值 %.3f", s.threshold);
    return text;
}

}  // namespace

// The period is in microseconds, hence the 1e-6: 5000 frames at 200 us read as 1.00 s.
std::string playbackRunLabel(size_t number, const dsp::RecordRun& run, double framePeriodUs) {
    return korvessan::trFmtCut(128, "第 %zu 段：片 %u~%u，%.2f s", number, run.firstIndex, run.lastIndex,
                               double(run.frames) * framePeriodUs * 1e-6);
}

std::string triggerLine(const dsp::FileIndex::TriggerEpisode& e) {
    if (e.version <= 1)
        return korvessan::trFmtCut(256, "触发段：首次触发 %s，pre %.0f ms / post %.0f ms（该录制未包含触发清单）",
                                   e.systemTime.c_str(), e.preMs, e.postMs);
    return korvessan::trFmtCut(256, "触发段：首次触发 %s，pre %.0f ms / post %.0f ms，本段共 %llu 次",
                               e.systemTime.c_str(), e.preMs, e.postMs, (unsigned long long)e.hitsTotal);
}

std::string triggerTooltip(const dsp::FileIndex::TriggerEpisode& e) {
    std::string text = tr("组合：");
    text += e.combine == "and" ? tr("全部与") : e.combine == "or" ? tr("全部或") : tr("未知");
    text += tr("\n触发源：");
    if (e.sources.empty()) text += tr("未记录");
    for (const dsp::FileIndex::TriggerSource& source : e.sources) text += sourceText(source);
    if (!e.closeReason.empty()) text += tr("\n结束原因：") + e.closeReason;
    // With 12 hits this prints 8 lines and then the ellipsis; with exactly 8 there is no ellipsis.
    if (!e.hits.empty()) {
        const size_t n = std::min(e.hits.size(), kHitsShown);
        text += tr("\n前 ") + std::to_string(n) + tr(" 次触发时刻：");
        for (size_t i = 0; i < n; ++i) text += "\n· " + e.hits[i];
        if (e.hits.size() > kHitsShown) text += "\n…";
    }
    // Counts hits missing from the list itself, so it can follow the ellipsis above, which stands
    // for hits that are listed but not shown.
    if (e.hitsOmitted > 0)
        text += tr("\n另有 ") + std::to_string(e.hitsOmitted) +
                tr(" 次触发未逐条列出（时刻清单上限为 1000 条；电平类触发在条件持续满足时每帧都会记录）");
    return text;
}

}  // namespace gui
