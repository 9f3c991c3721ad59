/*
 * Turns one frame's StatusInput into a flat list of coloured texts with tooltips and draws that
 * list along the bottom of the viewport. Building and drawing are apart: statusItems calls the
 * helpers in display order, with an Items collector gathering their output, while drawStatusBar
 * walks the finished list. While drawing, recordExtent notes in file-level variables how far the
 * content reached. The status_bar getters hand these out, so they describe the last frame in which
 * the bar's content was drawn.
 */
#include "app/StatusBar.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/AccentStrip.h"
#include "app/services/LangCatalog.h"

namespace gui {

namespace {

// Extent of the last drawn content: right edge relative to the window, line count, and the screen
// y the lines are counted from. drawStatusBar resets them before the first item, and recordExtent
// can only raise the first two.
float g_used_w = 0;
int g_used_lines = 1;
float g_line0 = 0;

// Texts with numbers go through one 96-byte buffer; longer results are cut.
template <typename... Args>
std::string format96(const char* format, Args... args) {
    char buffer[96];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // Most formats come from tr() at run time, so the compiler cannot check them against the
    // arguments: a translation must keep the same conversions in the same order. Up to 95 bytes
    // fit, since the last one holds the terminator.
    std::snprintf(buffer, sizeof buffer, format, args...);
#pragma GCC diagnostic pop
    return buffer;
}

// Collects the items in display order. StatusItem is filled by position, so its field order in the
// header matters here: separator, text, role, hasTooltip, tooltip.
class Items {
public:
    void chip(std::string text, Role role, std::string tooltip) {
        items_.push_back(StatusItem{false, std::move(text), role, true, std::move(tooltip)});
    }
    void plain(std::string text, Role role) { items_.push_back(StatusItem{false, std::move(text), role, false, {}}); }
    void sep() { items_.push_back(StatusItem{true, {}, Role::TextMuted, false, {}}); }
    std::vector<StatusItem> take() { return std::move(items_); }

private:
    std::vector<StatusItem> items_;
};

void runState(const StatusInput& in, Items& out) {
    // The first state that holds wins: an error hides playback, and playback hides acquisition, so
    // exactly one chip comes out.
    if (in.deviceError) {
        std::string tip = tr("数据通路发生错误，采集已停止。\n");
        if (!in.lastError.empty()) tip += tr("原因：") + in.lastError + "\n";
        tip += tr("在对话框中确认「复位并继续」后回到待应用状态；显示缓冲区中已有数据仍保留，可继续回看。");
        out.chip(tr("设备错误"), Role::Error, tip);
    } else if (in.playback) {
        out.chip(
            tr("回放中"), Role::Info,
            tr("当前为录波文件回放，不是实时流：文件位置不会自动推进，\n因此状态带不显示「丢弃/失步」等通路指标。"));
    } else if (in.acquiring) {
        out.chip(tr("采集中"), Role::Success,
                 tr("采集线程正在运行，画面每帧更新为最新数据。\n"
                    "如需停下细看某个画布，按该画布内任一面板的「静止画面」，该画布即进入静止状态。"));
    } else {
        out.chip(tr("已停止"), Role::Neutral,
                 tr("采集已停止，显示缓冲区仍保留数据：可回看最后一段，\n下次「开始」时清零。"));
    }
    out.sep();
}

void device(const StatusInput& in, Items& out) {
    // Presence means nothing until a first check has run, so this case comes before the test of
    // devicePresent.
    if (!in.deviceChecked) {
        out.chip(tr("设备已配置"), Role::Neutral,
                 in.deviceType + tr("\n已按当前配置打开过，尚未进行首次在线检查（停止状态下每秒检查一次）。\n身份：") +
                     in.deviceDetail);
    } else if (!in.devicePresent) {
        std::string tip = in.deviceType + tr("：未检测到");
        if (!in.deviceNote.empty()) tip += "\n" + in.deviceNote;
        tip +=
            tr("\n此状态不是故障：停止时拔下板卡属于正常操作。\n"
               "恢复方法：重新插好板卡，在「硬件配置/数据导入」页重按「获取设备」，再应用配置。");
        out.chip(tr("设备不在"), Role::Warning, tip);
    } else {
        std::string tip = in.deviceType + tr("｜在线");
        if (!in.deviceDetail.empty()) tip += "\n" + in.deviceDetail;
        if (!in.deviceNote.empty()) tip += "\n" + in.deviceNote;
        tip += in.acquiring ? tr("\n采集中：该状态来自读路径；读取失败会立即停止采集，并在旁边显示原因。")
                            : tr("\n未采集：该状态来自每秒一次的 USB 设备列表重扫（拔掉板卡时即为此状态）。\n"
                                 "重新插好后，请在「硬件配置/数据导入」页重按「获取设备」，再应用配置。");
        tip += in.deviceOpen ? tr("\n该接口句柄当前由本程序持有（仅采集中）：其他程序暂时无法打开。")
                             : tr("\n该接口句柄当前未由本程序持有：停止期间接口已释放，"
                                  "其他程序（包括厂商上位机）可随时使用；下次按「开始」时本程序会重新打开。");
        out.chip(tr("设备在线"), Role::Success, tip);
    }
    out.sep();
}

void dataPath(const StatusInput& in, Items& out) {
    // The cast matches %llu, because uint64_t is unsigned long on some platforms and a mismatch in
    // a variadic call is undefined.
    out.chip(format96(tr("丢弃 %llu B"), static_cast<unsigned long long>(in.droppedBytes)),
             in.droppedBytes == 0 ? Role::Success : Role::Error,
             tr("设计目标恒为 0：字节环写满时采集侧阻塞等待，不丢弃数据。\n非 0 "
                "表示数据通路异常，请检查日志与解析线程负载。"));
    out.chip(format96(tr("失步 %llu"), static_cast<unsigned long long>(in.lostSync)),
             in.lostSync == 0 ? Role::Neutral : Role::Warning,
             tr("已对齐后再次丢失帧头的计数。\n真硬件运行时板端不会暂停，因此这是唯一计入丢失的计数。\n"
                "突然增大通常是接线或时钟问题，或主机端读取不及时（缓冲溢出发生在芯片内部）。") +
                 std::to_string(in.resyncEvents) + tr(" 次（对齐事件，不计入丢失）"));
    out.sep();
}

void recording(const StatusInput& in, Items& out) {
    if (in.recording) {
        // Converts with 1048576 bytes to the MB: 1572864 bytes show as 1.5 MB.
        out.chip(format96(tr("录波中 %.1f MB"), static_cast<double>(in.recordBytes) / 1048576.0), Role::Error,
                 tr("正在写入文件。录波以「开始」和「停止」为生命周期边界：\n运行中不会更改目录与分片上限，因此一次录制"
                    "不会被拆分。"));
    } else {
        out.chip(tr("未录"), Role::Neutral,
                 tr("当前未录波。如需录波，请在「波形显示」页勾选「录波使能」，然后按「开始」。"));
    }
    // Tested apart from the chip above, so the error also shows once in.recording has become
    // false.
    if (!in.recordError.empty()) {
        out.chip(tr("录波出错"), Role::Warning,
                 in.recordError + tr("\n\n本次录波已停止，采集仍在运行：文件只保留到出错时刻，之后的数据不在其中。\n"
                                     "请检查磁盘空间与目录权限；重新开始录波后此提示会清除。"));
    }
}

void trigger(const StatusInput& in, Items& out) {
    // Without arming, episodes or a failure there is nothing to show; after disarming, the chip
    // stays while a count or failure remains.
    if (!in.triggerArmed && in.triggerEpisodes == 0 && !in.triggerFailed) return;
    const char* state = in.triggerCapturing ? tr("记录中") : in.triggerArmed ? tr("等待触发") : tr("未启用");
    std::string tip = in.triggerCapturing ? tr("正在将触发数据写入新目录（每次触发一个目录）。")
                      : in.triggerArmed ? tr("已在「信号源配置」页启用触发：等待期间的数据仅保留在内存中，不写入磁盘。")
                                        : tr("当前未启用触发。");
    tip +=
        tr("\n这两个数值是当前配置下的累计值（重新启用触发不归零，重新应用配置才归零）；"
           "页面上的两组计数表示「本次记录以来」。");
    tip += tr("\n「点」按帧计数：电平类条件持续成立时每帧计一次，因此远大于段数属正常现象。");
    if (!in.triggerLastDir.empty()) tip += tr("\n最近一次触发录波：") + in.triggerLastDir;
    if (in.triggerFailed) tip += tr("\n上一次触发记录出错，已自动停止（原因见页面上的错误提示）。");
    // Failure outranks the other states in colour, while the state text ignores it: a failed,
    // disarmed trigger reads as not enabled, in the warning colour.
    const Role role = in.triggerFailed      ? Role::Warning
                      : in.triggerCapturing ? Role::Info
                      : in.triggerArmed     ? Role::Success
                                            : Role::Neutral;
    out.chip(format96(tr("%s·%u 段 / %llu 点"), state, static_cast<unsigned>(in.triggerEpisodes),
                      static_cast<unsigned long long>(in.triggerHits)),
             role, tip);
}

void recordExtent() {
    const float left = ImGui::GetWindowPos().x;
    g_used_w = std::max(g_used_w, ImGui::GetItemRectMax().x - left);
    const float h = ImGui::GetTextLineHeightWithSpacing();
    // Counts lines from the item's bottom edge: with h = 20 and text 16 high, the first line gives
    // 16 / 20 = 0, plus 1 is 1; the second ends at 36 and gives 1 + 1 = 2. The test of h avoids
    // dividing by zero.
    if (h > 0) g_used_lines = std::max(g_used_lines, static_cast<int>((ImGui::GetItemRectMax().y - g_line0) / h) + 1);
}

}  // namespace

std::vector<StatusItem> statusItems(const StatusInput& in) {
    Items out;
    // Without a configuration the remaining fields have nothing to describe, so this chip is the
    // whole bar.
    if (!in.configApplied) {
        out.chip(tr("未应用配置"), Role::Neutral,
                 tr("尚无生效配置（当前布局未绑定模拟通道或数字段）。\n请先在「硬件配置/"
                    "数据导入」页应用配置，或打开一个录波文件。"));
        return out.take();
    }
    runState(in, out);
    out.chip(in.sourceLabel.empty() ? std::string(tr("源未知")) : in.sourceLabel, Role::Neutral,
             tr("数据来源：实时采集为设备，回放为本次录制的目录名。"));
    out.sep();
    if (in.deviceKnown) device(in, out);
    out.chip(format96("%.0f Hz", in.rateHz), Role::Neutral, tr("等效采样率 = 帧率 × 过采样倍率。时间轴据此换算。"));
    out.plain("fs_eff", Role::Neutral);
    out.sep();
    out.chip(format96(tr("回看 %.2f s"), in.lookbackSec), Role::Neutral,
             tr("缓冲区可回溯时长 = 环深度 ÷ 等效采样率。该值同时决定：\n窗口宽度滑块的上限，以及最大显示窗口。"));
    out.sep();
    // An opened recording ends here: drop counts, recording and trigger belong to the live path.
    if (!in.live) return out.take();
    dataPath(in, out);
    recording(in, out);
    trigger(in, out);
    return out.take();
}

void drawStatusBar(const StatusInput& in) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float h = status_bar::heightPx();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x, vp->WorkPos.y + vp->WorkSize.y - h));
    ImGui::SetNextWindowSize(ImVec2(vp->WorkSize.x, h));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##status_bar", nullptr, flags)) {
        drawAccentStrip();
        g_used_w = 0;
        g_used_lines = 1;
        g_line0 = ImGui::GetCursorScreenPos().y;
        bool first = true;
        for (const StatusItem& item : statusItems(in)) {
            if (!first) ImGui::SameLine();
            first = false;
            if (item.separator) {
                ImGui::TextDisabled("|");
            } else {
                // Passed through "%s" because the texts may contain percent signs, which would
                // otherwise be read as conversions.
                ImGui::TextColored(col(item.role), "%s", item.text.c_str());
                if (item.hasTooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", item.tooltip.c_str());
            }
            recordExtent();
        }
    }
    // ImGui requires End even when Begin returned false; the extent then keeps its earlier values.
    ImGui::End();
}

namespace status_bar {

float heightPx() { return ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().WindowPadding.y; }
float usedWidthPx() { return g_used_w; }
int usedLines() { return g_used_lines; }

}  // namespace status_bar

}  // namespace gui
