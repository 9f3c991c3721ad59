#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "gui/config/TriggerProfile.h"
#include "gui/tabs/TriggerArmParams.h"

// The source-configuration tab, so far its drafts and applied lists, its trigger settings and the
// operations through which the tab bar applies, loads and arms them; its editors come later.
class TabItemSourceCfg {
public:
    using BoundIds = std::function<std::vector<std::string>()>;

    void Show(dsp::AcquisitionEngine& engine, const BoundIds& boundDerivedIds);

    // Replaces the derived draft; later ids "d" + n start above every such id in it.
    void adoptDraft(const std::vector<dsp::DerivedDef>& definitions);
    // Replaces the power draft and the applied groups, then seeds the id counter and clamps the selection.
    void adoptPowerDraft(const std::vector<dsp::PowerGroup>& groups);
    // Raises the power-group id counter past every "pa", "pa2", ... id of the draft.
    void seedPowerSeq();
    // Keeps the selected power group inside the draft.
    void clampPowerSel();
    // The drafts become the applied lists.
    void markApplied();
    // Makes the profile the trigger draft and the profile for files.
    void adoptTriggerDraft(const gui::TriggerProfile& profile);
    // The trigger profile configuration files get: the last one armed or loaded.
    const gui::TriggerProfile& triggerForFile() const { return triggerFile; }
    gui::TriggerArmParams triggerArmParams() const;
    // After an arm command was posted and waited for: records the armed profile, or the engine's reason.
    void finishArm(dsp::AcquisitionEngine& engine);
    // Removes the analog trigger sources that read the information channel, one note per source removed
    // from the draft; returns how many those were.
    size_t pruneTriggerForInfoChannel(int32_t infoChannel, std::vector<std::string>& notes);

    std::vector<dsp::DerivedDef> derivedDraft;
    std::vector<dsp::DerivedDef> derivedApplied;
    std::vector<dsp::PowerGroup> powerDraft;
    std::vector<dsp::PowerGroup> powerApplied;
    bool hasApplied = false;
    bool powerSelected = false;
    uint64_t powerSel = 0;
    uint64_t derivedSeq = 0;
    uint64_t powerSeq = 0;
    std::string statusText;  // the error of the last refused apply
    std::string armMessage;  // the text of the last failed arm
    std::vector<std::string> applyNotes;
    bool applyRequested = false;
    bool armRequested = false;
    bool shownThisFrame = false;
    gui::TriggerProfile triggerDraft;
    gui::TriggerProfile triggerFile;
    bool triggerFileSet = false;
    std::string triggerDir;
    std::string triggerPrefix = "trigger";
    bool triggerCompress = true;
    int32_t triggerLevel = 3;
    bool triggerRecordData = true;

    // Set by the tab bar to bring the tab to the front in the next frame.
    bool selectRequested = false;
};
