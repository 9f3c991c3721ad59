#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ProgramWatch.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "gui/config/TriggerProfile.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TriggerArmParams.h"
#include "gui/tabs/TriggerEditRules.h"

namespace gui {
class FileDialogs;
}

// The source-configuration tab: derived signals, power-analysis groups and trigger recording as drafts
// beside the applied lists. It raises apply and arm requests that the tab bar carries out after
// drawing; the only command it posts itself is the disarm. Interface thread only.
class TabItemSourceCfg {
public:
    // Where episodes go until the user chooses a folder, and when a file names none; made when armed.
    static constexpr const char* kDefaultTriggerDir = "./TriggerFile";

    using BoundIds = std::function<std::vector<std::string>()>;

    void Show(dsp::AcquisitionEngine& engine, const SourceState& source, const BoundIds& boundDerivedIds);
    // A card header that keeps its state across languages; returns whether the card is expanded.
    bool sectionHeader(const char* title, const std::string& summary, const char* id, bool open);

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

    // Structure edits of the derived and power drafts.
    void addDerivedDef(const dsp::RunContext& ctx);
    void addPowerGroup(const dsp::RunContext& ctx);
    void deleteSelected(const dsp::RunContext& ctx, const BoundIds& boundIds);
    // Whether outputs of the definition or group are bound on a canvas, with the refusal in `message`.
    bool boundByCanvas(const std::string& id, bool isPower, const dsp::RunContext& ctx, const BoundIds& boundIds,
                       std::string& message) const;
    // Derived definitions that read outputs of the group.
    size_t powerGroupUsers(const dsp::PowerGroup& group) const;
    // "恢复为生效配置": the applied lists back into the drafts.
    void revertDrafts();
    // Opens the trigger directory's report folder of the report name, refusing names that are not one
    // directory name; false with the logged failure.
    bool openReportFolder();
    // "...": the folder dialog of the trigger directory; its answer is taken in a later frame.
    void chooseTriggerDir();

    // "停用触发": posts the disarm, waits for it and logs the counts of this arming; `episodeWasOpen` is
    // what the frame's snapshot said.
    void disarmTrigger(dsp::AcquisitionEngine& engine, bool episodeWasOpen);

    void drawTriggerBlock(dsp::AcquisitionEngine& engine, const dsp::RunContext& ctx,
                          const dsp::TriggerRecorder::Stats& stats);

    std::vector<dsp::DerivedDef> derivedDraft;
    std::vector<dsp::DerivedDef> derivedApplied;
    std::vector<dsp::PowerGroup> powerDraft;
    std::vector<dsp::PowerGroup> powerApplied;
    bool hasApplied = false;
    bool powerSelected = false;
    uint64_t powerSel = 0;
    uint64_t derivedSel = 0;
    uint64_t derivedSeq = 0;
    char signalFilter[128] = {};
    bool rawGroupOpen = false, derivedGroupOpen = true, powerGroupOpen = true;
    uint64_t powerSeq = 0;
    std::string statusText;  // the error of the last refused apply or edit
    std::string armMessage;  // the text of the last failed arm
    std::vector<std::string> applyNotes;
    bool applyRequested = false;
    bool armRequested = false;
    bool shownThisFrame = false;
    gui::TriggerProfile triggerDraft;
    gui::TriggerProfile triggerFile;
    bool triggerFileSet = false;
    std::string triggerDir = kDefaultTriggerDir;
    std::string triggerPrefix = "trigger";
    bool triggerCompress = true;
    int32_t triggerLevel = 3;
    bool triggerRecordData = true;
    double sectionWeight = 0.5;
    bool derivedCardOpen = true, triggerCardOpen = true;
    float collapsedCardHeight = 0;
    // Height of the derived card's bottom bar as drawn last; the editor area gets what it leaves.
    float bottomBarHeight = 0;
    float labelColumnWidth = 0;
    gui::TriggerColumns triggerColumns;
    float triggerReserve = 0;
    bool reportGroupsSeeded = false;
    std::vector<std::string> groupFilters;
    float cardIndent = 0;
    float signalListWidth = 260;  // the signal list's column, dragged at its right edge

    // Set by the tab bar to bring the tab to the front in the next frame.
    bool selectRequested = false;
    // The folder dialog of the trigger directory; owned by main.
    gui::FileDialogs* dialogs = nullptr;
    // Screen centres of widgets the test script points at, from the last frame, by widget id; only
    // of those that were not clipped away.
    std::vector<std::pair<std::string, std::pair<float, float>>> widgetCentres;

private:
    void drawDerivedCard(dsp::AcquisitionEngine& engine, const SourceState& source, const dsp::RunContext& ctx,
                         bool busy, const BoundIds& boundIds, float height, float width);
    void drawSignalList(const dsp::RunContext& ctx);
    void drawPowerNodes(const dsp::RunContext& ctx, bool filtering);
    void drawStructureToolbar(const dsp::RunContext& ctx, bool busy, bool channelsKnown, const BoundIds& boundIds);
    void drawEditor(dsp::AcquisitionEngine& engine);
    void drawOperandCombo(const char* label, dsp::DerivedInput& input, const dsp::RunContext& ctx);
    void drawPowerEditor(const dsp::RunContext& ctx);
    void drawPowerInputCombo(const char* label, dsp::DerivedInput& input, const dsp::RunContext& ctx);
    void drawBottomBar(dsp::AcquisitionEngine& engine, const dsp::RunContext& ctx, bool buttonsDisabled);
    void drawTriggerSources(const dsp::RunContext& ctx);
    void drawTriggerSettings(const dsp::RunContext& ctx);
    void drawReportGroups(const dsp::RunContext& ctx);
    void drawTriggerNotes(const dsp::RunContext& ctx);
    void drawArmRow(dsp::AcquisitionEngine& engine, const dsp::TriggerRecorder::Stats& stats);
    void pollFolderDialog();
    void rememberCentre(const char* id);

    bool folderDialogOpen_ = false;
    gui::ProgramWatch openers_;
};
