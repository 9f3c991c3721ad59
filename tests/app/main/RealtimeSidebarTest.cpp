// Sidebar paths of the realtime tab in the real program: the signal list with its power-group
// nodes and its two sentences for an empty list, the run combo of a recording in two runs, and the
// spike picks a smaller configuration leaves behind.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/main/ProgramFixture.h"
#include "tests/support/RecordedShards.h"

namespace {

using namespace programtest;
using nlohmann::json;

const std::string kDevice =
    "tab hardware\nhw-set analog-count 16\nhw-set digital-bits 8\nhw-set warmup-frames 0\nframes 3\nhw-apply\n"
    "frames 20\n";

struct GroupRows {
    int drawn, matched;
};

std::vector<GroupRows> groupsOf(const json& dump) {
    std::vector<GroupRows> out;
    for (const json& g : dump["power_groups"]) out.push_back({g["drawn"], g["matched"]});
    return out;
}

TEST_F(Program, TheSignalListGroupsPowerOutputsUnderTheirNodesAndSaysWhyItIsEmpty) {
    ASSERT_EQ(run("tab display\nframes 5\ndump-realtime " + file("none.json") + "\n" + kDevice +
                  // Two power groups from the source-configuration tab.
                  "tab source\nframes 3\nsrc-press src_add_pa\nframes 3\nsrc-press src_add_pa\nframes 3\n"
                  "src-press src_apply\nframes 30\ntab display\nrealtime-set filter=PA\nframes 5\nscreenshot " +
                  file("groups.png") + "\ndump-realtime " + file("groups.json") +
                  "\nrealtime-point group 2\nxdo click 1\nframes 5\ndump-realtime " + file("collapsed.json") +
                  "\nrealtime-set filter=PA2\nframes 5\nscreenshot " + file("hidden.png") + "\ndump-realtime " +
                  file("hidden.json") + "\nrealtime-set filter=zzz\nframes 5\ndump-realtime " + file("nomatch.json") +
                  "\nclose\n"),
              0);
    const json none = readJson(file("none.json"));
    EXPECT_TRUE(none["signal_rows"].empty());
    EXPECT_EQ(none["signal_note"], "没有可绑的信号：先应用一份配置。");

    // Each group's twelve outputs under its own node, with the analysis latency beside it.
    const json groups = readJson(file("groups.json"));
    ASSERT_EQ(groups["power_groups"].size(), 2u);
    for (const json& g : groups["power_groups"]) {
        EXPECT_EQ(g["drawn"], 12);
        EXPECT_GT(g["latency_ms"].get<double>(), 0.0);
    }
    const std::vector<std::string> rows = groups["signal_rows"];
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0], "  PA f");
    EXPECT_EQ(rows[12], "  PA2 f");
    EXPECT_LT(groups["power_groups"][0]["node"][1].get<double>(), groups["power_groups"][1]["node"][1].get<double>());
    EXPECT_EQ(groups["signal_note"], "");

    // A closed node keeps its matches without drawing them: no sentence says the list is empty.
    const std::vector<GroupRows> collapsed = groupsOf(readJson(file("collapsed.json")));
    EXPECT_EQ(collapsed[0].drawn, 12);
    EXPECT_EQ(collapsed[1].drawn, 0);
    EXPECT_EQ(collapsed[1].matched, 12);
    const json hidden = readJson(file("hidden.json"));
    EXPECT_TRUE(hidden["signal_rows"].empty());
    EXPECT_EQ(groupsOf(hidden)[1].matched, 12);
    EXPECT_EQ(hidden["signal_note"], "");
    EXPECT_EQ(readJson(file("nomatch.json"))["signal_note"], "过滤后没有匹配的信号。");
}

// The run combo opens its list and switches to the run chosen there, with every canvas back at its
// start; while a canvas is frozen it is greyed, says why and opens nothing.
TEST_F(Program, TheRunComboSwitchesRunsAndHoldsStillWhileACanvasIsFrozen) {
    const std::string dir = kvtest::recordShards(file("rec"), 600);
    fs::remove(dir + "/wave_002.dat");  // a hole: shards 0-1 and 3-4 are two runs
    fs::remove(dir + "/wave_002.json");
    // The second entry of the open list lies a row and a half below the combo's middle.
    const std::string secondEntry = "realtime-point run-combo\nxdo click 1\nframes 5\nscreenshot " + file("open.png") +
                                    "\nxdo mousemove_relative -- 0 40\nxdo click 1\nframes 10\n";
    ASSERT_EQ(
        run("tab display\nrealtime-open " + dir + "\nframes 10\nfreeze 1\nframes 5\nscreenshot " + file("frozen.png") +
            "\ndump-realtime " + file("frozen.json") + "\n" + secondEntry + "dump-realtime " + file("held.json") +
            "\nfreeze 1\nframes 5\n" + secondEntry + "dump-realtime " + file("switched.json") + "\ndump-canvases " +
            file("canvases.json") + "\ndump-log " + file("log.txt") + "\nclose\n"),
        0);
    fs::remove_all("/tmp/i38v/keep");
    const json frozen = readJson(file("frozen.json"));
    EXPECT_EQ(frozen["playback"]["runs"], 2);
    EXPECT_GT(frozen["run_combo"][2].get<double>(), 200.0) << "the combo is drawn";
    EXPECT_EQ(readJson(file("held.json"))["playback"]["current_run"], 0) << "a frozen canvas holds the run";
    const json switched = readJson(file("switched.json"));
    EXPECT_EQ(switched["playback"]["current_run"], 1);
    EXPECT_EQ(switched["playback"]["error"], "");
    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("[INFO] 切到第 2 段（共 2 段）"), std::string::npos) << log;
    EXPECT_EQ(log.find("换段失败"), std::string::npos) << log;
    const json canvases = readJson(file("canvases.json"));
    for (const json& c : canvases["canvases"])
        EXPECT_LE(c["view_pos"].get<double>(), 0.5 + 1e-9) << "back at the start of the new run";
}

// Picks of channels and bits a smaller configuration no longer has are dropped on its next frame;
// the preview counts what is left.
TEST_F(Program, ASmallerConfigurationDropsTheSpikePicksBeyondIt) {
    ASSERT_EQ(run("tab hardware\nhw-set analog-count 16\nhw-set digital-bits 16\nframes 3\nhw-apply\nframes 20\n"
                  "tab display\nframes 5\nrealtime-point spike-header\nxdo click 1\nframes 5\n"
                  "realtime-set pick=A0 pick=A15 pick=D12 pick=D3\nframes 3\ndump-realtime " +
                  file("wide.json") +
                  "\ntab hardware\nhw-set analog-count 4\nhw-set digital-bits 8\nframes 3\nhw-apply\nframes 20\n"
                  "tab display\nframes 5\nscreenshot " +
                  file("narrow.png") + "\ndump-realtime " + file("narrow.json") + "\nclose\n"),
              0);
    const json wide = readJson(file("wide.json"))["spike"];
    EXPECT_EQ(wide["picks"], (std::vector<std::string>{"A0", "A15", "D12", "D3"}));
    EXPECT_EQ(wide["preview"], "已选 4 路");
    const json narrow = readJson(file("narrow.json"))["spike"];
    EXPECT_EQ(narrow["picks"], (std::vector<std::string>{"A0", "D3"}));
    EXPECT_EQ(narrow["preview"], "已选 2 路");
}

}  // namespace
