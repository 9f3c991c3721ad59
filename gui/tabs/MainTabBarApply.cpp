// The tab bar's work without drawing: carrying out the tabs' requests, whole configurations with
// rollback.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/services/OperationLog.h"
#include "gui/config/ConfigDoc.h"
#include "gui/tabs/ApplyCommand.h"
#include "gui/tabs/HardwareTrim.h"
#include "gui/tabs/MainTabBar.h"

namespace {

constexpr uint32_t kArmSyncMs = 3000;

OperationLog& journal() { return OperationLog::Instance(); }

// The program's own configuration, as a default configuration document gives it.
gui::AppConfig builtInHardware() {
    gui::AppConfig config;
    gui::fitChannelNames(config);
    return config;
}

}  // namespace

MainTabBar::~MainTabBar() {
    if (sourceState.indexJob.running.load()) journal().Add(LogLevel::Info, "退出时仍有建索引任务在跑，正在等它结束");
}

// The flags are copied first because the apply functions clear them. A device change on its own
// takes the short path once something has been applied; together with an apply request it is
// absorbed by the full apply. Arming comes last, so the configuration stored with it already
// includes what this frame applied.
void MainTabBar::carryOutRequests(dsp::AcquisitionEngine& engine) {
    const bool fromHardware = hwTab.applyRequested;
    const bool fromSource = sourceTab.applyRequested;
    const bool deviceChange = hwTab.deviceChangeRequested;
    if (deviceChange && !fromHardware && !fromSource && hwTab.appliedOnce) {
        applyDeviceChange(engine);
    } else if (fromHardware || fromSource || deviceChange) {
        // Before anything was applied a device change applies the whole draft.
        applyFull(engine, fromHardware || deviceChange, fromSource);
    }
    if (sourceTab.armRequested) arm(engine);
}

// Sends the applied derived definitions and power groups, not the drafts, so unfinished edits on
// the source tab do not reach the engine with a device switch.
void MainTabBar::applyDeviceChange(dsp::AcquisitionEngine& engine) {
    hwTab.deviceChangeRequested = false;
    sourceTab.applyRequested = false;
    std::string error;
    if (hwTab.applyDeviceChangeToEngine(engine, error, sourceTab.derivedApplied, sourceTab.powerApplied)) {
        hwTab.lastApplyError.clear();
        return;
    }
    journal().AddF(LogLevel::Fail, "设备切换未被接受：%s", error.c_str());
    hwTab.lastApplyError = error;
    // The panel copies its choice into the draft every frame: without this the refused one is asked for again.
    hwTab.selectAppliedFtDevice();
}

// The requests are cleared before the engine is asked, so a refused draft is reported once and not
// sent again in the next frame. The derived definitions and power groups are trimmed against the
// hardware draft first, and the engine receives the trimmed lists.
void MainTabBar::applyFull(dsp::AcquisitionEngine& engine, bool fromHardware, bool fromSource) {
    hwTab.applyRequested = false;
    sourceTab.applyRequested = false;
    hwTab.deviceChangeRequested = false;
    dsp::DownstreamTrim trim = gui::trimForHardware(hwTab.draft, sourceTab.derivedDraft, sourceTab.powerDraft);
    std::string error;
    if (!hwTab.applyDraftToEngine(engine, error, trim.definitions, trim.groups)) {
        hwTab.applyNotes.clear();
        sourceTab.applyNotes.clear();
        journal().AddF(LogLevel::Fail, "配置未被接受：%s", error.c_str());
        // The error goes to whichever tab asked, and to both when both did.
        if (fromHardware) hwTab.lastApplyError = error;
        if (fromSource) sourceTab.statusText = error;
        return;
    }
    hwTab.lastApplyError.clear();
    // The drafts are replaced only when trimming changed something; otherwise the user's own lists
    // stay in place. The groups are copied into the draft before being moved into the applied
    // list, and the sequence and selection calls come after both because they work on the new
    // list.
    if (!dsp::sameDerivedTable(trim.definitions, sourceTab.derivedDraft) ||
        !dsp::samePowerGroups(trim.groups, sourceTab.powerDraft)) {
        sourceTab.adoptDraft(trim.definitions);
        sourceTab.powerDraft = trim.groups;
        sourceTab.powerApplied = std::move(trim.groups);
        sourceTab.seedPowerSeq();
        sourceTab.clampPowerSel();
    }
    sourceTab.markApplied();
    // The loop runs over the returned vector, which lives until the loop ends. The call also
    // stores the notes in both tabs, so it is needed even when nothing gets logged.
    for (const std::string& note : downstreamNotes(std::move(trim.notes), hwTab.draft.infoChannel))
        journal().AddF(LogLevel::Warn, "下游为硬件让路：%s", note.c_str());
    // A recording open for playback shows the new definitions over its raw channels.
    if (sourceState.isFileSource() &&
        !sourceState.applyDerived(sourceTab.derivedApplied, sourceTab.powerApplied, error))
        journal().AddF(LogLevel::Fail, "回放侧重算派生信号失败：%s", error.c_str());
}

// The list is taken by value, so the prune call can change it without touching the caller's.
// Pruning comes before the two assignments; that way both tabs and the returned list hold the same
// notes.
std::vector<std::string> MainTabBar::downstreamNotes(std::vector<std::string> trimNotes, int32_t infoChannel) {
    sourceTab.pruneTriggerForInfoChannel(infoChannel, trimNotes);
    hwTab.applyNotes = trimNotes;
    sourceTab.applyNotes = trimNotes;
    return trimNotes;
}

// Builds the stored profile from applied state, not from drafts, and takes the trigger section
// from the same `params` that form the command, so the two agree. A configuration that cannot be
// written does not stop the arming: the text is emptied and the command goes out without it.
void MainTabBar::arm(dsp::AcquisitionEngine& engine) {
    sourceTab.armRequested = false;
    const gui::TriggerArmParams params = sourceTab.triggerArmParams();
    // Every episode carries the configuration it was armed with.
    gui::Profile armed;
    armed.hardware = hwTab.applied;
    armed.derived = sourceTab.derivedApplied;
    armed.power = sourceTab.powerApplied;
    armed.trigger = params.profile;
    armed.layout = displayTab.currentPage(engine.store(), engine.context());
    std::string text, error;
    if (!gui::ConfigDoc::toJsonText(armed, text, error)) {
        journal().AddF(LogLevel::Warn, "这次布防的配置写不出来，录下的片段不带配置：%s", error.c_str());
        text.clear();
    }
    engine.post(gui::armCommandOf(params, std::move(text)));
    engine.sync(kArmSyncMs);  // finishArm reads the outcome from the engine
    sourceTab.finishArm(engine);
}

// Reads the applied hardware, definitions and groups, so edits not yet applied are not saved. The
// trigger section is assembled field by field because its parts come from two places.
gui::Profile MainTabBar::collect(const dsp::AcquisitionEngine& engine) const {
    gui::Profile profile;
    profile.hardware = hwTab.applied;
    profile.derived = sourceTab.derivedApplied;
    profile.power = sourceTab.powerApplied;
    // Sources and timing of the last armed or loaded profile; report and storage settings as edited.
    const gui::TriggerProfile& file = sourceTab.triggerForFile();
    gui::TriggerProfile& trigger = profile.trigger;
    trigger.sources = file.sources;
    trigger.combine = file.combine;
    trigger.preMs = file.preMs;
    trigger.postMs = file.postMs;
    trigger.maxHitsPerEpisode = file.maxHitsPerEpisode;
    trigger.report = sourceTab.triggerDraft.report;
    trigger.baseDir = sourceTab.triggerDir;
    trigger.namePrefix = sourceTab.triggerPrefix;
    trigger.compress = sourceTab.triggerCompress;
    trigger.compressionLevel = sourceTab.triggerLevel;
    trigger.recordData = sourceTab.triggerRecordData;
    profile.layout = displayTab.currentPage(engine.store(), engine.context());
    return profile;
}

// The order matters: hardware and lists first, then trigger settings, then the page, which is laid
// over the engine's store and context. A refusal of the hardware returns at once, before the
// source tab's lists, trigger settings or the page are touched.
bool MainTabBar::apply(dsp::AcquisitionEngine& engine, const gui::Profile& profile, std::string& error,
                       std::string& notes) {
    notes.clear();
    // Copies, not references: adopting the new profile replaces these members, and the rollback
    // needs the old values.
    const gui::AppConfig previousHardware = hwTab.applied;
    const bool previouslyApplied = hwTab.appliedOnce;
    const std::vector<dsp::DerivedDef> previousDerived = sourceTab.derivedApplied;
    const std::vector<dsp::PowerGroup> previousPower = sourceTab.powerApplied;
    const gui::PageLayout previousPage = displayTab.currentPage(engine.store(), engine.context());

    dsp::DownstreamTrim trim = gui::trimForHardware(profile.hardware, profile.derived, profile.power);
    if (!hwTab.adoptAndApply(engine, profile.hardware, trim.definitions, trim.groups, error)) {
        hwTab.applyNotes.clear();
        sourceTab.applyNotes.clear();
        return false;
    }
    sourceTab.adoptDraft(trim.definitions);
    sourceTab.adoptPowerDraft(trim.groups);
    sourceTab.markApplied();
    const gui::TriggerProfile& trigger = profile.trigger;
    sourceTab.adoptTriggerDraft(trigger);
    sourceTab.triggerDir = trigger.baseDir;
    sourceTab.triggerPrefix = trigger.namePrefix.empty() ? "trigger" : trigger.namePrefix;
    sourceTab.triggerCompress = trigger.compress;
    // An out-of-range level is pulled to the nearest bound: 0 becomes 1, 20 becomes 12.
    sourceTab.triggerLevel = std::clamp(trigger.compressionLevel, 1, 12);
    sourceTab.triggerRecordData = trigger.recordData;
    // Derived from the two report kinds: either one being on is enough, and with both off the
    // report is off.
    sourceTab.triggerDraft.report.enabled = trigger.report.staticEnabled || trigger.report.interactiveEnabled;
    for (const std::string& note : downstreamNotes(std::move(trim.notes), profile.hardware.infoChannel))
        journal().AddF(LogLevel::Warn, "载入配置：下游为硬件让路：%s", note.c_str());

    if (displayTab.adoptPage(profile.layout, engine.store(), engine.context(), error)) {
        // What the callers count and log is the page the user gets, the default one included.
        displayTab.seedDefaultPage(engine.store(), engine.context());
        notes = displayTab.pageNote;
        error.clear();
        return true;
    }

    // The page failed: the hardware half goes back as well. With nothing applied before, that is the
    // built-in configuration, so engine, tabs and the caller's message agree.
    std::string rollbackError;
    const bool hardwareBack =
        previouslyApplied ? hwTab.adoptAndApply(engine, previousHardware, previousDerived, previousPower, rollbackError)
                          : hwTab.adoptAndApply(engine, builtInHardware(), {}, {}, rollbackError);
    if (!hardwareBack) {
        journal().AddF(
            LogLevel::Fail,
            "布局落不下来，硬件那半也没退回去：%s（现在这一套既不是文件里的也不是原来的，请停止后重新加载配置）",
            rollbackError.c_str());
        return false;
    }
    // The source tab goes back only after the engine has accepted the earlier hardware, so its
    // lists match what is running.
    sourceTab.adoptDraft(previousDerived);
    sourceTab.adoptPowerDraft(previousPower);
    sourceTab.markApplied();
    // A page that will not come back is only logged. The result is false either way, because the
    // requested profile did not take hold.
    if (!displayTab.adoptPage(previousPage, engine.store(), engine.context(), rollbackError))
        journal().AddF(LogLevel::Warn, "回滚现状布局也没落下来：%s", rollbackError.c_str());
    return false;
}

void MainTabBar::takeOverOpenedRecording(dsp::AcquisitionEngine& engine) {
    if (sourceState.fileGeneration == seenFileGeneration) return;
    // Noted before the adoption is tried, so a recording whose definitions are refused is not
    // tried again every frame. A change of source that is not a file is noted too and adopts
    // nothing.
    seenFileGeneration = sourceState.fileGeneration;
    if (sourceState.isFile) adoptDerivedFromRecord(engine);
}

// Every early return leaves the definitions in force as they are. The engine is asked first, then
// the tab's lists follow, then the playback side recomputes, so a refusal by the engine changes
// neither tab nor playback.
void MainTabBar::adoptDerivedFromRecord(dsp::AcquisitionEngine& engine) {
    const std::string& text = sourceState.source.index.derivedJson;
    if (text.empty()) {
        journal().Add(LogLevel::Info, "这份录制没带「派生信号」那一段，回放按当前生效的那套放");
        return;
    }
    if (!hwTab.appliedOnce) {
        journal().Add(LogLevel::Info, "还没应用过任何配置（硬件那一段是空的），这份录制的派生定义先不载回");
        return;
    }
    std::vector<dsp::DerivedDef> definitions;
    std::vector<dsp::PowerGroup> groups;
    std::string error;
    if (!gui::ConfigDoc::derivedFromJsonText(text, definitions, groups, error)) {
        journal().AddF(LogLevel::Warn, "这份录制带的「派生信号」读不过来：%s —— 仍按当前这套放", error.c_str());
        return;
    }
    // Identical tables end here without another engine apply and without replacing the source
    // tab's drafts.
    if (dsp::sameDerivedTable(definitions, sourceTab.derivedApplied) &&
        dsp::samePowerGroups(groups, sourceTab.powerApplied))
        return;
    if (!hwTab.applyDerivedOnly(engine, error, definitions, groups)) {
        journal().AddF(LogLevel::Fail, "载回这份录制的派生定义没能生效：%s —— 仍按当前这套放", error.c_str());
        return;
    }
    sourceTab.adoptDraft(definitions);
    // Draft and applied groups are set together, so the adopted groups do not show up as an
    // unapplied edit.
    sourceTab.powerDraft = groups;
    sourceTab.powerApplied = groups;
    sourceTab.seedPowerSeq();
    sourceTab.clampPowerSel();
    sourceTab.markApplied();
    if (!sourceState.applyDerived(definitions, groups, error))
        journal().AddF(LogLevel::Fail, "回放侧重算派生信号失败：%s", error.c_str());
    journal().AddF(
        LogLevel::Info,
        "已载回这份录制当时的 %zu 条派生定义（原来那套已被替换；要保住自己那套，先用「配置 → 另存为」存下来）",
        definitions.size());
}
