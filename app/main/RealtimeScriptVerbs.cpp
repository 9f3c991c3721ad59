#include "app/main/RealtimeScriptVerbs.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/main/CanvasScriptVerbs.h"

namespace gui {

namespace {

nlohmann::json rect(const TabItemRealtime::Rect& r) { return {r[0], r[1], r[2], r[3]}; }

std::string dump(const TabItemRealtime& tab) {
    nlohmann::json groups = nlohmann::json::array();
    for (const TabItemRealtime::PowerGroupRows& g : tab.signalGroups)
        groups.push_back({{"drawn", g.drawn}, {"matched", g.matched}, {"node", rect(g.node)}, {"latency_ms", g.latencyMs}});
    nlohmann::json picks = nlohmann::json::array();
    for (const TabItemRealtime::SpikePick& p : tab.spikePicks) picks.push_back((p.analog ? "A" : "D") + std::to_string(p.channel));
    const nlohmann::json state = {
        {"sidebar_width", tab.sidebarWidth},
        {"splitter", rect(tab.splitterRect)},
        {"start_button", rect(tab.startButtonRect)},
        {"record_header", rect(tab.recordHeaderRect)},
        {"record_enable", rect(tab.recordEnableRect)},
        {"shard_field", rect(tab.shardFieldRect)},
        {"spike_button", rect(tab.spikeButtonRect)},
        {"editable", tab.structureEditable()},
        {"injection_shown", tab.injectionShown},
        {"recording", {{"enabled", tab.recording.enabled}, {"directory", tab.recording.directory},
                       {"shard_mb", tab.recording.shardMb}}},
        {"spike", {{"picks", picks}, {"points", tab.spikePoints}, {"status", tab.spikeStatus},
                   {"error", tab.spikeStatusError}}},
        {"power_groups", groups},
    };
    return state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool point(const TabItemRealtime& tab, const std::string& name, int windowX, int windowY) {
    const std::pair<const char*, const TabItemRealtime::Rect*> targets[] = {
        {"start", &tab.startButtonRect},       {"record-header", &tab.recordHeaderRect},
        {"record-enable", &tab.recordEnableRect}, {"shard", &tab.shardFieldRect},
        {"spike", &tab.spikeButtonRect},       {"splitter", &tab.splitterRect}};
    for (const auto& [target, r] : targets) {
        if (name != target) continue;
        if ((*r)[2] <= 0 || (*r)[3] <= 0) return false;
        const int x = int((*r)[0] + (*r)[2] / 2) + windowX, y = int((*r)[1] + (*r)[3] / 2) + windowY;
        return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    }
    return false;
}

bool set(TabItemRealtime& tab, const std::string& arg) {
    std::istringstream in(arg);
    std::string pair;
    while (in >> pair) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (key == "record") {
            tab.recording.enabled = value == "1";
        } else if (key == "shard") {
            tab.recording.shardMb = std::stod(value);
        } else if (key == "dir") {
            tab.recording.directory = value;
        } else if (key == "points") {
            tab.spikePoints = std::stoi(value);
        } else if (key == "value") {
            tab.spikeValue = std::stod(value);
        } else if (key == "pick" && value.size() >= 2 && (value[0] == 'A' || value[0] == 'D')) {
            const TabItemRealtime::SpikePick pick{value[0] == 'A', uint32_t(std::stoul(value.substr(1)))};
            if (std::find(tab.spikePicks.begin(), tab.spikePicks.end(), pick) == tab.spikePicks.end())
                tab.spikePicks.push_back(pick);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool runRealtimeVerb(TabItemRealtime& tab, const std::string& verb, const std::string& arg, int windowX, int windowY,
                     bool& known) {
    known = true;
    if (verb == "dump-realtime") {
        std::ofstream out(arg, std::ios::binary);
        out << dump(tab);
        return bool(out);
    }
    if (verb == "realtime-point") return point(tab, arg, windowX, windowY);
    if (verb == "realtime-set") return set(tab, arg);
    known = false;
    return false;
}

}  // namespace gui
