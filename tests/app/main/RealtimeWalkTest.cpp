// The realtime page walked as a user walks it: the virtual device with 16 analog and 8 digital
// channels, one panel of each kind bound by dragging rows of the signal list, a frozen and then a
// stopped plot panned and zoomed, five seconds recorded, and the recording played back with two
// canvases at different places, one of them crowded out of memory, and a spectrogram added.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/Theme.h"
#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

// Corners of a rectangle in screen pixels, inclusive-exclusive.
struct Box {
    int x0, y0, x1, y1;
};

Box cornersOf(const json& r) {
    return {int(r[0].get<float>()), int(r[1].get<float>()), int(r[2].get<float>()), int(r[3].get<float>())};
}
Box sizedOf(const json& r) {  // x, y, width, height
    const int x = int(r[0].get<float>()), y = int(r[1].get<float>());
    return {x, y, x + int(r[2].get<float>()), y + int(r[3].get<float>())};
}

// Inside a square of one colour, as a legend's swatch is and a line is not.
bool inSwatch(const Screenshot& shot, int x, int y) {
    const Rgb c = shot.at(x, y);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (!(shot.at(x + dx, y + dy) == c)) return false;
    return true;
}

// Pixels drawn in one of the theme's trace colours, left of where the legend's swatches sit when it
// stands in one column, and away from the swatches of a legend folded across the top.
size_t tracePixels(const Screenshot& shot, const Box& b) {
    const auto trace = [&](int x, int y) {
        for (const ImVec4& c : gui::kNeon.palette)
            if (near(shot.at(x, y), bytes(c.x, c.y, c.z))) return true;
        return false;
    };
    const int x1 = b.x0 + (b.x1 - b.x0) * 3 / 4;
    std::vector<std::pair<int, int>> swatches;
    for (int y = b.y0 + 2; y < b.y1 - 2; ++y)
        for (int x = b.x0 + 2; x < x1; ++x)
            if (trace(x, y) && inSwatch(shot, x, y)) swatches.push_back({x, y});
    const auto nearSwatch = [&](int x, int y) {
        for (const auto& [sx, sy] : swatches)
            if (std::abs(sx - x) <= 4 && std::abs(sy - y) <= 4) return true;
        return false;
    };
    size_t n = 0;
    for (int y = b.y0 + 2; y < b.y1 - 2; ++y)
        for (int x = b.x0 + 2; x < x1; ++x) n += trace(x, y) && !nearSwatch(x, y);
    return n;
}

// The most frequent colour of a box.
Rgb dominantIn(const Screenshot& shot, const Box& b) {
    std::map<Rgb, size_t> counts;
    for (int y = b.y0 + 2; y < b.y1 - 2; ++y)
        for (int x = b.x0 + 2; x < b.x1 - 2; ++x) ++counts[shot.at(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& l, const auto& r) { return l.second < r.second; })
        ->first;
}

// The share of a box's pixels not in colour c.
double shareNot(const Screenshot& shot, const Box& b, const Rgb& c) {
    size_t n = 0, all = 0;
    for (int y = b.y0 + 2; y < b.y1 - 2; ++y)
        for (int x = b.x0 + 2; x < b.x1 - 2; ++x, ++all) n += !near(shot.at(x, y), c);
    return all ? double(n) / double(all) : 0.0;
}

// Pixels that differ between two screenshots inside a box.
size_t changed(const Screenshot& a, const Screenshot& b, const Box& box) {
    size_t n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) n += !(a.at(x, y) == b.at(x, y));
    return n;
}

// A left or right drag across the plot of canvas 1.
std::string plotDrag(int button, int dx, int dy, int fromX = 0, int fromY = 0) {
    const std::string b = std::to_string(button);
    return "point panel 1 1 plot\nxdo mousemove_relative -- " + std::to_string(fromX) + " " + std::to_string(fromY) +
           "\nxdo mousedown " + b + "\nframes 3\nxdo mousemove_relative -- " + std::to_string(dx) + " " +
           std::to_string(dy) + "\nframes 3\nxdo mouseup " + b + "\nframes 5\n";
}

const std::string kDevice = "tab hardware\nhw-set analog-count 16\nhw-set digital-bits 8\nhw-set warmup-frames 0\n";

json canvasOf(const std::string& path, int number) { return readJson(path)["canvases"][number - 1]; }
json plotOf(const std::string& path, int canvas) { return canvasOf(path, canvas)["panels"][0]["plot"]; }
double spanOf(const json& plot) { return plot["visible"][1].get<double>() - plot["visible"][0].get<double>(); }
double centreOf(const json& range) { return (range[0].get<double>() + range[1].get<double>()) / 2; }

TEST_F(Program, TheRealtimePageWorksAlongTheWholePathAUserTakes) {
    // Live: one panel of each kind on four canvases behind tabs, bound from the signal list.
    std::string live = kDevice +
                       "frames 3\nhw-point apply\nxdo click 1\nframes 20\ntab display\nframes 5\n"
                       "canvas-add\ncanvas-add\ncanvas-add\ndeck 5 1\n"
                       "panel-add 1 spectro\npanel-add 2 plot\npanel-add 2 trend\npanel-add 3 histogram\n"
                       "panel-add 3 xy\npanel-add 4 meter_row\npanel-add 4 measure\n"
                       "panel-add 4 data_terminal\nframes 5\n";
    live += signalDrag(4, "panel 1 1 body") + signalDrag(5, "panel 1 2 body");
    live += "deck 5 2\nframes 3\n" + signalDrag(1, "panel 2 1 body") + signalDrag(1, "panel 2 2 body");
    live += "deck 5 3\nframes 3\n" + signalDrag(2, "panel 3 1 body") + signalDrag(1, "panel 3 2 body") +
            signalDrag(2, "panel 3 2 body");
    live += "deck 5 4\nframes 3\n" + signalDrag(3, "panel 4 1 cell 1") + signalDrag(3, "panel 4 2 body");
    live += "deck 5 1\nframes 3\nmouse 640 690\nrealtime-point start\nxdo click 1\nframes 60\n";
    for (int n = 2; n <= 4; ++n)  // the analysis panels refresh twice a second
        live += "deck 5 " + std::to_string(n) + "\nidle 700\nscreenshot " + file("live" + std::to_string(n) + ".png") +
                "\ndump-canvases " + file("live" + std::to_string(n) + ".json") + "\n";
    live += "deck 5 1\nmouse 640 690\nframes 20\nscreenshot " + file("live1.png") + "\ndump-canvases " +
            file("live1.json") + "\nspectro-dump 1 2 " + file("spectro-live.json") +
            // Frozen: a left drag pans, a right-drag box and the wheel zoom, until it follows again.
            "\nfreeze 1\nframes 5\ndump-canvases " + file("frozen.json") + "\nmouse 640 690\nframes 2\nscreenshot " +
            file("frozen.png") + "\n" + plotDrag(1, 150, 0) + "mouse 640 690\nframes 2\nscreenshot " +
            file("panned.png") + "\ndump-canvases " + file("panned.json") + "\n" + plotDrag(3, 300, 60, -200, -30) +
            "dump-canvases " + file("boxed.json") + "\nxdo click 5\nframes 5\ndump-canvases " + file("wheeled.json") +
            "\nfreeze 1\nframes 10\ndump-canvases " + file("following.json") +
            // Stopped: the store stays and the plot pans over it.
            "\nrealtime-point start\nxdo click 1\nframes 10\ndump-canvases " + file("stopped.json") + "\n" +
            plotDrag(1, 150, 0) + "mouse 640 690\nframes 2\nscreenshot " + file("stopped-panned.png") +
            "\ndump-canvases " + file("stopped-panned.json") + "\nrealtime-set record=1 dir=" + file("rec") +
            "\nframes 2\nrealtime-point start\nxdo click 1\nidle 5000\nrealtime-point start\nxdo click 1\nframes 10\n"
            "dump-log " +
            file("live-log.txt") + "\nclose\n";
    ASSERT_EQ(run(live), 0);

    const std::string log = text(file("live-log.txt"));
    const std::vector<std::string> logged = lines(file("live-log.txt"));
    EXPECT_EQ(
        std::count_if(logged.begin(), logged.end(),
                      [](const std::string& l) { return l.find("[INFO] 拖拽绑定： 已将 ") != std::string::npos; }),
        8)
        << log;
    const json plot = plotOf(file("live1.json"), 1);
    EXPECT_EQ(plot["lines_drawn"], 4) << "three preset traces and the one dragged in";
    const Screenshot live1(file("live1.png"));
    EXPECT_GT(tracePixels(live1, cornersOf(plot["plot_rect"])), 2000u);
    const json spectro = readJson(file("spectro-live.json"));
    EXPECT_TRUE(spectro["texture_drawn"]);
    EXPECT_GT(spectro["columns"].get<int>(), 50);
    const json trend = canvasOf(file("live2.json"), 2)["panels"][1];
    EXPECT_TRUE(trend["analysis"]["ok"]);
    EXPECT_GT(trend["analysis"]["points"].get<int>(), 1);
    EXPECT_GT(tracePixels(Screenshot(file("live2.png")), cornersOf(plotOf(file("live2.json"), 2)["plot_rect"])), 1000u);
    const json third = canvasOf(file("live3.json"), 3)["panels"];
    EXPECT_TRUE(third[0]["analysis"]["ok"]) << "histogram";
    EXPECT_TRUE(third[1]["analysis"]["ok"]) << "XY with its two signals";
    const json fourth = canvasOf(file("live4.json"), 4)["panels"];
    EXPECT_EQ(fourth[0]["meter"]["cells"][0]["channel"], 2) << "the dropped signal replaces the first cell's";
    EXPECT_TRUE(fourth[0]["meter"]["cells"][0]["has_value"]);
    ASSERT_EQ(fourth[1]["measure"]["rows"].size(), 1u);
    EXPECT_TRUE(fourth[1]["measure"]["rows"][0]["valid"]);

    // Frozen: 150 px to the right shows earlier samples; the tick labels below the plot move with them.
    EXPECT_NE(log.find("[INFO] 画面静止：时间与数据流照常，已创建快照，可自由缩放与平移"), std::string::npos) << log;
    const json frozen = plotOf(file("frozen.json"), 1), panned = plotOf(file("panned.json"), 1);
    ASSERT_FALSE(frozen["following"]);
    const Box area = cornersOf(frozen["plot_rect"]);
    const double perPixel = spanOf(frozen) / (area.x1 - area.x0);
    EXPECT_NEAR(panned["visible"][0].get<double>(), frozen["visible"][0].get<double>() - 150 * perPixel, 10 * perPixel);
    EXPECT_NEAR(spanOf(panned), spanOf(frozen), 1e-9);
    EXPECT_GT(changed(Screenshot(file("frozen.png")), Screenshot(file("panned.png")),
                      Box{area.x0, area.y1 + 2, area.x1, area.y1 + 16}),
              200u);
    const json boxed = plotOf(file("boxed.json"), 1), wheeled = plotOf(file("wheeled.json"), 1);
    EXPECT_NEAR(spanOf(boxed), 300 * perPixel, 10 * perPixel) << "the box's 300 px";
    EXPECT_NEAR(spanOf(wheeled), 1.25 * spanOf(boxed), 1e-6) << "a notch of the wheel backwards";
    EXPECT_EQ(wheeled["window_seconds"], 1.0) << "the width stays for following";
    const json following = plotOf(file("following.json"), 1);
    EXPECT_TRUE(following["following"]);
    EXPECT_NEAR(spanOf(following), 1.0, 1e-9);
    EXPECT_GT(following["visible"][1].get<double>(), frozen["visible"][1].get<double>());

    // Stopped: the same drag pans over what the store holds.
    const json stopped = plotOf(file("stopped.json"), 1), stoppedPanned = plotOf(file("stopped-panned.json"), 1);
    ASSERT_FALSE(stopped["following"]);
    EXPECT_NEAR(stoppedPanned["visible"][0].get<double>(), stopped["visible"][0].get<double>() - 150 * perPixel,
                10 * perPixel);
    EXPECT_GT(tracePixels(Screenshot(file("stopped-panned.png")), area), 2000u);
    EXPECT_NE(log.find("[INFO] 录波已停止：1 个分片"), std::string::npos) << log;

    // Playback with room for two seconds: both canvases are served where they stand, then canvas 2,
    // moved again, takes the memory and canvas 1 shows its own time blank.
    std::string recording;
    for (const auto& entry : fs::directory_iterator(file("rec"))) recording = entry.path().string();
    ASSERT_FALSE(recording.empty());
    const std::string playback =
        kDevice + "hw-set max-view 2\nframes 3\nhw-point apply\nxdo click 1\nframes 20\ntab display\nrealtime-open " +
        recording +
        "\nframes 20\ndeck 5 1\nframes 5\npoint canvas 1 pos 0.1\nxdo click 1\nframes 10\ndeck 5 2\nframes 5\n"
        "point canvas 2 pos 0.2\nxdo click 1\nframes 20\nmouse 640 690\nidle 700\nscreenshot " +
        file("served2.png") + "\ndump-canvases " + file("served.json") + "\ndeck 5 1\nframes 10\nscreenshot " +
        file("served1.png") + "\nspectro-dump 1 2 " + file("spectro-served.json") + "\ndeck 5 2\nframes 5\n" +
        "point canvas 2 pos 0.9\nxdo click 1\nframes 20\ndeck 5 1\nmouse 640 690\nframes 10\nscreenshot " +
        file("crowded1.png") + "\ndump-canvases " + file("crowded.json") + "\nspectro-dump 1 2 " +
        file("spectro-crowded.json") +
        // A spectrogram added in playback, beside the plot of the canvas that holds the memory.
        "\ndeck 5 2\nframes 5\npoint panel 2 2 collapse\nxdo click 1\nframes 3\npanel-add 2 spectro\nframes 3\n" +
        signalDrag(5, "panel 2 3 body") + "mouse 640 690\nframes 60\nscreenshot " + file("added.png") +
        "\nspectro-dump 2 3 " + file("spectro-added.json") + "\ndump-log " + file("playback-log.txt") + "\nclose\n";
    ASSERT_EQ(run(playback), 0);

    const json served1 = canvasOf(file("served.json"), 1), served2 = canvasOf(file("served.json"), 2);
    EXPECT_FALSE(served1["squeezed"]);
    EXPECT_FALSE(served2["squeezed"]);
    const double pos1 = served1["view_pos"], pos2 = served2["view_pos"];
    EXPECT_GT(pos2 - pos1, 0.3) << "two places";
    EXPECT_NEAR(centreOf(plotOf(file("served.json"), 1)["visible"]), pos1, 1e-6);
    EXPECT_NEAR(centreOf(plotOf(file("served.json"), 2)["visible"]), pos2, 1e-6);
    EXPECT_NEAR(centreOf(readJson(file("spectro-served.json"))["view_seconds"]), pos1, 1e-3);
    const json servedTrend = served2["panels"][1]["analysis"];
    ASSERT_TRUE(servedTrend["ok"]);
    EXPECT_GE(servedTrend["times"][0].get<double>(), pos2 - 0.5);
    EXPECT_LE(servedTrend["times"][1].get<double>(), pos2 + 0.5);
    EXPECT_GT(tracePixels(Screenshot(file("served1.png")), cornersOf(plotOf(file("served.json"), 1)["plot_rect"])),
              1000u);
    EXPECT_GT(tracePixels(Screenshot(file("served2.png")), cornersOf(plotOf(file("served.json"), 2)["plot_rect"])),
              1000u);

    const json crowded1 = canvasOf(file("crowded.json"), 1), crowded2 = canvasOf(file("crowded.json"), 2);
    EXPECT_TRUE(crowded1["squeezed"]);
    EXPECT_FALSE(crowded2["squeezed"]) << "moved more often: served first";
    EXPECT_DOUBLE_EQ(crowded1["view_pos"], pos1);
    const json crowdedPlot = plotOf(file("crowded.json"), 1);
    EXPECT_NEAR(centreOf(crowdedPlot["visible"]), pos1, 1e-6);
    EXPECT_EQ(crowdedPlot["points_plotted"], 0);
    const Screenshot crowdedShot(file("crowded1.png"));
    EXPECT_EQ(tracePixels(crowdedShot, cornersOf(crowdedPlot["plot_rect"])), 0u) << "blank, not canvas 2's data";
    const json crowdedSpectro = readJson(file("spectro-crowded.json"));
    EXPECT_NEAR(centreOf(crowdedSpectro["view_seconds"]), pos1, 1e-3) << "its own time axis";
    EXPECT_EQ(crowdedSpectro["columns"], 0);
    // The blank plot's own background, which columns of colour cover where they are drawn.
    const Rgb plotBackground = dominantIn(crowdedShot, sizedOf(crowdedSpectro["plot"]));
    EXPECT_LT(shareNot(crowdedShot, sizedOf(crowdedSpectro["plot"]), plotBackground), 0.2) << "no columns drawn";
    EXPECT_GT(shareNot(live1, sizedOf(spectro["plot"]), plotBackground), 0.8) << "the live columns";
    const json crowdedTrend = crowded2["panels"][1]["analysis"];
    const double pos2Now = crowded2["view_pos"];
    EXPECT_GE(crowdedTrend["times"][0].get<double>(), pos2Now - 0.5);

    const json added = readJson(file("spectro-added.json"));
    EXPECT_TRUE(added["texture_drawn"]);
    EXPECT_GT(added["columns"].get<int>(), 50);
    EXPECT_EQ(added["missing"].get<int>(), added["pending"].get<int>()) << "every column with its samples drawn";
    EXPECT_GT(shareNot(Screenshot(file("added.png")), sizedOf(added["plot"]), plotBackground), 0.8);
}

}  // namespace
