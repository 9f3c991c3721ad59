/*
 * Draws the freeze button, the state word beside it and that word's tooltip, all from the toolbar
 * context. It changes no canvas state itself: the press is returned, and the caller acts on it.
 * The tooltip text depends on whether the view is still, whether the source is running or played
 * back, and whether a snapshot exists.
 */
#include "gui/canvas/FreezeControl.h"

#include <imgui.h>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"

namespace gui {

const char* freezeStateText(bool still, bool snapshot) {
    if (!still) return tr("跟随");
    return snapshot ? tr("快照") : tr("静止");
}

bool drawFreezeControl(const ToolbarContext& c, const char* detail) {
    ImGui::PushID("##freeze");
    const bool enabled = c.playback || c.running;
    // A snapshot counts only while the view is still; otherwise the state word would read as
    // following anyway.
    const bool snapshot = c.still && c.snapshot;
    beginInert(!enabled);
    // The pressed colour makes the button look latched while still. Push and pop test the same
    // flag, which keeps ImGui's style stack balanced.
    if (c.still) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool pressed = ImGui::Button(c.still ? tr("恢复跟随") : tr("静止画面"));
    if (c.still) ImGui::PopStyleColor();
    endInert(!enabled);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", freezeStateText(c.still, snapshot));
    // Refers to the last item, the state word, not the button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        std::string tip;
        // Order matters: live acquisition is tested before `snapshot`, so the snapshot text about
        // a stopped source is not shown while data still arrives.
        if (!c.still)
            tip = tr("画面每帧跟随最新数据滚动；左侧滑块调整一屏的时间宽度。\n如需停下细看，按「静止画面」创建快照。");
        else if (c.running && !c.playback)
            tip = korvessan::trFmt(
                "当前区间已保存为快照：时间与数据流仍在后台推进，快照内容不变。\n"
                "可任意缩放和平移；拖出快照区间显示空白，表示快照仅覆盖该区间，并非数据丢失。\n%s\n"
                "点「恢复跟随」回到实时滚动。",
                detail);
        else if (snapshot)
            tip = korvessan::trFmt(
                "画面已静止，源也已停止，但按下静止画面时创建的快照仍然有效：\n"
                "因此按「停止」不会把画面移到最后一段，曲线与频谱停在同一时刻。\n"
                "拖出快照区间显示空白（快照仅覆盖该区间，并非数据丢失）。\n%s\n"
                "按「开始」重新采集后才释放该快照；曲线面板也可使用工具条上的「重置」，丢弃快照并改为直接读取缓冲区。",
                detail);
        else
            tip = korvessan::trFmt(
                "画面已静止。源不再写入，因此未创建快照，直接读取缓冲区：\n可往回拖动约 %.2f s（= 缓冲区深度 ÷ "
                "采样率）。\n实时源需按「开始」才会清零重新采集；回放源用「位置」滑块切换段。",
                c.storeDepthSeconds);
        // Passed through "%s" so that a percent sign in the finished text is not read as a format.
        ImGui::SetTooltip("%s", tip.c_str());
    }
    ImGui::PopID();
    return pressed && enabled;
}

}  // namespace gui
