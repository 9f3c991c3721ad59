/*
 * Carries out the test script's verbs for the source tab by changing the tab's own fields or
 * posting to the engine, so no pointer or key event takes part. runSourceVerb picks the way: press
 * for buttons, set for fields, and code of its own for starting, stopping and dumping. False means
 * that a verb, button or field was unknown or refused, or that the work failed. sourceVerbs lists
 * the names runSourceVerb answers to, so the two have to change together.
 */
#include "app/main/SourceCfgScriptVerbs.h"

#include <fstream>
#include <sstream>

namespace gui {

namespace {

// The engine's state is read once, before anything changes, and decides which buttons count as
// enabled. A disabled button matches no branch and ends in the same false as an unknown id.
bool press(TabItemSourceCfg& tab, dsp::AcquisitionEngine& engine, const std::string& id) {
    const dsp::RunContext ctx = engine.context();
    const bool busy = engine.acquiring() || engine.normalRecording();
    const bool editable = !busy && ctx.layout.analogChannels > 0;
    const dsp::TriggerRecorder::Stats stats = engine.triggerStats();
    if (id == "src_derived_card") {
        tab.derivedCardOpen = !tab.derivedCardOpen;
    } else if (id == "src_trigger_card") {
        tab.triggerCardOpen = !tab.triggerCardOpen;
    } else if (id == "src_add_der" && editable) {
        tab.addDerivedDef(ctx);
    } else if (id == "src_add_pa" && editable) {
        tab.addPowerGroup(ctx);
    } else if (id == "src_apply" && editable) {
        // Only the request is raised here, as with armRequested below; nothing is applied within
        // this call.
        tab.applyRequested = true;
        tab.statusText.clear();
        tab.applyNotes.clear();
    } else if (id == "src_revert" && editable) {
        tab.revertDrafts();
    } else if (id == "trig_add" && !stats.armed) {
        // Eight sources is the limit; a further press adds nothing but still counts as handled.
        if (tab.triggerDraft.sources.size() < 8) {
            dsp::TriggerDef source;
            source.mode = "rising";
            tab.triggerDraft.sources.push_back(source);
        }
    } else if (id == "trig_arm" && stats.armed) {
        // One id both arms and disarms, so the armed case has to be tested first.
        tab.disarmTrigger(engine, stats.episodeOpen);
    } else if (id == "trig_arm" && armAllowed(tab.triggerDraft, false)) {
        tab.armMessage.clear();
        tab.armRequested = true;
    } else if (id == "trig_dir" && !stats.armed) {
        tab.chooseTriggerDir();
    } else if (id == "trig_open_reports" && !stats.armed) {
        tab.openReportFolder();
    } else {
        return false;
    }
    return true;
}

bool set(TabItemSourceCfg& tab, const std::string& arg) {
    std::istringstream words(arg);
    std::string field, value;
    words >> field;
    if (field == "threshold" || field == "mode") {
        size_t index = 0;
        // The index counts from 0: "threshold 1 0.5" sets the second source and is refused when
        // there is only one.
        if (!(words >> index >> value) || index >= tab.triggerDraft.sources.size()) return false;
        dsp::TriggerDef& source = tab.triggerDraft.sources[index];
        if (field == "mode")
            source.mode = value;
        else
            source.threshold = std::stof(value);
        return true;
    }
    // Takes the rest of the line, so a path or name may hold blanks; with nothing after the
    // field's name the value is empty and clears the field.
    std::getline(words >> std::ws, value);
    if (field == "trigger-dir") {
        tab.triggerDir = value;
    } else if (field == "prefix") {
        tab.triggerPrefix = value;
    } else if (field == "report-name") {
        tab.triggerDraft.report.name = value;
    } else if (field == "static-report") {
        dsp::TriggerReportConfig& report = tab.triggerDraft.report;
        report.staticEnabled = value == "1";  // as the check box does
        // Unticking the static report leaves reports enabled while the interactive one is still
        // on.
        report.enabled = report.staticEnabled || report.interactiveEnabled;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool runSourceVerb(MainTabBar& tabBar, dsp::AcquisitionEngine& engine, const std::string& verb,
                   const std::string& arg) {
    TabItemSourceCfg& tab = tabBar.sourceTab;
    if (verb == "src-press") return press(tab, engine, arg);
    if (verb == "src-set") return set(tab, arg);
    if (verb == "src-run") {
        if (arg == "start")
            engine.post(dsp::StartAcquire{});
        else if (arg == "stop")
            engine.post(dsp::StopAcquire{});
        else
            return false;
        // Success is judged by the state after the sync: acquiring() must be true for "start" and
        // false for "stop".
        return engine.sync(8000) && engine.acquiring() == (arg == "start");
    }
    if (verb != "dump-src") return false;
    const dsp::TriggerRecorder::Stats stats = engine.triggerStats();
    int role = 0;
    std::ofstream out(arg, std::ios::binary | std::ios::trunc);
    out << "chip " << triggerChipText(stats, role) << "\n";
    out << "episodes " << stats.episodes << "\n";
    out << "last-dir " << stats.lastEpisodeDir << "\n";
    out << "trigger-dir " << tab.triggerDir << "\n";
    out << "derived " << tab.derivedApplied.size() << "\n";
    out << "applied " << tab.hasApplied << "\n";
    out << "arm-message " << tab.armMessage << "\n";
    out << "status " << tab.statusText << "\n";
    for (const auto& [id, centre] : tab.widgetCentres)
        out << "shown " << id << " " << centre.first << " " << centre.second << "\n";
    return static_cast<bool>(out);
}

const char* const* sourceVerbs() {
    static const char* const verbs[] = {"src-press", "src-set", "src-run", "dump-src", nullptr};
    return verbs;
}

}  // namespace gui
