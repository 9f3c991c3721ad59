#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/engine/AcquisitionEngine.h"
#include "app/EngineStatus.h"
#include "gui/config/ConfigDoc.h"
#include "gui/config/Profile.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TabItemHWCfg.h"
#include "gui/tabs/TabItemRealtime.h"
#include "gui/tabs/TabItemSourceCfg.h"

// The main window's tab bar: owns the three tabs, and is where the requests the tabs raise are carried
// out (a full apply, a device change, arming trigger recording) and where whole configurations reach the
// engine. Everything runs on the interface thread; applying blocks it until the engine confirms or the
// wait ends.
class MainTabBar {
public:
    enum class Tab { Hardware, Source, Display };

    MainTabBar() = default;
    // An index job still building is waited for by its owner, the source state; the log says so.
    ~MainTabBar();
    MainTabBar(const MainTabBar&) = delete;
    MainTabBar& operator=(const MainTabBar&) = delete;

    // Draws the tab bar, then carries out what the tabs asked for in this frame; `frame` holds this
    // frame's engine snapshots.
    void Show(dsp::AcquisitionEngine& engine, const gui::ConfigDoc& doc, const gui::EngineFrame& frame);
    // The configuration in force, for saving: applied hardware, derived definitions and power groups,
    // the trigger section and the current page.
    gui::Profile collect(const dsp::AcquisitionEngine& engine) const;
    // Applies a loaded configuration as one transaction: hardware with derived definitions and power
    // groups, then the trigger settings, then the page. When the page fails, the hardware and lists in
    // force before (or the built-in configuration, when none was) and the previous page come back;
    // the trigger settings and the notes stay. `notes` holds the page's notes after a success.
    bool apply(dsp::AcquisitionEngine& engine, const gui::Profile& profile, std::string& error, std::string& notes);
    // A recording newly opened as the source brings back the derived definitions it was recorded with.
    void takeOverOpenedRecording(dsp::AcquisitionEngine& engine);
    void adoptDerivedFromRecord(dsp::AcquisitionEngine& engine);
    // The requests raised in this frame: a device change or a full apply first, then arming.
    void carryOutRequests(dsp::AcquisitionEngine& engine);
    // Brings a tab to the front in the next frame.
    void selectTab(Tab tab);
    // The tab open in the last frame drawn.
    Tab shownTab() const;

    // Once a second of interface time (`now`, seconds) while the engine does not acquire: whether the
    // applied FT4222H interface or serial port is still attached.
    void pollDeviceWatch(dsp::AcquisitionEngine& engine, double now);

    // The current data source: the live engine or a recording opened for playback.
    SourceState sourceState;
    TabItemHWCfg hwTab;
    TabItemSourceCfg sourceTab;
    TabItemRealtime displayTab;
    bool hwTabWasVisible = false;
    bool sourceTabWasVisible = false;
    bool watchValid = false;  // false: nothing is watched
    bool watchPresent = true;
    std::string watchText;
    double nextWatchTime = 0;
    uint64_t seenFileGeneration = 0;

private:
    void applyDeviceChange(dsp::AcquisitionEngine& engine);
    void applyFull(dsp::AcquisitionEngine& engine, bool fromHardware, bool fromSource);
    void arm(dsp::AcquisitionEngine& engine);
    // The trim notes and the trigger sources pruned for the information channel, in both tabs' notes.
    std::vector<std::string> downstreamNotes(std::vector<std::string> trimNotes, int32_t infoChannel);

    bool selectDisplay_ = false;
};
