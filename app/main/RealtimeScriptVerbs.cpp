/*
 * Lets a script inspect and drive the realtime tab: one command dumps its state as JSON, one aims
 * the pointer at a control, one sets draft values and one opens a recording. Pointing relies on
 * rectangles kept in the tab and its canvases, so a control needs a drawn rectangle before it can
 * be a target. Setting writes straight into the tab and source fields, and the dump reads many of
 * the same fields back, so a script can set, let a frame pass and compare. runRealtimeVerb
 * separates a failed command from a verb that belongs elsewhere.
 */
#include "app/main/RealtimeScriptVerbs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/main/CanvasScriptVerbs.h"

namespace gui {

namespace {

// The tab's rectangles are x, y, width, height. The canvases' contour rectangles in the same dump
// are two corners instead, so a reader must not treat both alike.
nlohmann::json rect(const TabItemRealtime::Rect& r) { return {r[0], r[1], r[2], r[3]}; }

// Only reads: the tab gives the layout and drafts, the source gives the playback and index state.
// Keys are what a test looks up, so renaming one changes the dump's format.
std::string dump(const TabItemRealtime& tab, const SourceState& source) {
    nlohmann::json groups = nlohmann::json::array();
    for (const TabItemRealtime::PowerGroupRows& g : tab.signalGroups)
        groups.push_back({{"drawn", g.drawn}, {"matched", g.matched}, {"node", rect(g.node)}, {"latency_ms", g.latencyMs}});
    nlohmann::json picks = nlohmann::json::array();
    // Written in the form that realtime-set takes for pick, such as "A3" or "D1".
    for (const TabItemRealtime::SpikePick& p : tab.spikePicks) picks.push_back((p.analog ? "A" : "D") + std::to_string(p.channel));
    nlohmann::json canvases = nlohmann::json::array();
    for (const WaveCanvas& c : tab.host().canvases)
        canvases.push_back({{"contour_height", c.contourHeightPx},
                            {"contour_header", c.contourHeaderRect},
                            {"contour_plot", c.contourPlotRect},
                            {"contour_box_px", c.contourBoxPx},
                            {"view", c.viewPos},
                            {"moves", c.viewPosChanges}});
    const nlohmann::json state = {
        {"canvases", canvases},
        {"sidebar_width", tab.sidebarWidth},
        {"splitter", rect(tab.splitterRect)},
        {"start_button", rect(tab.startButtonRect)},
        {"record_header", rect(tab.recordHeaderRect)},
        {"record_enable", rect(tab.recordEnableRect)},
        {"shard_field", rect(tab.shardFieldRect)},
        {"spike_button", rect(tab.spikeButtonRect)},
        {"editable", tab.structureEditable()},
        {"injection_shown", tab.injectionShown},
        {"recording",
         {{"enabled", tab.recording.enabled},
          {"directory", tab.recording.directory},
          {"shard_mb", tab.recording.shardMb}}},
        {"spike",
         {{"picks", picks},
          {"preview", tab.spikePreview},
          {"points", tab.spikePoints},
          {"status", tab.spikeStatus},
          {"error", tab.spikeStatusError}}},
        {"power_groups", groups},
        {"signal_rows", tab.signalRows},
        {"signal_note", tab.signalListNote},
        {"run_combo", rect(tab.runComboRect)},
        {"power",
         {{"header", rect(tab.powerHeaderRect)}, {"status", tab.powerStatus}, {"error", tab.powerStatusError}}},
        {"playback",
         {{"open", source.isFileSource()},
          {"runs", source.source.index.runs.size()},
          {"current_run", source.source.index.currentRun},
          {"seconds", source.fileSeconds()},
          {"error", source.lastError}}},
        {"contour",
         {{"wanted", source.indexEnabled},
          {"on", tab.contourOn},
          {"started", tab.contourStarted},
          {"finished", source.aggregate.finished.load()}}},
    };
    // Names and error texts may hold invalid UTF-8; the replace handler writes a substitute
    // character where the default would throw and lose the whole dump.
    return state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Takes a control's name, for some followed by a number from 1, and moves the pointer to its
// middle. An unknown name, a number out of range or a rectangle without extent gives false, and
// the pointer stays where it is.
bool point(const TabItemRealtime& tab, const std::string& arg, int windowX, int windowY) {
    std::istringstream in(arg);
    std::string name;
    in >> name;
    // "signal N" and "group N": the list's row N or power-group node N (from 1), as drawn last frame.
    if (name == "signal" || name == "group") {
        size_t n = 0;
        const size_t count = name == "signal" ? tab.signalRowRects.size() : tab.signalGroups.size();
        // The test for n < 1 must come before the lookup, because n - 1 on an unsigned 0 would
        // wrap to a huge index.
        if (!(in >> n) || n < 1 || n > count) return false;
        const TabItemRealtime::Rect& r = name == "signal" ? tab.signalRowRects[n - 1] : tab.signalGroups[n - 1].node;
        // A row or node without width has no place to point at.
        if (r[2] <= 0) return false;
        return xdotool({"mousemove", std::to_string(int(r[0] + r[2] / 2) + windowX),
                        std::to_string(int(r[1] + r[3] / 2) + windowY)});
    }
    if (name == "contour") {
        size_t canvas = 0;
        if (!(in >> canvas) || canvas < 1 || canvas > tab.host().canvases.size()) return false;
        const Rect4& r = tab.host().canvases[canvas - 1].contourHeaderRect;
        // Here the rectangle is two corners, so it is empty when the right edge is not beyond the
        // left, and the middle is half the sum of the edges.
        if (r[2] <= r[0]) return false;
        return xdotool({"mousemove", std::to_string(int((r[0] + r[2]) / 2) + windowX),
                        std::to_string(int((r[1] + r[3]) / 2) + windowY)});
    }
    // The table holds pointers into the tab, so the loop reads the current rectangles without
    // copying them.
    const std::pair<const char*, const TabItemRealtime::Rect*> targets[] = {
        {"start", &tab.startButtonRect},          {"record-header", &tab.recordHeaderRect},
        {"record-enable", &tab.recordEnableRect}, {"shard", &tab.shardFieldRect},
        {"spike", &tab.spikeButtonRect},          {"spike-header", &tab.spikeHeaderRect},
        {"power-header", &tab.powerHeaderRect},   {"splitter", &tab.splitterRect},
        {"run-combo", &tab.runComboRect}};
    for (const auto& [target, r] : targets) {
        if (name != target) continue;
        if ((*r)[2] <= 0 || (*r)[3] <= 0) return false;
        // Origin plus half the size plus the window's position: {20, 100, 80, 24} with the window
        // at (50, 30) gives 110, 142.
        const int x = int((*r)[0] + (*r)[2] / 2) + windowX, y = int((*r)[1] + (*r)[3] / 2) + windowY;
        return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    }
    return false;
}

// Applies the pairs from left to right. The first bad pair ends the command with false, but the
// pairs before it stay applied.
bool set(TabItemRealtime& tab, SourceState& source, const std::string& arg) {
    std::istringstream in(arg);
    std::string pair;
    // Pairs are split at blanks, so a value, including a folder, cannot contain one.
    while (in >> pair) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) return false;
        // Split at the first '=', so a value may itself contain further ones.
        const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (key == "index") {
            // Only "1" switches on; any other text switches off. The record key works the same
            // way.
            source.indexEnabled = value == "1";
        } else if (key == "record") {
            tab.recording.enabled = value == "1";
        } else if (key == "shard") {
            tab.recording.shardMb = std::stod(value);
        } else if (key == "dir") {
            tab.recording.directory = value;
        } else if (key == "power") {
            const int kind = std::stoi(value);
            // Checked before the cast, so no number outside 0 to 3 becomes an injection kind.
            if (kind < 0 || kind > 3) return false;
            tab.scriptedPower = {true, dsp::PowerInjectKind(kind), false, false};
        } else if (key == "current-harmonic" && value.find(',') != std::string::npos) {
            // stoul stops at the comma, so "5,12.5" gives order 5 and 12.5 from the text behind
            // the comma. A value without a comma fails the condition above and ends as an unknown
            // key.
            tab.powerDraft.harmonics.current[0] = {uint32_t(std::stoul(value)),
                                                   std::stod(value.substr(value.find(',') + 1)), 0.0, 0.0};
        } else if (key == "filter" && value.size() < tab.signalFilter.size()) {
            // The filter is a fixed buffer. The strict comparison leaves room for the terminator,
            // which also cuts off what remains of a longer earlier filter; a text that does not
            // fit is refused whole.
            std::copy(value.begin(), value.end(), tab.signalFilter.begin());
            tab.signalFilter[value.size()] = '\0';
        } else if (key == "points") {
            tab.spikePoints = std::stoi(value);
        } else if (key == "value") {
            tab.spikeValue = std::stod(value);
        } else if (key == "pick" && value.size() >= 2 && (value[0] == 'A' || value[0] == 'D')) {
            const TabItemRealtime::SpikePick pick{value[0] == 'A', uint32_t(std::stoul(value.substr(1)))};
            // A signal already picked is left alone and still counts as success, so repeating
            // pick=A3 keeps one entry.
            if (std::find(tab.spikePicks.begin(), tab.spikePicks.end(), pick) == tab.spikePicks.end())
                tab.spikePicks.push_back(pick);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool runRealtimeVerb(TabItemRealtime& tab, SourceState& source, dsp::AcquisitionEngine& engine,
                     const std::string& verb, const std::string& arg, int windowX, int windowY, bool& known) {
    // Set first, so each return below that handles a verb reports it as known even when the
    // command fails. Only falling through to the end clears it, which lets the caller tell
    // "failed" from "not one of these".
    known = true;
    if (verb == "dump-realtime") {
        std::ofstream out(arg, std::ios::binary);
        out << dump(tab, source);
        return bool(out);
    }
    if (verb == "realtime-point") return point(tab, arg, windowX, windowY);
    if (verb == "realtime-set") return set(tab, source, arg);
    if (verb == "realtime-open") {
        std::string error;
        if (source.openFile(engine, arg, {}, {}, error)) return true;
        // The reason goes to stderr because the result carries only success or failure.
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    known = false;
    return false;
}

}  // namespace gui
