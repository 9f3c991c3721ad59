/*
 * Draws the small ImGui controls of the panels' toolbars: each edits the caller's value in place
 * and reports by its return value whether the user acted, leaving it to the caller to recompute.
 * The controls keep no state of their own between frames. The source picker first follows a saved
 * name to its current slot, then lists the store's analog signals, and paints its closed text
 * itself once the combo is finished.
 */
#include "gui/panels/AnalysisPanelsToolbar.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/services/LangCatalog.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/panels/AnalysisPanelsCommon.h"

namespace gui {

namespace {

const char* scopeName(AnalysisScope scope) {
    switch (scope) {
        case AnalysisScope::TailMs:
            return tr("右端 ms");
        case AnalysisScope::CursorAB:
            return tr("游标 A~B");
        case AnalysisScope::Anchor:
            return tr("回放锚点附近");
        case AnalysisScope::Screen:
            break;
    }
    // Reached for the screen scope and for a value outside the enumeration, so a caption is
    // returned in every case.
    return tr("这一屏");
}

// Signal labels come from configurations: drawn as text beside an unlabelled selectable, and as
// the combo's preview by hand, so "##" or "%" in them changes nothing.
bool textSelectable(const std::string& text, bool selected) {
    // The start of the row is remembered so that the text can be laid over the selectable just
    // drawn. Every row has the same "##entry" id, so a caller drawing several must push a
    // different id around each.
    const float x = ImGui::GetCursorPosX();
    const bool chosen = ImGui::Selectable("##entry", selected);
    ImGui::SameLine(x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    return chosen;
}

void drawPreview(const ImVec2& min, float width, const std::string& text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The clip stops one frame height short of the right edge, which keeps long names off the
    // combo's arrow: at 180 px wide and a 20 px frame, the text gets 160 px.
    const ImVec2 max(min.x + width - ImGui::GetFrameHeight(), min.y + ImGui::GetFrameHeight());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(min, max, true);
    draw->AddText(ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text),
                  text.data(), text.data() + text.size());
    draw->PopClipRect();
}

}  // namespace

bool scopeCombo(const char* label, AnalysisScope& scope) {
    bool changed = false;
    ImGui::SetNextItemWidth(kScopeComboPx);
    if (ImGui::BeginCombo(label, scopeName(scope))) {
        for (AnalysisScope s :
             {AnalysisScope::Screen, AnalysisScope::TailMs, AnalysisScope::CursorAB, AnalysisScope::Anchor}) {
            // Picking the scope already in use counts as a change too.
            if (ImGui::Selectable(scopeName(s), s == scope)) {
                scope = s;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    itemTooltip(
        tr("这一屏：跟随画布时间轴；曲线/频谱各自调宽时这里跟着变。\n游标 A~B：用画布中第一条有效游标；没有游标就明说。"
           "\n右端 ms：与视图无关的滑动窗口。\n回放锚点附近：以该画布的回放锚点为中心的窗口。"));
    return changed;
}

bool refreshCombo(double& hz) {
    bool changed = false;
    const int shown = refreshChoiceIndex(hz);
    ImGui::SetNextItemWidth(kRefreshComboPx);
    if (ImGui::BeginCombo("##refresh", kChoiceLabels[shown])) {
        for (int i = 0; i < int(std::size(kChoices)); ++i) {
            if (ImGui::Selectable(kChoiceLabels[i], i == shown)) {
                hz = kChoices[i];
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

bool pickSource(const char* label, AnalysisSourceLayout& source, const dsp::ChannelStore& store,
                const dsp::RunContext& context) {
    uint16_t found = 0;
    // A name that is not found leaves the slot number as it was.
    if (source.has && !source.name.empty() && findChannelByName(true, source.name, context, found))
        source.channel = found;
    // The slot is compared with the trace count before its label is asked for, so a saved number
    // beyond the store never reaches chanLabel.
    std::string preview = !source.has                           ? tr("（未选择）")
                          : source.channel < store.traceCount() ? chanLabel(true, source.channel, context)
                                                                : tr("（信号不存在）");
    constexpr float kWidth = kSourceComboPx;
    // Taken before the combo moves the cursor; drawPreview needs the frame's corner later.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    bool chosen = false;
    ImGui::SetNextItemWidth(kWidth);
    if (ImGui::BeginCombo(label, nullptr)) {
        if (ImGui::Selectable(tr("（未选择）"), !source.has)) {
            source = AnalysisSourceLayout{};
            chosen = true;
        }
        int row = 0;
        for (const SignalOption& option : listSignals(store, context)) {
            if (!option.analog) continue;
            ImGui::PushID(row++);
            if (textSelectable(option.label, source.has && option.id == source.channel)) {
                source.has = true;
                source.analog = true;
                source.channel = option.id;
                // The name is stored with the slot, since the lookup at the top relies on it when
                // slots move.
                source.name = chanName(true, option.id, context);
                chosen = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Drawn after EndCombo, when the current draw list is the panel's again and not the popup's.
    drawPreview(at, kWidth, preview);
    return chosen;
}

bool tailWindowField(const char* id, double& tailMs) {
    toolbarLabel(tr("窗口"));
    ImGui::SetNextItemWidth(kTailFieldPx);
    if (!ImGui::InputDouble(id, &tailMs, 0, 0, "%.0f ms")) return false;
    tailMs = tailMs >= 1.0 ? tailMs : 1.0;  // also a typed "nan"
    return true;
}

void toolbarLabel(const char* text) {
    ImGui::TextDisabled("%s", text);
    ImGui::SameLine();
}

}  // namespace gui
