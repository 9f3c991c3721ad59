// Drawing the tab bar.
#include "gui/tabs/MainTabBar.h"

#include <imgui.h>

#include <utility>

#include "app/services/LangCatalog.h"

void MainTabBar::selectTab(Tab tab) {
    switch (tab) {
        case Tab::Hardware:
            hwTab.selectRequested = true;
            break;
        case Tab::Source:
            sourceTab.selectRequested = true;
            break;
        case Tab::Display:
            selectDisplay_ = true;
            break;
    }
}

MainTabBar::Tab MainTabBar::shownTab() const {
    if (hwTab.visibleThisFrame) return Tab::Hardware;
    return sourceTab.shownThisFrame ? Tab::Source : Tab::Display;
}

void MainTabBar::Show(dsp::AcquisitionEngine& engine, const gui::ConfigDoc& doc, const gui::EngineFrame& frame) {
    takeOverOpenedRecording(engine);
    const float width = ImGui::GetContentRegionAvail().x;
    // ResizeDown is this library version's name of the shrinking fit.
    const ImGuiTabBarFlags flags = ImGuiTabBarFlags_TabListPopupButton | ImGuiTabBarFlags_NoCloseWithMiddleMouseButton |
                                   ImGuiTabBarFlags_FittingPolicyResizeDown;
    if (ImGui::BeginTabBar("MainTabBar", flags)) {
        // The configuration tabs are read-only while the engine acquires or records.
        const bool locked = engine.acquiring() || engine.normalRecording();

        ImGui::SetNextItemWidth(width);
        ImGui::BeginDisabled(locked);
        hwTab.Show(engine, sourceState, doc, sourceTab.derivedDraft, sourceTab.derivedApplied, sourceTab.powerApplied);
        ImGui::EndDisabled();

        // Bindings are those of the current data source: a recording open for playback, or the engine.
        const TabItemSourceCfg::BoundIds boundIds = [this, &engine] {
            if (sourceState.isFileSource())
                return displayTab.boundDerivedIds(sourceState.source.store, sourceState.source.context);
            return displayTab.boundDerivedIds(engine.store(), engine.context());
        };
        ImGui::SetNextItemWidth(width);
        ImGui::BeginDisabled(locked);
        sourceTab.Show(engine, sourceState, boundIds);
        ImGui::EndDisabled();

        // A locked tab that has just come to the front hands over to the waveform display.
        bool showDisplay = std::exchange(selectDisplay_, false);
        if (locked &&
            ((hwTab.visibleThisFrame && !hwTabWasVisible) || (sourceTab.shownThisFrame && !sourceTabWasVisible)))
            showDisplay = true;
        hwTabWasVisible = hwTab.visibleThisFrame;
        sourceTabWasVisible = sourceTab.shownThisFrame;

        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginTabItem(gui::trLabel("波形显示###tab_显示").c_str(), nullptr,
                                showDisplay ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None)) {
            displayTab.Show(engine, sourceState, frame, hwTab.applied, sourceTab.derivedApplied, sourceTab.powerApplied,
                            sourceTab.triggerForFile(), [this, locked] { hwTab.drawDeviceQuickPanel(!locked); });
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    carryOutRequests(engine);
}
