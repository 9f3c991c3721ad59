// The signal list of the realtime tab's sidebar: every bindable signal as a drag source, power outputs
// grouped under their group with its latency.
#include <imgui.h>

#include <cstring>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/BindPopup.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalDrag.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/tabs/TabItemRealtime.h"

namespace gui {

// Adds the samples held back to half the window, the distance from the window's end to its centre,
// and converts to milliseconds. With 1000 held back, a window of 4000 and 10000 samples per second
// it gives 3000 * 1000 / 10000 = 300 ms.
double powerLatencyMs(const dsp::PowerStageInfo& group, double rate) {
    // Written as a negated comparison so that NaN is caught along with zero and negative rates.
    if (!(rate > 0)) return 0.0;
    return (double(group.holdBackSamples) + double(group.windowSamples) * 0.5) * 1000.0 / rate;
}

}  // namespace gui

namespace {

int filterChars(ImGuiInputTextCallbackData* data) { return gui::bindFilterRefuses(data->EventChar) ? 1 : 0; }

// Finds the power stage whose output slots contain the signal and returns its index in
// context.powerStages, or -1 for a signal that is not analog or belongs to no stage.
int groupOf(const gui::SignalOption& option, const dsp::RunContext& context) {
    if (!option.analog) return -1;
    for (size_t g = 0; g < context.powerStages.size(); ++g) {
        const dsp::PowerStageInfo& s = context.powerStages[g];
        // The range is half open: first slot 16 with 4 outputs covers ids 16 to 19. The sum is
        // formed in 64 bits so that it cannot wrap.
        if (option.id >= s.firstSlot && option.id < uint64_t(s.firstSlot) + s.outputCount) return int(g);
    }
    return -1;
}

}  // namespace

// Walks the options once, drawing the matching ones as rows and opening a tree node where a power
// group begins. It also records what was drawn: signalRows and signalRowRects get one entry per
// row, so they share an index, and signalGroups has one entry per power stage. All of these are
// reset before the fold check, so a folded list reports nothing.
void TabItemRealtime::drawSignalList(const dsp::ChannelStore& store, const dsp::RunContext& context) {
    signalGroups.assign(context.powerStages.size(), PowerGroupRows{});
    signalRows.clear();
    signalRowRects.clear();
    signalListNote.clear();
    if (!ImGui::CollapsingHeader(gui::trLabel("信号列表###显示_信号列表").c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        return;
    const std::vector<gui::SignalOption> options = gui::listSignals(store, context);
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", korvessan::trFmt("%zu 路可绑定 · %s", options.size(),
                                               gui::tr(editable_ ? "拖入右侧面板即可绑定" : "停止后才能拖入绑定"))
                                  .c_str());
    ImGui::PopTextWrapPos();
    gui::itemTooltip(gui::tr("拖到曲线面板：添加一条曲线或一行逻辑行，等同于在该栏「通道…」中勾选。\n"
                             "重复拖动不会产生第二条；每个面板的绑定数量没有上限。\n"
                             "拖到仪表盘格子：替换该格，统计类型随之更正，旧数值立即清除。\n"
                             "列表项前的 · 表示该信号已绑定在本页的某一个面板中。\n绑定属于结构修改，只能在停止时进行。"));
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##sig_filter", gui::tr("过滤名称"), signalFilter.data(), signalFilter.size(),
                             ImGuiInputTextFlags_CallbackCharFilter, filterChars);
    // Room for the note drawn under the list while it is not editable; the list itself keeps at
    // least 60 pixels.
    const float noteHeight = editable_ ? 0.0f : ImGui::GetTextLineHeightWithSpacing() * 2;
    ImGui::BeginChild("##sig_list", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - noteHeight, 60.0f)), true);
    int openGroup = -1;
    bool nodeOpen = false;
    uint32_t drawn = 0, hidden = 0;
    // TreePop may only follow a TreeNodeEx that returned true, so the open state is kept beside
    // the group index.
    auto closeNode = [&] {
        if (openGroup >= 0 && nodeOpen) ImGui::TreePop();
        openGroup = -1;
        nodeOpen = false;
    };
    for (size_t i = 0; i < options.size(); ++i) {
        const gui::SignalOption& option = options[i];
        const bool matches = gui::bindFilterKeeps(signalFilter.data(), option.label);
        const int group = groupOf(option, context);
        if (group >= 0) {
            // A node starts whenever the group changes, so the outputs of a group must be adjacent
            // in options to share one node. It is drawn before the filter is applied, so a group
            // without a match still shows its header.
            if (group != openGroup) {
                closeNode();
                const dsp::PowerStageInfo& s = context.powerStages[size_t(group)];
                const std::string name = s.groupName.empty() ? s.groupId : s.groupName;
                ImGui::SetNextItemOpen(true, ImGuiCond_Appearing);
                // A name a file sets is shown, never parsed for "##" or format characters.
                nodeOpen = ImGui::TreeNodeEx(("sig_power_group_" + s.groupId).c_str(), ImGuiTreeNodeFlags_DefaultOpen,
                                             "%s", name.c_str());
                // Read before the latency text is drawn, which would become the last item.
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                PowerGroupRows& rows = signalGroups[size_t(group)];
                rows.node = {a.x, a.y, b.x - a.x, b.y - a.y};
                rows.latencyMs = gui::powerLatencyMs(s, context.sampleRate);
                ImGui::SameLine();
                ImGui::TextDisabled("%s", korvessan::trFmt("· 滞后 %.0f ms", rows.latencyMs).c_str());
                openGroup = group;
            }
            // matched counts the hits in a folded node too, whereas drawn below counts only rows
            // that appear.
            if (matches) ++signalGroups[size_t(group)].matched;
            if (!nodeOpen) {
                hidden += matches;
                continue;
            }
            if (matches) ++signalGroups[size_t(group)].drawn;
        } else {
            // A signal outside the groups ends the open node, or it would be indented as one of
            // that group's outputs.
            closeNode();
        }
        if (!matches) continue;
        ++drawn;
        // The index in the unfiltered list serves as ID, so a row keeps its identity while the
        // filter text changes.
        ImGui::PushID(int(i));
        const std::string label = (gui::isBoundAnywhere(host_, option) ? "· " : "  ") + option.label;
        // The label is written over the selectable from this position, which keeps ImGui from
        // parsing the signal name for "##".
        const float x = ImGui::GetCursorPosX();
        ImGui::Selectable("##sig_row", false, ImGuiSelectableFlags_AllowItemOverlap);
        signalRowRects.push_back(lastItemRect());
        if (editable_ && ImGui::BeginDragDropSource()) {
            gui::offerSignalDrag(option);
            ImGui::EndDragDropSource();
        }
        ImGui::SameLine(x);
        ImGui::TextUnformatted(label.c_str());
        signalRows.push_back(label);
        ImGui::PopID();
    }
    // The loop leaves the last group's node open, and it has to be popped before EndChild.
    closeNode();
    // Matches inside a folded group count as hidden, so the note does not claim that nothing
    // matched.
    if (drawn == 0 && hidden == 0) {
        signalListNote = gui::tr(options.empty() ? "没有可绑的信号：先应用一份配置。" : "过滤后没有匹配的信号。");
        ImGui::TextDisabled("%s", signalListNote.c_str());
    }
    ImGui::EndChild();
    if (!editable_) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextDisabled("%s", gui::tr("（运行中：信号列表不可拖动。绑定属于结构修改，请先停止）"));
        ImGui::PopTextWrapPos();
    }
}
