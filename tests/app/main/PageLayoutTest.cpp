// The realtime page laid out at 1280 x 720 as a user fills it: three canvases with every panel kind over
// 16 analog and 8 digital channels, in both languages; folded panels; the operation log's splitter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

const char* kSixteenChannels =
    "hw-set analog-count 16\nhw-set digital-bits 8\nhw-set warmup-frames 0\nhw-apply\nframes 5\n"
    "tab display\nframes 3\n";

std::vector<float> windowOf(const json& dump, size_t canvas) { return dump["canvases"][canvas]["window"]; }

// Colours inside a screen rectangle (x0, y0, x1, y1).
size_t coloursIn(const Screenshot& shot, const json& rect) {
    std::set<Rgb> seen;
    for (int y = int(rect[1].get<float>()) + 1; y < int(rect[3].get<float>()) - 1; ++y)
        for (int x = int(rect[0].get<float>()) + 1; x < int(rect[2].get<float>()) - 1; ++x) seen.insert(shot.at(x, y));
    return seen.size();
}

TEST_F(Program, EveryPanelKindKeepsAUsableBodyOnAFullPageInBothLanguages) {
    const std::string script =
        std::string(kSixteenChannels) +
        "canvas-add\ncanvas-add\npanel-add 1 meter_row\npanel-add 2 spectro\npanel-add 2 histogram\n"
        "panel-add 3 trend\npanel-add 3 xy\npanel-add 3 measure\npanel-add 3 data_terminal\nframes 3\ndump-canvases " +
        file("quiet.json") +
        "\nbind 1 1 D0\nbind 2 1 A0\nbind 2 2 A1\nbind 3 1 A2\nbind 3 2 A4\nbind 3 2 A5\nbind 3 3 A3\nframes 2\n"
        "dump-canvases " +
        file("noticed.json") + "\nrealtime-point start\nxdo click 1\nframes 60\nscreenshot " + file("zh.png") +
        "\ndump-canvases " + file("zh.json") + "\nspectro-dump 2 1 " + file("spectro-zh.json") +
        "\nlanguage 1\nframes 10\nscreenshot " + file("en.png") + "\ndump-canvases " + file("en.json") +
        "\nspectro-dump 2 1 " + file("spectro-en.json") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    // The notice of the drops sits in the strip's row: no canvas moved when it appeared.
    const json quiet = readJson(file("quiet.json")), noticed = readJson(file("noticed.json"));
    EXPECT_EQ(quiet["notice"], "");
    EXPECT_NE(noticed["notice"], "");
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(windowOf(noticed, c), windowOf(quiet, c)) << "canvas " << c + 1;

    for (const char* language : {"zh", "en"}) {
        const json page = readJson(file(std::string(language) + ".json"));
        ASSERT_EQ(page["canvases"].size(), 3u) << language;
        // Two canvases side by side and the third below them across the whole width: no empty quarter.
        const std::vector<float> a = windowOf(page, 0), b = windowOf(page, 1), c = windowOf(page, 2);
        EXPECT_EQ(a[1], b[1]) << language;
        EXPECT_EQ(c[0], a[0]) << language;
        EXPECT_EQ(c[2], b[2]) << language;
        EXPECT_GT(c[1], a[3]) << language;

        for (const json& canvas : page["canvases"])
            for (const json& panel : canvas["panels"]) {
                const std::string name = std::string(language) + " " + panel["title"].get<std::string>();
                EXPECT_GT(panel["min_body"].get<float>(), 0.0f) << name << ": the kind measured its toolbar";
                EXPECT_GE(panel["bottom"].get<float>() - panel["top"].get<float>(), panel["min_body"].get<float>())
                    << name;
                if (panel["kind"] == "plot") {
                    EXPECT_GE(panel["plot"]["plot_height"].get<float>(), 119.0f) << name;
                    EXPECT_FALSE(panel["digital_rows"].empty()) << name;
                }
            }
        // The third canvas holds more than it can show: its panels scroll.
        const json& third = page["canvases"][2];
        EXPECT_GT(third["stack"][1].get<float>(), third["stack"][0].get<float>()) << language;

        // A new spectrogram at the virtual device's 1000 Hz plans within 500 Hz and draws columns.
        const json spectro = readJson(file(std::string("spectro-") + language + ".json"));
        EXPECT_EQ(spectro["plan_error"], "") << language;
        EXPECT_EQ(spectro["max_freq_hz"], 500.0) << language;
        EXPECT_TRUE(spectro["texture_drawn"]) << language;
        EXPECT_GT(spectro["columns"].get<int>() - spectro["missing"].get<int>(), 0) << language;
        EXPECT_GE(spectro["plot_height"].get<float>(), 119.0f) << language;

        // The plot of the first canvas shows its traces, not an empty frame.
        const Screenshot shot(file(std::string(language) + ".png"));
        EXPECT_GT(coloursIn(shot, page["canvases"][0]["panels"][0]["plot"]["plot_rect"]), 8u) << language;
    }
}

TEST_F(Program, FoldedPanelsKeepTheirHeadersInsideTheCanvas) {
    std::string script = "tab display\nacquire apply\nframes 5\n";
    for (int i = 0; i < 4; ++i) script += "panel-add 1 meter_row\n";
    script += "frames 3\n";
    for (int panel = 2; panel <= 4; ++panel)
        script += "point panel 1 " + std::to_string(panel) + " collapse\nxdo click 1\nframes 3\n";
    ASSERT_EQ(run(script + "mouse 1200 700\nframes 3\nscreenshot " + file("folded.png") + "\ndump-canvases " +
                  file("folded.json") + "\nclose\n"),
              0);
    const json canvas = readJson(file("folded.json"))["canvases"][0];
    const std::vector<json> panels = canvas["panels"];
    ASSERT_EQ(panels.size(), 5u);
    const float bottom = canvas["window"][3];
    for (size_t i = 0; i < panels.size(); ++i) {
        EXPECT_EQ(panels[i]["collapsed"].get<bool>(), i >= 1 && i <= 3) << i;
        EXPECT_LE(panels[i]["bottom"].get<float>(), bottom) << "panel " << i + 1 << " ends below the canvas";
    }
    // The plot and the open meter row share what the folded headers leave, without scrolling.
    EXPECT_LE(canvas["stack"][1].get<float>(), canvas["stack"][0].get<float>());
    EXPECT_GE(panels[0]["plot"]["plot_height"].get<float>(), 119.0f);
    EXPECT_GE(panels[4]["bottom"].get<float>() - panels[4]["top"].get<float>(), panels[4]["min_body"].get<float>());
}

// Where the controls below the status lines stood in one dump.
json controlsOf(const std::string& canvases, const std::string& realtime) {
    const json page = readJson(canvases);
    json windows = json::array();
    for (const json& c : page["canvases"]) windows.push_back(c["window"]);
    return {{"add_canvas", page["add_canvas_button"]},
            {"deck_combo", page["deck_combo"]},
            {"canvases", windows},
            {"start", readJson(realtime)["start_button"]}};
}

TEST_F(Program, NoControlMovesWhenTheWarmUpLineComesAndGoesOrTheStatusLineChanges) {
    for (const char* size : {"1280 720", "1600 900"}) {
        // A warm-up of 3 s: shown while stopped and after Start, gone once frames arrive.
        // The first run leaves English in imgui.ini.
        std::string script =
            "language 0\nhw-set warmup-frames 3000\nhw-apply\nframes 5\ntab display\ncanvas-add\ndeck 5 1\n";
        if (std::string(size) != "1280 720")
            script += "xdo search --sync --name Korvessan windowsize %1 " + std::string(size) + "\n";
        script += "frames 20\n";
        const auto dumps = [&](const std::string& name) {
            return "dump-canvases " + file(name + ".json") + "\ndump-realtime " + file(name + "-rt.json") +
                   "\ndump-texts " + file(name + ".txt") + "\n";
        };
        const auto press = std::string("realtime-point start\nxdo click 1\n");
        script += dumps("zh-stopped") + press + "frames 10\n" + dumps("zh-warm") + "idle 3500\nframes 5\n" +
                  dumps("zh-running") + press + "frames 10\n" + dumps("zh-stopped-again") + "language 1\nframes 10\n" +
                  dumps("en-stopped") + press + "frames 10\n" + dumps("en-running") + "screenshot " +
                  file("en-running.png") + "\n" + press + "frames 10\n" + dumps("en-stopped-again") + "close\n";
        ASSERT_EQ(run(script), 0) << size;

        EXPECT_NE(text(file("zh-stopped.txt")).find("启动预热"), std::string::npos) << size;
        EXPECT_EQ(text(file("zh-running.txt")).find("启动预热"), std::string::npos) << size;
        for (const char* language : {"zh", "en"}) {
            const std::string l(language);
            const json stopped = controlsOf(file(l + "-stopped.json"), file(l + "-stopped-rt.json"));
            EXPECT_EQ(stopped["canvases"].size(), 2u);
            for (const char* state : {"-warm", "-running", "-stopped-again"}) {
                if (l == "en" && std::string(state) == "-warm") continue;
                EXPECT_EQ(controlsOf(file(l + state + ".json"), file(l + state + "-rt.json")), stopped)
                    << size << " " << l << state;
            }
        }
    }
}

// A plot beside a meter row at 1280 x 720: the row takes what its cells need, the plot the rest.
TEST_F(Program, AMeterRowTakesWhatItsCellsNeedAndThePlotKeepsItsDataArea) {
    ASSERT_EQ(run("hw-set warmup-frames 0\nhw-apply\nframes 5\ntab display\nframes 3\npanel-add 1 meter_row\nframes 3\n"
                  "realtime-point start\nxdo click 1\nframes 30\nscreenshot " +
                  file("meter.png") + "\ndump-canvases " + file("meter.json") + "\nclose\n"),
              0);
    const json panels = readJson(file("meter.json"))["canvases"][0]["panels"];
    ASSERT_EQ(panels.size(), 2u);
    const json& plot = panels[0]["plot"];
    const float area = plot["plot_rect"][3].get<float>() - plot["plot_rect"][1].get<float>();
    EXPECT_GE(area, 119.0f) << "the data area, axes' labels apart";
    const json& meter = panels[1];
    EXPECT_GT(meter["max_body"].get<float>(), meter["min_body"].get<float>());
    // The splitter, the header row and what the cells need, no more (it took 216 px of 412 before).
    EXPECT_LE(meter["bottom"].get<float>() - meter["top"].get<float>(), meter["max_body"].get<float>() + 40);
    // The plot got the rest: more data area than the meter row's cells take.
    EXPECT_GT(area, meter["meter"]["cells"][0]["rect"][3].get<float>());
}

TEST_F(Program, TheLogSplitterMovesWhileTheLogIsOpen) {
    const std::string drag = "log-splitter-point\nxdo mousedown 1\nframes 2\nxdo mousemove_relative -- 0 ";
    ASSERT_EQ(run("tab display\nacquire apply\nframes 5\nexpand-log\nframes 5\ndump-realtime " + file("open.json") +
                  "\n" + drag + "-80\nframes 2\nxdo mouseup 1\nframes 3\ndump-realtime " + file("up.json") + "\n" +
                  drag + "40\nframes 2\nxdo mouseup 1\nframes 3\nscreenshot " + file("down.png") + "\ndump-realtime " +
                  file("down.json") + "\nclose\n"),
              0);
    // The sidebar's splitter runs the height of the page above the log.
    const auto pageHeight = [&](const char* name) { return readJson(file(name))["splitter"][3].get<double>(); };
    EXPECT_NEAR(pageHeight("up.json"), pageHeight("open.json") - 80, 2);
    EXPECT_NEAR(pageHeight("down.json"), pageHeight("up.json") + 40, 2);
}

}  // namespace
