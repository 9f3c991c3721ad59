#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "gui/config/AppConfig.h"
#include "gui/config/ConfigDoc.h"

// The hardware-configuration tab: the draft the form edits and the configuration the engine runs with,
// the requests through which the tab bar learns what to apply, and applying itself. Applying runs on the
// interface thread and blocks it until the engine confirms or the wait ends; none of the apply
// functions logs a failure (the tab bar does).
class TabItemHWCfg {
public:
    static constexpr uint32_t kApplySyncMs = 8000;

    TabItemHWCfg();

    // One frame of the tab, inside the tab bar.
    void Show(dsp::AcquisitionEngine& engine, const gui::ConfigDoc& doc,
              const std::vector<dsp::DerivedDef>& derivedDraft, const std::vector<dsp::DerivedDef>& derivedApplied,
              const std::vector<dsp::PowerGroup>& powerApplied);

    // The draft's frame layout, nothing else.
    bool buildFromDraft(dsp::FrameLayout& layout, std::string& error) const;
    // The layout, then the information channel, then the virtual device's signal or the serial line,
    // each with the engine's own check; the first refusal's sentence ends it.
    bool validateDraftForApply(dsp::FrameLayout& layout, std::string& error) const;
    // Applies the draft with the given lists; true only when the engine reports exactly what was sent.
    // Then the draft becomes the applied configuration.
    bool applyDraftToEngine(dsp::AcquisitionEngine& engine, std::string& error,
                            const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power);
    // Applies `config` in place of the draft; it becomes draft and applied on success, and the draft is
    // left as it was on failure.
    bool adoptAndApply(dsp::AcquisitionEngine& engine, const gui::AppConfig& config,
                       const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power,
                       std::string& error);
    // Re-applies the applied configuration with the draft's device selection; the draft keeps its other
    // edits, and after a refusal its device selection is the applied one again.
    bool applyDeviceChangeToEngine(dsp::AcquisitionEngine& engine, std::string& error,
                                   const std::vector<dsp::DerivedDef>& derived,
                                   const std::vector<dsp::PowerGroup>& power);
    // Re-applies the applied configuration with new derived definitions and power groups; draft and
    // applied keep their values.
    bool applyDerivedOnly(dsp::AcquisitionEngine& engine, std::string& error,
                          const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power);

    gui::AppConfig draft;
    gui::AppConfig applied;
    bool appliedOnce = false;
    bool applyRequested = false;
    bool deviceChangeRequested = false;
    bool visibleThisFrame = false;
    std::string lastApplyError;
    std::vector<std::string> applyNotes;

    // Set by the tab bar to bring the tab to the front in the next frame.
    bool selectRequested = false;
    // How long an apply waits for the engine's confirmation.
    uint32_t applySyncMs = kApplySyncMs;
};
