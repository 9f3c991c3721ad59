// The menu bar's two modal windows: the about window and the device-error window.
#include <imgui.h>

#include <cstdint>

#include "app/AboutInfo.h"
#include "app/AccentStrip.h"
#include "app/Branding.h"
#include "app/BuildInfo.h"
#include "app/MainMenuBar.h"
#include "app/Theme.h"
#include "app/UpdateChecker.h"
#include "app/services/OperationLog.h"

namespace {

// The logo's side plus the inset above and below it: 104 + 2 * 16 = 136. Change the three together
// to keep the logo centred in the band.
constexpr float kBandHeight = 136;
constexpr float kLogoInset = 16;
constexpr float kLogoSide = 104;

// Replaces the role's own alpha with the one given; GetColorU32 then multiplies it by the style's
// global alpha, so these shapes fade along with the widgets.
ImU32 colorU32(gui::Role role, float alpha) {
    ImVec4 c = gui::col(role);
    c.w = alpha;
    return ImGui::GetColorU32(c);
}

// Draws the silhouette texture if there is one, else a framed square with the product's first
// letter. The texture is asked for on each draw, so the letter gives way to the logo as soon as
// the texture can be made.
void logo(ImDrawList* draw, ImVec2 at) {
    const ImVec2 end(at.x + kLogoSide, at.y + kLogoSide);
    if (const unsigned texture = gui::brandLogoTexture()) {
        // The texture is white, so the tint becomes its colour and the logo follows the theme's
        // text colour. The cast goes through uintptr_t to widen the 32-bit name to pointer size.
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), at, end, ImVec2(0, 0),
                       ImVec2(1, 1), colorU32(gui::Role::Text, gui::col(gui::Role::Text).w));
        return;
    }
    draw->AddRectFilled(at, end, colorU32(gui::Role::FrameBg, 1), 4);
    draw->AddRect(at, end, colorU32(gui::Role::Border, 1), 4);
    const char initial[2] = {korvessan::build::kProduct[0], '\0'};
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize() * 2.6f;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, initial);
    draw->AddText(font, size, ImVec2(at.x + (kLogoSide - extent.x) / 2, at.y + (kLogoSide - extent.y) / 2),
                  colorU32(gui::Role::Accent, 1), initial);
}

// Draw-list shapes do not move the layout cursor. It is therefore set by hand, first beside the
// logo for the text and at the end below the band, or the next item would be drawn over it.
void headerBand() {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(p.x + width, p.y + kBandHeight);
    draw->AddRectFilled(p, end, colorU32(gui::Role::MenuBg, 1), 6);
    draw->AddRect(p, end, colorU32(gui::Role::Border, 1), 6);
    logo(draw, ImVec2(p.x + kLogoInset, p.y + kLogoInset));
    ImGui::SetCursorScreenPos(
        ImVec2(p.x + kLogoInset + kLogoSide + 24, p.y + (kBandHeight - ImGui::GetTextLineHeight()) / 2));
    ImGui::TextColored(gui::col(gui::Role::Accent), "%s", korvessan::build::kProduct);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(gui::col(gui::Role::TextSecondary), "%s", aboutVersionLine().c_str());
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + kBandHeight + ImGui::GetStyle().ItemSpacing.y));
}

// Draws the list at `height`; returns the full height of its rows.
float componentTable(float height) {
    float rows = 0;
    // The child window scrolls when its rows are taller than the given height, so the rows can be
    // measured in full even when the list is cut short.
    ImGui::BeginChild("##about_oss_scroll", ImVec2(0, height), false);
    const float top = ImGui::GetCursorPosY();
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_PadOuterX;
    if (ImGui::BeginTable("##about_oss", 2, flags)) {
        ImGui::TableSetupColumn(gui::tr("组件"), ImGuiTableColumnFlags_WidthStretch, 0.38f);
        ImGui::TableSetupColumn(gui::tr("许可证与版权"), ImGuiTableColumnFlags_WidthStretch, 0.62f);
        ImGui::TableHeadersRow();
        for (const AboutComponent& c : aboutComponents()) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const std::string name = c.version.empty() ? c.name : c.name + " " + c.version;
            ImGui::TextUnformatted(name.c_str());
            ImGui::TableNextColumn();
            ImGui::TextWrapped("%s", c.license.c_str());
            ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::TextSecondary));
            ImGui::TextWrapped("%s", c.notice.c_str());
            ImGui::PopStyleColor();
        }
        ImGui::EndTable();
        // The cursor stands one item spacing below the table, and that gap is not part of the
        // rows. If BeginTable returns false, rows stays 0 and AboutWindow uses its estimate in the
        // next frame.
        rows = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
    }
    ImGui::EndChild();
    return rows;
}

void wrappedSecondary(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::TextSecondary));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void showTooltip(bool hovered, const char* text) {
    if (hovered) ImGui::SetTooltip("%s", text);
}

}  // namespace

void MainMenuBar::UpdateRow() {
    dsp::update::UpdateChecker& checker = dsp::update::UpdateChecker::instance();
    // A copy taken before the buttons, so the whole row shows one state; a check started below
    // shows in a later frame.
    const dsp::update::UpdateResult result = checker.result();
    // With the placeholder address a check can only fail and the page does not exist.
    const bool site = !dsp::update::isPlaceholderSite(dsp::update::kUpdateBaseUrl);
    ImGui::BeginDisabled(!site);
    if (ImGui::Button(gui::tr("检查更新"))) checker.checkAsync(dsp::update::kUpdateBaseUrl);
    // IsItemHovered speaks of the last item, so it is read right after each button. Without the
    // flag a disabled button counts as not hovered and the tooltip could not appear.
    const bool checkHovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::SameLine();
    if (ImGui::Button(gui::tr("访问网站"))) OpenWebsite();
    const bool visitHovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    // After the disabled block, so the tooltip is not faded with the buttons.
    showTooltip(!site && (checkHovered || visitHovered), gui::tr("本版本未配置更新网站"));

    using dsp::update::UpdateState;
    switch (result.state) {
        case UpdateState::Checking:
            ImGui::TextDisabled("%s", gui::tr("检查中…"));
            break;
        case UpdateState::UpToDate:
            ImGui::TextDisabled("%s", gui::tr("当前已是最新版本"));
            break;
        case UpdateState::NewerAvailable:
            ImGui::TextColored(gui::col(gui::Role::Accent), "%s", gui::tr("发现新版本，请访问网站下载"));
            ImGui::SameLine();
            ImGui::TextUnformatted(result.latestVersion.c_str());
            break;
        case UpdateState::Failed:
            ImGui::TextColored(gui::col(gui::Role::Error), "%s", gui::tr("无法检查更新"));
            break;
        case UpdateState::Idle:
            break;
    }
}

void MainMenuBar::OpenWebsite() {
    const std::string url = dsp::update::downloadPageUrl(dsp::update::kUpdateBaseUrl);
    platform::ChildProgram opener;
    std::string error;
    if (!dsp::update::openUrl(url, opener, error)) {
        OperationLog::Instance().AddF(LogLevel::Warn, "打不开网站 %s：%s", url.c_str(), error.c_str());
        return;
    }
    // The child program is handed over to openers, and the callback holds its own copy of url, so
    // neither depends on this function's locals.
    openers.watch(std::move(opener), [url](int status) {
        OperationLog::Instance().AddF(LogLevel::Warn, "打不开网站 %s：xdg-open 以状态 %d 结束", url.c_str(), status);
    });
}

// The window shows only that a check failed; the reason goes to the log, whether the window is
// still open or not.
void MainMenuBar::LogUpdateFailures() {
    const dsp::update::UpdateResult r = dsp::update::UpdateChecker::instance().result();
    // The count of finished checks tells a new result from one already handled. When it goes from
    // 2 to 3 with a failure, one line is logged; in the next frame 3 equals 3 and nothing happens.
    if (r.finished == seenUpdateChecks) return;
    // Noted before the state is tested, so a successful check counts as seen too.
    seenUpdateChecks = r.finished;
    if (r.state != dsp::update::UpdateState::Failed) return;
    if (r.detail.empty())
        OperationLog::Instance().AddF(LogLevel::Warn, "检查更新失败：%s", r.error.c_str());
    else
        OperationLog::Instance().AddF(LogLevel::Warn, "检查更新失败：%s（%s）", r.error.c_str(), r.detail.c_str());
}

// Opens the requested popup and draws whichever is open. OpenPopup and BeginPopupModal both form
// the id from the current ID stack, so they are called here at the same level.
void MainMenuBar::PopupModalWindow() {
    const std::string aboutId = gui::trLabel("程序信息###help_about");
    const std::string errorId = gui::trLabel("设备错误###help_dev_err");
    if (pendingPopup == 1) ImGui::OpenPopup(aboutId.c_str());
    if (pendingPopup == 2) ImGui::OpenPopup(errorId.c_str());
    // Cleared at once, so a request opens its window a single time; otherwise it would open again
    // after being closed.
    pendingPopup = 0;

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float w = aboutWindowWidth(vp->WorkSize.x);
    // Equal smallest and largest widths fix the width, while the height follows the content up to
    // the limit. These settings go to the next window begun, so they must stay directly before the
    // about popup.
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, aboutWindowMaxHeight(vp->WorkSize.y)));
    // The pivot of 0.5 puts the window's middle on the viewport's centre, and setting it every
    // frame keeps it there when the height changes.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(
            aboutId.c_str(), nullptr,
            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize)) {
        AboutWindow();
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal(errorId.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        DeviceErrorWindow();
        ImGui::EndPopup();
    }
}

// ImGui knows the height of content only after laying it out. The list is therefore sized from the
// heights measured in the frame before, kept in aboutRowsHeight and aboutBelowList, and both are
// measured again here.
void MainMenuBar::AboutWindow() {
    gui::drawAccentStrip();
    headerBand();
    ImGui::TextUnformatted(gui::tr("第三方开源库"));
    wrappedSecondary(gui::tr("组件、版本、许可证与版权如下；完整许可证文本见安装目录的 licenses/ 文件夹。"));

    // The list takes the height of its rows, or less so that everything below it stays inside
    // the window's largest height (positions are window-relative, as the window's size is).
    const ImGuiStyle& style = ImGui::GetStyle();
    const float bottom = aboutWindowMaxHeight(ImGui::GetMainViewport()->WorkSize.y) - style.WindowPadding.y;
    const float listTop = ImGui::GetCursorPosY();
    // Until something has been measured, six rows of widgets stand in for the part below the list,
    // and 420 pixels for the list's own rows.
    const float below = aboutBelowList > 0 ? aboutBelowList : 6 * ImGui::GetFrameHeightWithSpacing();
    const float rows = aboutRowsHeight > 0 ? aboutRowsHeight : 420;
    // With bottom at 892, listTop 200, spacing 4 and below 180, 508 pixels are left: rows of 420
    // are shown in full, rows of 700 scroll within 508. The last argument keeps about three widget
    // rows visible on a low screen.
    aboutRowsHeight = componentTable(
        aboutListHeight(rows, bottom - listTop - style.ItemSpacing.y - below, 3 * ImGui::GetFrameHeightWithSpacing()));
    // Taken after the child's item spacing, which is why that spacing is subtracted separately
    // above and is not part of aboutBelowList.
    const float afterList = ImGui::GetCursorPosY();

    ImGui::TextUnformatted(gui::tr("第三方组件"));
    wrappedSecondary(gui::tr("FT4222H 设备访问使用 FTDI 的 LibFT4222 / D2XX（专有许可，版权归 FTDI）。"));
    ImGui::Spacing();
    UpdateRow();
    ImGui::Spacing();
    const bool copied = ImGui::Button(gui::tr("复制信息"));
    if (copied) ImGui::SetClipboardText(aboutPlainText().c_str());
    ImGui::SameLine();
    // Esc closes the window as its button does; it has no close box.
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Button comes first in the condition so that it is still drawn in the frame in which Esc is
    // pressed.
    if (ImGui::Button(gui::tr("确定")) || escape) ImGui::CloseCurrentPopup();
    if (copied) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", gui::tr("已复制到剪贴板"));
    }
    // Item rectangles are in screen coordinates, while cursor positions are relative to the window
    // and include scrolling. An item ending at 950 in a window at 100, unscrolled, with afterList
    // 670 gives 180.
    aboutBelowList = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY() - afterList;
}

void MainMenuBar::DeviceErrorWindow() {
    gui::drawAccentStrip();
    // The error may be cleared while this window is open; it then closes itself instead of showing
    // an outdated text.
    if (!deviceError) {
        ImGui::CloseCurrentPopup();
        return;
    }
    ImGui::TextColored(gui::col(gui::Role::Error), "%s", gui::tr("设备错误，采集已停止"));
    // The window sizes itself to its content, so a long message needs a wrap position or it would
    // stretch the window. A font size of 16 gives 544 pixels.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 34 * ImGui::GetFontSize());
    ImGui::TextUnformatted(deviceErrorText.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    ImGui::TextDisabled("%s", gui::tr("显示缓冲区中已有数据仍保留：切换到「波形显示」即可回看。\n"
                                      "「复位并继续」只清除错误状态，不会丢弃这些数据。"));
    if (ImGui::Button(gui::tr("复位并继续"))) {
        // The callback may be unset, so it is tested first; the window closes either way.
        if (resetDeviceError) resetDeviceError();
        OperationLog::Instance().Add(LogLevel::Info, "错误报警已在弹窗里确认，状态已复位");
        ImGui::CloseCurrentPopup();
    }
}
