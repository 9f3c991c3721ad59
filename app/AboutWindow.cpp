// The menu bar's two modal windows: the about window and the device-error window.
#include <imgui.h>

#include <cstdint>

#include "app/AboutInfo.h"
#include "app/Branding.h"
#include "app/BuildInfo.h"
#include "app/MainMenuBar.h"
#include "app/services/OperationLog.h"
#include "app/Theme.h"
#include "app/UpdateChecker.h"

namespace {

constexpr float kBandHeight = 136;
constexpr float kLogoInset = 16;
constexpr float kLogoSide = 104;

ImU32 colorU32(gui::Role role, float alpha) {
    ImVec4 c = gui::col(role);
    c.w = alpha;
    return ImGui::GetColorU32(c);
}

void accentStrip() {
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    if (size.x <= 0 || size.y <= 0) return;
    ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + 2),
                                              colorU32(gui::Role::Accent, 0.9f));
}

void logo(ImDrawList* draw, ImVec2 at) {
    const ImVec2 end(at.x + kLogoSide, at.y + kLogoSide);
    if (const unsigned texture = gui::brandLogoTexture()) {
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

void componentTable() {
    ImGui::BeginChild("##about_oss_scroll", ImVec2(0, 420), false);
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
    }
    ImGui::EndChild();
}

void wrappedSecondary(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::TextSecondary));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void updateRow() {
    dsp::update::UpdateChecker& checker = dsp::update::UpdateChecker::instance();
    const dsp::update::UpdateResult result = checker.result();
    if (ImGui::Button(gui::tr("检查更新"))) checker.checkAsync(dsp::update::kUpdateBaseUrl);
    ImGui::SameLine();
    if (ImGui::Button(gui::tr("访问网站"))) {
        const std::string url = dsp::update::downloadPageUrl(dsp::update::kUpdateBaseUrl);
        std::string error;
        if (!dsp::update::openUrl(url, error))
            OperationLog::Instance().AddF(LogLevel::Warn, "打不开网站 %s：%s", url.c_str(), error.c_str());
    }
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

}  // namespace

void MainMenuBar::PopupModalWindow() {
    const std::string aboutId = gui::trLabel("程序信息###help_about");
    const std::string errorId = gui::trLabel("设备错误###help_dev_err");
    if (pendingPopup == 1) ImGui::OpenPopup(aboutId.c_str());
    if (pendingPopup == 2) ImGui::OpenPopup(errorId.c_str());
    pendingPopup = 0;

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float w = aboutWindowWidth(vp->WorkSize.x);
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, 0.9f * vp->WorkSize.y));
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

void MainMenuBar::AboutWindow() {
    accentStrip();
    headerBand();
    ImGui::TextUnformatted(gui::tr("第三方开源库"));
    wrappedSecondary(gui::tr("组件、版本、许可证与版权如下；完整许可证文本见安装目录的 licenses/ 文件夹。"));
    componentTable();
    ImGui::TextUnformatted(gui::tr("第三方组件"));
    wrappedSecondary(gui::tr("FT4222H 设备访问使用 FTDI 的 LibFT4222 / D2XX（专有许可，版权归 FTDI）。"));
    ImGui::Spacing();
    updateRow();
    ImGui::Spacing();
    const bool copied = ImGui::Button(gui::tr("复制信息"));
    if (copied) ImGui::SetClipboardText(aboutPlainText().c_str());
    ImGui::SameLine();
    if (ImGui::Button(gui::tr("确定"))) ImGui::CloseCurrentPopup();
    if (copied) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", gui::tr("已复制到剪贴板"));
    }
}

void MainMenuBar::DeviceErrorWindow() {
    accentStrip();
    if (!deviceError) {
        ImGui::CloseCurrentPopup();
        return;
    }
    ImGui::TextColored(gui::col(gui::Role::Error), "%s", gui::tr("设备错误，采集已停止"));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 34 * ImGui::GetFontSize());
    ImGui::TextUnformatted(deviceErrorText.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    ImGui::TextDisabled("%s", gui::tr("显示缓冲区中已有数据仍保留：切换到「波形显示」即可回看。\n"
                                      "「复位并继续」只清除错误状态，不会丢弃这些数据。"));
    if (ImGui::Button(gui::tr("复位并继续"))) {
        if (resetDeviceError) resetDeviceError();
        OperationLog::Instance().Add(LogLevel::Info, "错误报警已在弹窗里确认，状态已复位");
        ImGui::CloseCurrentPopup();
    }
}
