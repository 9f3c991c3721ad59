// What the page shows around an apply, as a user makes one: bindings to power outputs when the
// source changes from a TCP peer with 7 channels to the virtual three-phase signal's 6, the names
// a plot gives its traces after a rename, and a stopped plot after the store was replaced.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Theme.h"
#include "tests/app/main/ProgramFixture.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace programtest;
using nlohmann::json;

json panelOf(const std::string& path, int canvas, int panel) {
    return readJson(path)["canvases"][canvas - 1]["panels"][panel - 1];
}

std::vector<int> measureChannels(const json& panel) {
    std::vector<int> out;
    for (const json& row : panel["measure"]["rows"]) out.push_back(row["channel"]);
    return out;
}

std::vector<std::string> traceNames(const json& panel) {
    std::vector<std::string> out;
    for (const json& trace : panel["traces"]) out.push_back(trace["name"]);
    return out;
}

// The lines of a file that hold `text`, of a "dump-texts" file those of windows whose path holds
// `window`.
size_t linesWith(const std::string& path, const std::string& text, const std::string& window = "") {
    size_t n = 0;
    for (const std::string& line : lines(path))
        n += line.find(text) != std::string::npos && line.substr(0, line.find('\t')).find(window) != std::string::npos;
    return n;
}

TEST_F(Program, BindingsToPowerOutputsFollowThemFromTcpToTheThreePhaseSignalAndPlotsTakeNewNames) {
    kvtest::LoopbackServer peer;  // connected to, never read: the bindings need no frames
    ASSERT_NE(peer.port(), 0);
    const std::string bindings =
        "bind 1 1 A7\nbind 1 1 A9\nbind 1 1 A11\nbind 1 1 A6\nbind 1 1 A0\n"
        "bind 1 2 A0\nbind 1 2 A7\nbind 1 2 A9\nbind 1 2 A6\n";
    const std::string script =
        "tab hardware\nhw-set kind 4\nhw-set host 127.0.0.1\nhw-set port " + std::to_string(peer.port()) +
        "\nhw-set analog-count 7\nhw-set warmup-frames 0\nframes 3\nhw-apply\nframes 10\n"
        "tab source\nframes 3\nsrc-press src_add_pa\nframes 3\nsrc-press src_apply\nframes 20\n"
        "tab display\npage-seeded\ncanvas-add\npanel-add 1 measure\npanel-add 1 plot\nframes 3\n" +
        bindings + "frames 5\ndump-canvases " + file("tcp.json") +
        // The virtual device's three-phase signal: six channels.
        "\ntab hardware\nhw-set kind 0\nhw-set signal-class 1\nframes 3\nhw-apply\nframes 10\ntab display\nframes "
        "10\ndump-canvases " +
        file("three-phase.json") + "\ndump-texts " + file("three-phase.txt") + "\nscreenshot " +
        file("three-phase.png") +
        // Ua renamed VA, applied with the same counts; then started.
        "\ntab hardware\nhw-set analog-name 0 VA\nframes 3\nhw-apply\nframes 10\ntab display\nmouse 5 5\nframes "
        "10\ndump-canvases " +
        file("renamed.json") + "\ndump-texts " + file("renamed.txt") + "\nscreenshot " + file("renamed.png") +
        "\nrealtime-point start\nxdo click 1\nframes 5\nmouse 640 700\nframes 30\ndump-texts " + file("started.txt") +
        "\nscreenshot " + file("started.png") + "\nrealtime-point start\nxdo click 1\nframes 3\ndump-log " +
        file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    // Under TCP: CH8 and on are the group's outputs, f, theta, P_total, P1+, Q1+ ...
    const json tcp = panelOf(file("tcp.json"), 1, 1);
    ASSERT_EQ(measureChannels(tcp), (std::vector<int>{7, 9, 11, 6, 0})) << tcp.dump();
    EXPECT_EQ(traceNames(panelOf(file("tcp.json"), 1, 2)),
              (std::vector<std::string>{"CH1 Channel_0", "PA f", "PA P_total", "CH7 Channel_6"}));

    // Six channels: f, P_total and Q1+ move down by one, CH7 is gone from both panels.
    EXPECT_EQ(measureChannels(panelOf(file("three-phase.json"), 1, 1)), (std::vector<int>{6, 8, 10, 0}));
    const json plot = panelOf(file("three-phase.json"), 1, 2);
    EXPECT_EQ(traceNames(plot), (std::vector<std::string>{"CH1 Ua", "PA f", "PA P_total"}));
    EXPECT_EQ(linesWith(file("log.txt"), "[WARN] 配置换了，2 条绑定越界或指向信息通道被剔掉"), 1u)
        << text(file("log.txt"));
    EXPECT_EQ(linesWith(file("three-phase.txt"), "PA Q1+", "##measure_"), 1u) << "the measure table's row";
    EXPECT_EQ(linesWith(file("three-phase.txt"), "PA S1+", "##measure_"), 0u) << "Q1+ did not move onto S1+";

    // Renamed with the same counts: the legend and the trace combo say so, also after Start.
    EXPECT_EQ(traceNames(panelOf(file("renamed.json"), 1, 2)),
              (std::vector<std::string>{"CH1 VA", "PA f", "PA P_total"}));
    for (const char* shot : {"renamed.txt", "started.txt"}) {
        EXPECT_EQ(linesWith(file(shot), "CH1 Ua"), 0u) << shot;
        EXPECT_EQ(linesWith(file(shot), "CH1 VA", "##measure_"), 1u) << shot;
        EXPECT_GE(linesWith(file(shot), "CH1 VA", "##stack_"), 3u) << shot << ": the legend and the trace combo too";
    }
}

// Pixels drawn in one of the theme's trace colours inside a plot area, left of the legend.
size_t tracePixels(const Screenshot& shot, const json& rect) {
    const int x0 = int(rect[0].get<float>()), y0 = int(rect[1].get<float>());
    const int x1 = int(rect[2].get<float>()), y1 = int(rect[3].get<float>());
    size_t n = 0;
    for (int y = y0 + 2; y < y1 - 2; ++y)
        for (int x = x0 + 2; x < x0 + (x1 - x0) * 3 / 4; ++x)
            for (const ImVec4& c : gui::kNeon.palette)
                if (near(shot.at(x, y), bytes(c.x, c.y, c.z))) {
                    ++n;
                    break;
                }
    return n;
}

TEST_F(Program, AfterAnApplyAStoppedPlotShowsTheNewStoreAndAFrozenOneSaysItsSnapshotIsOlder) {
    // Canvas 1 stops following when the source stops; canvas 2 is frozen while acquiring and keeps
    // its snapshot.
    const std::string script =
        "tab hardware\nhw-set warmup-frames 0\nframes 3\nhw-apply\nframes 10\ntab display\npage-seeded\n"
        "canvas-add\ncanvas-add\ndeck 1\npanel-add 1 plot\npanel-add 1 measure\npanel-add 2 plot\n"
        "bind 1 1 A0\nbind 1 2 A0\nbind 2 1 A0\nframes 3\nrealtime-point start\nxdo click 1\nframes 5\nmouse 640 700\n"
        "frames 40\nfreeze 2\nframes 5\nrealtime-point start\nxdo click 1\nframes 5\nmouse 640 700\nframes "
        "10\ndump-canvases " +
        file("stopped.json") + "\nscreenshot " + file("stopped.png") +
        "\ntab hardware\nhw-set analog-name 0 VA\nframes 3\nhw-apply\nframes 10\ntab display\nframes 10\n"
        // The measure table counts again at its next refresh, at most a second after the apply.
        "idle 1100\nframes 3\n"
        "dump-canvases " +
        file("applied.json") + "\ndump-texts " + file("applied.txt") + "\nscreenshot " + file("applied.png") +
        "\nclose\n";
    ASSERT_EQ(run(script), 0);

    const json stopped = panelOf(file("stopped.json"), 1, 1)["plot"];
    ASSERT_FALSE(stopped["following"]);
    EXPECT_GT(tracePixels(Screenshot(file("stopped.png")), stopped["plot_rect"]), 1000u);
    const json frozen = panelOf(file("stopped.json"), 2, 1)["plot"];
    ASSERT_TRUE(frozen["snapshot_taken"]);
    EXPECT_FALSE(frozen["snapshot_outlived_store"]);

    // The new store holds nothing yet: so does the plot, as the measure table beside it.
    const json applied = panelOf(file("applied.json"), 1, 1)["plot"];
    EXPECT_EQ(applied["visible"], stopped["visible"]) << "the view stays where it was";
    EXPECT_EQ(applied["points_plotted"], 0);
    EXPECT_EQ(tracePixels(Screenshot(file("applied.png")), applied["plot_rect"]), 0u);
    EXPECT_FALSE(panelOf(file("applied.json"), 1, 2)["measure"]["rows"][0]["valid"]);
    // The frozen snapshot stays, and says it is of the data before the apply.
    const json kept = panelOf(file("applied.json"), 2, 1)["plot"];
    EXPECT_TRUE(kept["snapshot_taken"]);
    EXPECT_TRUE(kept["snapshot_outlived_store"]);
    EXPECT_GT(kept["points_plotted"].get<int>(), 0);
    EXPECT_EQ(linesWith(file("applied.txt"), "快照：应用配置之前的数据"), 1u);
}

}  // namespace
