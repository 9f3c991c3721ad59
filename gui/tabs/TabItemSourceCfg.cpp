// The source-configuration tab: its two cards, the card header, the derived card's bottom bar, and the
// operations through which the tab bar applies, loads and arms.
#include "gui/tabs/TabItemSourceCfg.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <numeric>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/tabs/DelayedTooltip.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/PowerDraftCheck.h"
#include "gui/tabs/PrimaryButton.h"
#include "gui/tabs/TabSelect.h"

using gui::hw::coloredWrapped;

namespace {

// The number after `prefix` when the rest of the id is decimal digits only (an empty rest gives
// `whenEmpty`); false for any other id.
bool idNumber(const std::string& id, const char* prefix, uint64_t whenEmpty, uint64_t& number) {
    const std::string_view head(prefix);
    // An id shorter than the prefix compares unequal here, so the pointers below never pass the
    // end of the string.
    if (id.compare(0, head.size(), head) != 0) return false;
    const char* first = id.data() + head.size();
    const char* last = id.data() + id.size();
    if (first == last) {
        number = whenEmpty;
        return true;
    }
    // from_chars stops at the first character it cannot use and would read "12x" as 12, so the
    // whole rest is checked first.
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return false;
    // A number too large for 64 bits makes from_chars report an error, and the id is then treated
    // like any other that does not fit.
    return std::from_chars(first, last, number).ec == std::errc{};
}

ImVec4 withAlpha(ImVec4 c, float alpha) {
    c.w = alpha;
    return c;
}

// Builds the text at the right of the derived card's header: the draft counts, then the applied
// ones in brackets if there are any. Three draft definitions, one draft power group and two
// applied definitions read "3 条 + 1 组电力分析（生效 2 条）".
std::string derivedSummary(const TabItemSourceCfg& tab, bool busy) {
    // The count with its unit in one format, so that English can name what is counted.
    std::string s = korvessan::trFmt("%zu 条", tab.derivedDraft.size());
    if (!tab.powerDraft.empty()) s += korvessan::trFmt(" + %zu 组电力分析", tab.powerDraft.size());
    if (tab.hasApplied && (!tab.derivedApplied.empty() || !tab.powerApplied.empty())) {
        s += gui::tr("（生效 ") + korvessan::trFmt("%zu 条", tab.derivedApplied.size());
        if (!tab.powerApplied.empty()) s += korvessan::trFmt(" + %zu 组电力分析", tab.powerApplied.size());
        s += gui::tr("）");
    }
    if (busy) s += gui::tr(" ·运行中不可改");
    return s;
}

// The order decides what is shown: a reached hit limit hides the armed state, and a failure
// appears only when neither applies. The result is an untranslated catalogue key, which Show
// passes through gui::tr.
const char* triggerSummary(const dsp::TriggerRecorder::Stats& stats) {
    if (stats.hitLimitReached) return "已达 hit 上限：停止后重新开始可复位";
    if (stats.armed) return stats.episodeOpen ? "正在记录" : "等待触发中";
    return stats.failed ? "发生错误，已停止" : "未启用";
}

}  // namespace

// Draws the tab as two stacked cards with a draggable splitter between them. The polls come before
// BeginTabItem, so that answers from dialogs are taken even while another tab is in front. Heights
// are settled before either card is drawn, using a collapsed height measured in an earlier frame.
void TabItemSourceCfg::Show(dsp::AcquisitionEngine& engine, const SourceState& source, const BoundIds& boundIds) {
    openers_.poll();
    pollFolderDialog();
    shownThisFrame = false;
    if (!ImGui::BeginTabItem(gui::trLabel("信号源配置###tab_信号源").c_str(), nullptr,
                             gui::takeTabSelection(selectRequested)))
        return;
    shownThisFrame = true;
    // Cleared only when the body is drawn, so the centres of the last visible frame survive while
    // the tab is hidden.
    widgetCentres.clear();
    // A copy, so that both cards work with the same context throughout the frame.
    const dsp::RunContext ctx = engine.context();
    const bool busy = engine.acquiring() || engine.normalRecording();

    // These labels share one column width. It is computed from their translations each frame, so
    // it follows a change of language.
    static const char* const kLabels[] = {"事件最小频率变化", "Clarke/Park 系数", "额定电压（RMS）",
                                          "额定电流（RMS）",  "触发前录（ms）",   "触发后录（ms）",
                                          "最高谐波次数",     "窗长（周期）",     "hop（周期）"};
    const char* translated[std::size(kLabels)];
    for (size_t i = 0; i < std::size(kLabels); ++i) translated[i] = gui::tr(kLabels[i]);
    labelColumnWidth = gui::formLabelColumnWidth(translated, int(std::size(kLabels)));
    const ImGuiStyle& style = ImGui::GetStyle();
    // Lines the card body up with the header text. Font size 16, frame padding 4 and window
    // padding 8 give 16 + 12 - 8 = 20; large window padding cannot make it negative.
    cardIndent = std::max(0.0f, ImGui::GetFontSize() + 3 * style.FramePadding.x - style.WindowPadding.x);

    const float W = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(0, 4));
    const float H = ImGui::GetContentRegionAvail().y;
    // The measured height is used once a folded card has been drawn; before that a frame height
    // plus padding stands in.
    const float collapsed =
        collapsedCardHeight > 0 ? collapsedCardHeight : ImGui::GetFrameHeight() + 2 * style.WindowPadding.y;
    const gui::SectionSizes sizes = gui::layoutSections(H, sectionWeight, derivedCardOpen, triggerCardOpen, collapsed,
                                                        60, 2 * style.ItemSpacing.y + 6, style.ItemSpacing.y);
    // Cards are at most 86 font sizes wide and centred. With font size 16 and 1600 pixels
    // available, the width is 1376 and the offset 112.
    const float w = std::min(86 * ImGui::GetFontSize(), W);
    const float offset = std::max(0.0f, (W - w) / 2);
    const float left = ImGui::GetCursorPosX() + offset;

    ImGui::SetCursorPosX(left);
    drawDerivedCard(engine, source, ctx, busy, boundIds, sizes.first, w);

    // A splitter height of zero means that there is nothing to drag between the cards, so no
    // button is created.
    if (sizes.splitter > 0) {
        ImGui::SetCursorPosX(left);
        ImGui::PushID("signal_section_split");
        ImGui::InvisibleButton("##split", ImVec2(w, 6));
        // Both states are read before anything else is drawn, because they refer to the last item.
        const bool hovered = ImGui::IsItemHovered(), dragged = ImGui::IsItemActive();
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                  ImGui::GetColorU32(dragged   ? ImGuiCol_ButtonActive
                                                                     : hovered ? ImGuiCol_Button
                                                                               : ImGuiCol_Separator));
        if (hovered || dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        const float total = sizes.first + sizes.second;
        // Turns this frame's mouse movement into a change of weight. A total of 1 pixel or less is
        // skipped, as it gives no useful scale for the movement.
        if (dragged && total > 1) gui::nudgeSectionWeight(sectionWeight, ImGui::GetIO().MouseDelta.y, total, 60, 0.05f);
        rememberCentre("signal_section_split");
        ImGui::PopID();
    }

    ImGui::SetCursorPosX(left);
    // The header below may toggle the flag, but size, colour, border and scrollbar of the child
    // are fixed at BeginChild. They all use the earlier value so that they agree with each other
    // for this frame.
    const bool triggerWasOpen = triggerCardOpen;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, gui::col(triggerWasOpen ? gui::Role::MenuBg : gui::Role::WindowBg));
    ImGui::BeginChild("##触发区", ImVec2(w, triggerWasOpen ? sizes.second : collapsed), triggerWasOpen,
                      triggerWasOpen ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    // One snapshot serves both the header summary and the trigger block.
    const dsp::TriggerRecorder::Stats stats = engine.triggerStats();
    triggerCardOpen =
        sectionHeader(gui::tr("触发记录"), gui::tr(triggerSummary(stats)), "src_trigger_card", triggerCardOpen);
    // Both flags are needed: a card opened just now still has its folded height, so its body waits
    // for the next frame, and one closed just now drops its body at once.
    if (triggerCardOpen && triggerWasOpen) {
        ImGui::Indent(cardIndent);
        drawTriggerBlock(engine, ctx, stats);
        ImGui::Unindent(cardIndent);
    }
    ImGui::EndChild();
    // After EndChild the last item is the child itself. The measurement is taken only when it was
    // drawn folded, and both cards store it in the same member.
    if (!triggerWasOpen) collapsedCardHeight = ImGui::GetItemRectSize().y;
    ImGui::EndTabItem();
}

// Draws the derived card: the signal list on the left, and on the right the toolbar, a scrolling
// editor and the bottom bar. Like the trigger card it sizes itself by the state before its header
// and draws the body only if it was open before and still is.
void TabItemSourceCfg::drawDerivedCard(dsp::AcquisitionEngine& engine, const SourceState& source,
                                       const dsp::RunContext& ctx, bool busy, const BoundIds& boundIds, float height,
                                       float width) {
    const bool wasOpen = derivedCardOpen;
    const float collapsed =
        collapsedCardHeight > 0 ? collapsedCardHeight : ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().WindowPadding.y;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, gui::col(wasOpen ? gui::Role::MenuBg : gui::Role::WindowBg));
    ImGui::BeginChild("##派生区", ImVec2(width, wasOpen ? height : collapsed), wasOpen,
                      wasOpen ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleColor();
    derivedCardOpen =
        sectionHeader(gui::tr("派生与分析"), derivedSummary(*this, busy), "src_derived_card", derivedCardOpen);
    if (derivedCardOpen && wasOpen) {
        // Zero analog channels mean that no configuration is known yet. The editor then gives way
        // to a hint and the bottom bar's buttons are disabled.
        const bool channelsKnown = ctx.layout.analogChannels > 0;
        ImGui::Indent(cardIndent);
        drawSignalList(ctx);
        ImGui::SameLine();
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The size belongs to the last item drawSignalList left behind, so that function has to
        // end with the list's frame for the divider to match it.
        const float listHeight = ImGui::GetItemRectSize().y;
        ImGui::GetWindowDrawList()->AddLine(top, ImVec2(top.x, top.y + listHeight),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::SetCursorScreenPos(ImVec2(top.x + ImGui::GetStyle().ItemSpacing.x, top.y));
        ImGui::BeginChild("##派生_右栏", ImVec2(0, 0));
        drawStructureToolbar(ctx, busy, channelsKnown, boundIds);
        ImGui::Separator();
        // The bottom bar keeps its whole height (its notes and verdicts grow it), the editor scrolls.
        const float bar = bottomBarHeight > 0 ? bottomBarHeight : 2 * ImGui::GetFrameHeightWithSpacing();
        // Uses the bar height measured in the previous frame, so a bar that grows by a note is
        // given its room one frame later.
        const float editorHeight = ImGui::GetContentRegionAvail().y - bar - ImGui::GetStyle().ItemSpacing.y;
        // At least 1 pixel, because ImGui reads a child height of 0 as all remaining space and a
        // negative one as a distance from the bottom.
        ImGui::BeginChild("##派生_编辑器区", ImVec2(0, std::max(1.0f, editorHeight)));
        if (busy)
            ImGui::TextDisabled("%s", gui::tr("（运行中：修改派生通道前请先停止采集或录波。通道数决定缓冲区尺寸；运行中"
                                              "修改会使未处理完的批数据按新配置解释）"));
        if (source.isFileSource()) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextDisabled("%s", gui::tr("（当前数据源为录波文件：文件仅存储原始字节。按「应用配置」后，本页定义"
                                              "将基于文件中的原始通道重新计算。）"));
            ImGui::PopTextWrapPos();
            const std::string& note = source.source.notice;
            if (!note.empty()) coloredWrapped(gui::Role::Warning, note);
        }
        if (!channelsKnown) {
            ImGui::TextDisabled("%s", gui::tr("编辑需要已知原始通道数量。请先在「硬件配置/数据导入」页应用配置。"));
        } else {
            // Only the editors are blocked here while busy; the toolbar and the bottom bar get
            // their own flags.
            ImGui::BeginDisabled(busy);
            if (derivedDraft.empty() && powerDraft.empty()) {
                const char* hint = gui::tr("在左侧选择一条，或按顶部「+ 派生通道」创建。");
                const ImVec2 area = ImGui::GetContentRegionAvail();
                // Centres the hint horizontally and places it 28% down the free area, 140 pixels
                // for a height of 500. The clamp keeps a hint wider than the area from starting
                // left of it.
                ImGui::SetCursorPos(ImVec2(std::max(0.0f, (area.x - ImGui::CalcTextSize(hint).x) / 2),
                                           ImGui::GetCursorPosY() + 0.28f * area.y));
                ImGui::TextDisabled("%s", hint);
            } else if (powerSelected) {
                drawPowerEditor(ctx);
            } else {
                drawEditor(engine);
            }
            ImGui::EndDisabled();
        }
        ImGui::EndChild();
        ImGui::BeginChild("##派生_底栏区", ImVec2(0, 0));
        drawBottomBar(engine, ctx, busy || !channelsKnown);
        // The cursor position after the last line is the full height of the content, which the
        // next frame reserves for the bar.
        bottomBarHeight = ImGui::GetCursorPosY();
        ImGui::EndChild();
        ImGui::EndChild();
        ImGui::Unindent(cardIndent);
    }
    ImGui::EndChild();
    if (!wasOpen) collapsedCardHeight = ImGui::GetItemRectSize().y;
}

// Draws a card header with a summary at its right end and returns whether it is expanded. The
// caller's flag is imposed on ImGui each time, so the result must be stored back or a click has no
// lasting effect.
bool TabItemSourceCfg::sectionHeader(const char* title, const std::string& summary, const char* id, bool open) {
    // With "###" only the part from there on forms the ID, so a translated title does not change
    // which header it is.
    const std::string label = std::string(title) + "###" + id;
    ImGui::SetNextItemOpen(open);
    const ImVec4 accent = gui::col(gui::Role::Accent);
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, withAlpha(accent, 0.10f));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, withAlpha(accent, 0.18f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    const bool expanded = ImGui::CollapsingHeader(label.c_str());
    ImGui::PopStyleColor(4);
    // Must come directly after the header, as it reads the last item; the rectangle below does
    // too.
    rememberCentre(id);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!summary.empty()) {
        const ImVec2 size = ImGui::CalcTextSize(summary.c_str());
        // The summary is left out when it would crowd the title. A title of 60 and a summary of
        // 200 with frame padding 4 need 60 + 200 + 20 = 280 pixels.
        if (max.x - min.x >= ImGui::CalcTextSize(title).x + size.x + 5 * style.FramePadding.x)
            draw->AddText(ImVec2(max.x - style.FramePadding.x - size.x, min.y + (max.y - min.y - size.y) / 2),
                          ImGui::GetColorU32(withAlpha(gui::col(gui::Role::TextSecondary), 1)), summary.c_str());
    }
    draw->AddLine(ImVec2(min.x, max.y + 1), ImVec2(max.x, max.y + 1), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(0, style.ItemSpacing.y + 2));
    return expanded;
}

// Draws the applied state, the two buttons and then all messages. The drafts are tried out each
// time the bar is drawn, so the verdicts follow every edit. Applying itself does not happen here:
// the button only leaves a request.
void TabItemSourceCfg::drawBottomBar(dsp::AcquisitionEngine& engine, const dsp::RunContext& ctx, bool buttonsDisabled) {
    ImGui::Separator();
    if (hasApplied)
        ImGui::Text("%s", korvessan::trFmt("生效：%u 路原始通道 + %zu 条派生/分析通道，最大显示窗口 %.2f s，缓冲区约 "
                                           "%.0f MB",
                                           ctx.layout.analogChannels, ctx.derivedNames.size(), ctx.capacity.secondsHeld,
                                           double(ctx.capacity.totalBytes) / 1000000.0)
                              .c_str());
    else
        ImGui::TextDisabled("%s", gui::tr("（尚无包含派生通道的生效配置：修改需按「应用配置」后才会进入引擎）"));

    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = ImGui::GetFontSize();
    const char* revertText = gui::tr("恢复为生效配置");
    const char* applyText = gui::tr("应用配置");
    const float revertWidth = 2 * style.FramePadding.x + ImGui::CalcTextSize(revertText).x + 1.5f * font;
    const float applyWidth = 2 * style.FramePadding.x + ImGui::CalcTextSize(applyText).x + 2.4f * font;
    const float both = revertWidth + style.ItemSpacing.x + applyWidth;
    // Right-aligns the pair: with 600 pixels available and 228 needed, the cursor moves by 372. If
    // they do not fit, they start at the left edge.
    if (both < ImGui::GetContentRegionAvail().x)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - both);
    ImGui::BeginDisabled(buttonsDisabled);
    if (ImGui::Button((std::string(revertText) + "##src_revert").c_str(), ImVec2(revertWidth, 0))) revertDrafts();
    rememberCentre("src_revert");
    gui::delayedTooltip(gui::tr("丢弃草稿，将界面中的列表恢复为最近一次生效的配置。"));
    ImGui::SameLine();
    gui::pushPrimaryButton();
    // Sets the request flag and removes the messages of the previous attempt, so that what appears
    // next belongs to this one.
    if (ImGui::Button((std::string(applyText) + "##src_apply").c_str(), ImVec2(applyWidth, 0))) {
        applyRequested = true;
        statusText.clear();
        applyNotes.clear();
    }
    gui::popPrimaryButton();
    rememberCentre("src_apply");
    gui::delayedTooltip(
        gui::tr("将本页的派生通道与「硬件配置/数据导入」页的配置一同生效。\n必须同时应用的原因：派生通道"
                "数量决定缓冲区尺寸。分两步应用会产生一段缓冲区容量与通道环深度不一致的窗口。"));
    ImGui::EndDisabled();

    // What the engine and the dry runs say comes and goes as drafts change and applies finish: below
    // the buttons, so that it never moves them.
    const std::vector<uint64_t> invalid = engine.derivedInvalid();
    // The start value is a uint64_t, and accumulate sums in the type of its start value; a plain 0
    // would sum in int.
    const uint64_t invalidSum = std::accumulate(invalid.begin(), invalid.end(), uint64_t(0));
    if (invalidSum > 0) {
        coloredWrapped(gui::Role::Warning, korvessan::trFmt("派生通道中有 %llu 个无效点按「保持上一点」处理",
                                                            (unsigned long long)invalidSum));
        std::string list;
        // The counts and the names come from separate calls to the engine, so the loop stops at
        // the shorter of the two.
        for (size_t i = 0; i < invalid.size() && i < ctx.derivedNames.size(); ++i)
            if (invalid[i] > 0) list += ctx.derivedNames[i] + " " + std::to_string(invalid[i]) + gui::tr(" 个\n");
        gui::hw::tooltip(list);
    }
    for (const std::string& note : applyNotes) coloredWrapped(gui::Role::Warning, note);
    if (!statusText.empty()) coloredWrapped(gui::Role::Error, statusText);

    // The dry runs: the apply is what refuses, these only show what it will say.
    dsp::DerivedSignals scratch;
    std::string error;
    std::vector<std::string> problems;
    // Configures a local object with the draft, so the running engine is untouched. Only error and
    // problems are read afterwards, and the object is discarded with the function.
    scratch.configure(derivedDraft, ctx.layout.analogChannels, ctx.sampleRate, 1, error, problems);
    if (!error.empty()) {
        coloredWrapped(gui::Role::Error, error);
        for (const std::string& problem : problems) coloredWrapped(gui::Role::Error, "  · " + problem);
    }
    bool anyProblem = false;
    uint32_t totalOutputs = 0;
    for (size_t i = 0; i < powerDraft.size(); ++i) {
        uint32_t outputs = 0;
        gui::PowerDraftVerdict verdict = gui::PowerDraftVerdict::None;
        // Each group is judged together with all the others and the derived draft, not on its own.
        // An empty text means that there is nothing to report.
        const std::string problem = gui::powerDraftProblem(i, powerDraft, derivedDraft, ctx, outputs, &verdict);
        totalOutputs += outputs;
        if (problem.empty()) continue;
        anyProblem = true;
        // Adjust and Delete are shown as warnings; a problem with a different verdict is shown as
        // an error.
        const bool warning = verdict == gui::PowerDraftVerdict::Adjust || verdict == gui::PowerDraftVerdict::Delete;
        coloredWrapped(warning ? gui::Role::Warning : gui::Role::Error,
                       gui::tr(gui::powerVerdictPrefix(verdict)) + problem);
    }
    // The total is printed only when no group has a problem, since the sum above also includes
    // groups that do.
    if (!anyProblem && !powerDraft.empty())
        ImGui::TextDisabled(
            "%s", korvessan::trFmt("电力分析 %zu 组，共输出 %u 条通道", powerDraft.size(), totalOutputs).c_str());
}

// Stores the centre of the last item under the given id, so it must directly follow that item. A
// rectangle from (10, 20) to (110, 40) gives (60, 30). Items scrolled or clipped out of view are
// skipped, so an id may be absent from widgetCentres.
void TabItemSourceCfg::rememberCentre(const char* id) {
    if (!ImGui::IsItemVisible()) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    widgetCentres.push_back({id, {(a.x + b.x) / 2, (a.y + b.y) / 2}});
}

// Puts the applied definitions and power groups back into the drafts and clears the old messages.
// The trigger draft is not touched, and the id counters keep their values.
void TabItemSourceCfg::revertDrafts() {
    derivedDraft = derivedApplied;
    powerDraft = powerApplied;
    derivedSel = 0;
    if (powerDraft.empty()) {
        powerSelected = false;
        powerSel = 0;
    } else {
        // Keeps the selection if it still exists: index 4 with two groups left becomes 1. The
        // subtraction cannot wrap because the empty case was handled above.
        powerSel = std::min<uint64_t>(powerSel, powerDraft.size() - 1);
    }
    statusText.clear();
    applyNotes.clear();
}

// Replaces the derived draft and selects its first entry. Unlike adoptPowerDraft it leaves the
// applied list alone. The counter derivedSeq is raised above each numbered "d" id and never
// lowered: with "d0" and "d7" it becomes at least 8.
void TabItemSourceCfg::adoptDraft(const std::vector<dsp::DerivedDef>& definitions) {
    derivedDraft = definitions;
    derivedSel = 0;
    statusText.clear();
    for (const dsp::DerivedDef& def : derivedDraft) {
        uint64_t n = 0;
        // A bare "d" carries no number and is skipped. The largest 64-bit value is skipped as
        // well, because adding 1 would wrap to 0.
        if (def.id.size() >= 2 && idNumber(def.id, "d", 0, n) && n != UINT64_MAX)
            derivedSeq = std::max(derivedSeq, n + 1);
    }
}

// Takes the groups as both draft and applied state, so revertDrafts returns to them. hasApplied is
// not set here. The two calls at the end read powerDraft and therefore have to follow the
// assignment.
void TabItemSourceCfg::adoptPowerDraft(const std::vector<dsp::PowerGroup>& groups) {
    powerDraft = groups;
    powerApplied = groups;
    seedPowerSeq();
    clampPowerSel();
}

void TabItemSourceCfg::seedPowerSeq() {
    // Counter n names the next group "pa" (n = 0) or "pa" + (n + 1); "pa" and "pa0" both stand for 1.
    for (const dsp::PowerGroup& group : powerDraft) {
        uint64_t n = 0;
        // "pa7" raises the counter to 7, so the next name is "pa8". Ids of another form are
        // ignored, and the counter never goes down.
        if (idNumber(group.id, "pa", 1, n)) powerSeq = std::max(powerSeq, std::max<uint64_t>(n, 1));
    }
}

// Keeps powerSel a valid index after the list was replaced. With no groups left, powerSelected is
// cleared too, so that drawDerivedCard does not choose the power editor for an empty list.
void TabItemSourceCfg::clampPowerSel() {
    if (powerDraft.empty()) {
        powerSelected = false;
        powerSel = 0;
    } else if (powerSel >= powerDraft.size()) {
        powerSel = powerDraft.size() - 1;
    }
}

// Records the current drafts as applied, so it has to run before they are edited again, or
// revertDrafts would restore something that never took effect. applyNotes are kept, so the bar
// goes on showing them after a successful apply.
void TabItemSourceCfg::markApplied() {
    derivedApplied = derivedDraft;
    powerApplied = powerDraft;
    hasApplied = true;
    statusText.clear();
}

// Stores the profile as the draft being edited and as the reference copy in triggerFile. finishArm
// updates that copy again when arming succeeds.
void TabItemSourceCfg::adoptTriggerDraft(const gui::TriggerProfile& profile) {
    triggerDraft = profile;
    triggerFile = profile;
    triggerFileSet = true;
}

gui::TriggerArmParams TabItemSourceCfg::triggerArmParams() const {
    // The values are matched by position, so their order must follow that of TriggerArmParams.
    return {triggerDraft, triggerDir, triggerPrefix, triggerCompress, triggerLevel, triggerRecordData};
}

// Closes an attempt to arm and has to run after it. Success is read from the engine's armed flag:
// the draft then becomes triggerFile and the old message is cleared. On failure triggerFile stays
// as it was and armMessage receives the reason.
void TabItemSourceCfg::finishArm(dsp::AcquisitionEngine& engine) {
    OperationLog& log = OperationLog::Instance();
    if (engine.triggerStats().armed) {
        triggerFile = triggerDraft;
        triggerFileSet = true;
        armMessage.clear();
        const std::string storage = triggerCompress ? "zstd 等级 " + std::to_string(triggerLevel) : "不压缩";
        log.AddF(LogLevel::Info, "触发记录已启用：%zu 个源，%s，前 %.0f ms / 后 %.0f ms，%s%s",
                 triggerDraft.sources.size(), triggerDraft.combine == dsp::TriggerCombine::Or ? "全部或" : "全部与",
                 triggerDraft.preMs, triggerDraft.postMs, storage.c_str(),
                 triggerRecordData ? "" : "（不保存 .dat / .json）");
        return;
    }
    std::string reason = engine.lastError();
    // The engine may report no reason, and a general hint then keeps the message from ending after
    // its colon.
    if (reason.empty()) reason = gui::tr("引擎未给出具体原因（请检查本页触发源、保存目录与配置是否已应用）");
    armMessage = gui::tr("启用触发失败：") + reason;
    log.AddF(LogLevel::Fail, "启用触发失败：%s", reason.c_str());
}

// Removes the trigger sources that read a channel which has become the info channel. A negative
// number means that there is none. Sources on channels 3, 5 and 3 with info channel 3 leave one
// source, add two notes and return 2.
size_t TabItemSourceCfg::pruneTriggerForInfoChannel(int32_t infoChannel, std::vector<std::string>& notes) {
    if (infoChannel < 0) return 0;
    const auto readsInfo = [channel = uint16_t(infoChannel)](const dsp::TriggerDef& def) {
        return def.kind == 0 && def.channel == channel;
    };
    const size_t removed = std::erase_if(triggerDraft.sources, readsInfo);
    // The reference copy is purged too, so that it does not keep the removed channel. Its removals
    // are not counted, and the notes and the result speak of the draft alone.
    std::erase_if(triggerFile.sources, readsInfo);
    for (size_t i = 0; i < removed; ++i)
        notes.push_back(
            korvessan::trFmt("触发录波：第 %d 路模拟通道被指定成信息通道了，指向它的一个触发源已删除", infoChannel));
    return removed;
}
