// The playback section of the realtime tab's sidebar: run length, the loaded span, the run choice and
// the recording's trigger summary.
#include <imgui.h>

#include "app/TextWrap.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/PlaybackTexts.h"
#include "gui/tabs/TabItemRealtime.h"

// Switches playback to another run and returns true only when the switch went through. A frozen
// canvas, or a choice that is already current, changes nothing. If selectRun fails, the reason
// goes into source.lastError, which drawRunControl prints in playback mode, and the canvases keep
// their positions.
bool TabItemRealtime::choosePlaybackRun(SourceState& source, size_t chosen, bool anyFrozen) {
    const size_t runs = source.source.index.runs.size();
    if (anyFrozen || chosen == source.source.index.currentRun) return false;
    std::string error;
    if (!source.selectRun(uint64_t(chosen), error)) {
        source.lastError = error;
        OperationLog::Instance().AddF(LogLevel::Fail, "换段失败：%s", error.c_str());
        return false;
    }
    // Each canvas goes back to position 0 and loses a drag in progress, because both were measured
    // on the run just left.
    for (gui::WaveCanvas& canvas : host_.canvases) {
        canvas.viewPos = 0.0;
        canvas.dragging = false;
    }
    // chosen counts from 0 and the log from 1, so index 2 of 5 runs is logged as run 3 of 5.
    OperationLog::Instance().AddF(LogLevel::Info, "切到第 %d 段（共 %zu 段）", int(chosen + 1), runs);
    return true;
}

void TabItemRealtime::drawPlaybackControls(SourceState& source, const dsp::RunContext& context, bool anyFrozen) {
    // Cleared before the early return, so that a folded section or a recording with a single run
    // keeps no rectangle from an earlier frame.
    runComboRect = {-1, -1, -1, -1};
    if (!ImGui::CollapsingHeader(gui::trLabel("这一段与内存###显示_回放位置").c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        return;
    gui::wrappedTextDisabled(korvessan::trFmt("本段时长 %.2f s，内存中已载入 %.3f s（最多可装 %.2f s）",
                                              source.fileSeconds(), source.segmentSeconds(), source.capacitySeconds())
                                 .c_str());
    gui::itemTooltip(gui::tr(
        "一个数据源在内存中只能装下一段连续的样本。上限（即「最多装」）由「硬件配置」页的「最大显示窗口」决定。\n"
        "各画布请求的区间一起分配：能同时容纳时所有画布都有数据；不能容纳时，最后操作的画布获得完整区间，"
        "被挤占的画布会在自己的「位置」行下方说明。\n· "
        "同一画布内：各面板中心相同，宽度各自独立（曲线面板看细节，频谱面板看整体）。\n"
        "· 曲线面板勾选「同宽」时，该画布只使用一个宽度值，即带头面板的宽度。\n· "
        "折叠的栏当帧不绘制，其旧值不计入分配。\n"
        "· 拖到内存区间之外（静止画面或被挤占的一侧）时显示空白，表示数据从未载入，而非数据丢失。"
        "数据源不会随某一个面板的视图移动，只能承载一段区间。"));

    const dsp::FileIndex& file = source.source.index;
    if (file.runs.size() > 1) {
        const size_t current = size_t(file.currentRun);
        // A current run beyond the list gives an empty preview instead of an access past the end
        // of runs.
        const std::string shown = current < file.runs.size()
                                      ? gui::playbackRunLabel(current + 1, file.runs[current], context.framePeriodUs)
                                      : std::string();
        const std::string runTip = korvessan::trFmt(
            "该目录包含 %zu 段不连续的数据，原因是中间的分片被删除。\n切换段等同于切换数据源：整段轮廓会完全重建"
            "（跨空洞合并数据桶会产生虚假轮廓），已载入的样本也会丢弃并重新载入。\n"
            "每段的时间轴以该段首个分片记录的起点为基准，因此读数仍对应录制时刻。",
            file.runs.size());
        gui::beginInert(anyFrozen);
        ImGui::SetNextItemWidth(260);
        int chosen = -1;
        const bool open = ImGui::BeginCombo(gui::trLabel("段##playback_run").c_str(), shown.c_str());
        // Taken before the rows are drawn, since each row then becomes ImGui's last item.
        runComboRect = lastItemRect();
        if (open) {
            for (size_t i = 0; i < file.runs.size(); ++i) {
                ImGui::PushID(int(i));
                const std::string label = gui::playbackRunLabel(i + 1, file.runs[i], context.framePeriodUs);
                // PushID keeps the identical "##run" names apart, and the visible text is drawn
                // separately so that ImGui does not parse the label for "##".
                if (ImGui::Selectable("##run", i == current)) chosen = int(i);
                ImGui::SameLine(0, 0);
                ImGui::TextUnformatted(label.c_str());
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        gui::endInert(anyFrozen);
        gui::itemTooltip(runTip.c_str());
        if (anyFrozen) {
            gui::wrappedTextDisabled(
                gui::tr("（有画布处于静止状态：不能切换段或移动位置。请先恢复；静止画面固定为按下时的区间）"));
            gui::itemTooltip(runTip.c_str());
        }
        // The switch waits until the combo is closed, so that selectRun cannot change the list
        // while the loop walks it. file is a reference, so the trigger line below reads the index
        // as it stands after the switch.
        if (chosen >= 0) choosePlaybackRun(source, size_t(chosen), anyFrozen);
    }
    const dsp::FileIndex::TriggerEpisode& episode = file.episode;
    if (episode.present) {
        gui::wrappedTextDisabled(gui::triggerLine(episode).c_str());
        if (ImGui::IsItemHovered()) gui::itemTooltip(gui::triggerTooltip(episode).c_str());
    }
}
