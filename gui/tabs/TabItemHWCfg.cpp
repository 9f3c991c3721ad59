#include "gui/tabs/TabItemHWCfg.h"

#include <imgui.h>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "gui/tabs/TabSelect.h"

TabItemHWCfg::TabItemHWCfg() { gui::fitChannelNames(draft); }

void TabItemHWCfg::Show(dsp::AcquisitionEngine&, const gui::ConfigDoc&, const std::vector<dsp::DerivedDef>&,
                        const std::vector<dsp::DerivedDef>&, const std::vector<dsp::PowerGroup>&) {
    visibleThisFrame = false;
    if (!ImGui::BeginTabItem(gui::trLabel("硬件配置/数据导入###tab_硬件").c_str(), nullptr,
                             gui::takeTabSelection(selectRequested)))
        return;
    visibleThisFrame = true;
    ImGui::TextColored(gui::col(gui::Role::TextMuted), "%s", gui::tr("硬件配置表单尚未接入本版本。"));
    ImGui::EndTabItem();
}
