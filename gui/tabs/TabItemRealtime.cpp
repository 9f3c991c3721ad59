#include "gui/tabs/TabItemRealtime.h"

#include <imgui.h>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "gui/canvas/InterimPage.h"

void TabItemRealtime::Show(dsp::AcquisitionEngine&, const dsp::RunStats&, const gui::AppConfig&,
                           const std::vector<dsp::DerivedDef>&, const std::vector<dsp::PowerGroup>&,
                           const gui::TriggerProfile&, const std::function<void()>&) {
    ImGui::TextColored(gui::col(gui::Role::TextMuted), "%s",
                       gui::tr("运行控制、录波、信号注入与信号列表尚未接入本版本：下面是波形显示的画布。"));
    if (interimPage) interimPage->draw();
}

gui::PageLayout TabItemRealtime::currentPage(const dsp::ChannelStore&, const dsp::RunContext&) const { return page; }

bool TabItemRealtime::adoptPage(const gui::PageLayout& layout, const dsp::ChannelStore&, const dsp::RunContext&,
                                std::string& error) {
    if (!adoptRefusals.empty()) {
        error = adoptRefusals.front();
        adoptRefusals.pop_front();
        return false;
    }
    if (layout.canvases.empty()) {
        page = gui::PageLayout{};
        pageNote = "文件中没有布局段落，本页恢复为程序默认布局";
        OperationLog::Instance().Add(LogLevel::Warn, pageNote);
        return true;
    }
    page = layout;
    pageNote.clear();
    return true;
}

std::vector<std::string> TabItemRealtime::boundDerivedIds(const dsp::ChannelStore&, const dsp::RunContext&) const {
    return {};
}
