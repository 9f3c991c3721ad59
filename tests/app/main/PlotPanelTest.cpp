// The plot panel in the real program over the engine running the virtual device: one plot with three
// traces and two logic rows, checked by screenshots and what the program dumps.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app/Theme.h"
#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

json plotOf(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in, nullptr, false)["canvases"][0]["panels"][0]["plot"];
}

struct Area {
    int x0, y0, x1, y1;  // inclusive-exclusive
};

Area area(const json& rect) {
    return {int(rect[0].get<float>()), int(rect[1].get<float>()), int(rect[2].get<float>()), int(rect[3].get<float>())};
}

Rgb rgb(const ImVec4& c) { return bytes(c.x, c.y, c.z); }

size_t countIn(const Screenshot& shot, const Area& a, const Rgb& c) {
    size_t n = 0;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x) n += near(shot.at(x, y), c);
    return n;
}

// Pixels of a line in colour c drawn over `below`, also where anti-aliasing leaves it at part
// coverage (a line that falls between two pixel columns).
size_t lineCountIn(const Screenshot& shot, const Area& a, const Rgb& c, const Rgb& below) {
    size_t n = 0;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x)
            for (int percent = 60; percent <= 100; ++percent)
                if (near(shot.at(x, y), over(c, float(percent) / 100.0f, below))) {
                    ++n;
                    break;
                }
    return n;
}

// The most frequent colour of the area: its background.
Rgb backgroundOf(const Screenshot& shot, const Area& a) {
    std::map<Rgb, size_t> counts;
    for (int y = a.y0; y < a.y1; y += 3)
        for (int x = a.x0; x < a.x1; x += 3) ++counts[shot.at(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](const auto& l, const auto& r) {
               return l.second < r.second;
           })->first;
}

// Whether the area holds a square of `side` pixels all in colour c: a legend swatch, which a line a
// few pixels wide never fills.
bool solidSquareIn(const Screenshot& shot, const Area& a, const Rgb& c, int side = 6) {
    for (int y = a.y0; y + side <= a.y1; ++y)
        for (int x = a.x0; x + side <= a.x1; ++x) {
            bool all = true;
            for (int dy = 0; dy < side && all; ++dy)
                for (int dx = 0; dx < side && all; ++dx) all = near(shot.at(x + dx, y + dy), c);
            if (all) return true;
        }
    return false;
}

// Columns of an area whose rows are mostly not its background: its vertical grid lines, and
// vertical lines such as logic edges.
std::set<int> fullColumns(const Screenshot& shot, const Area& a) {
    std::map<Rgb, int> histogram;
    for (int y = a.y0 + 2; y < a.y1 - 2; ++y)
        for (int x = a.x0 + 2; x < a.x1 - 2; ++x) ++histogram[shot.at(x, y)];
    Rgb background{};
    int most = 0;
    for (const auto& [c, n] : histogram)
        if (n > most) most = n, background = c;
    std::set<int> columns;
    for (int x = a.x0 + 2; x < a.x1 - 2; ++x) {
        int marked = 0;
        for (int y = a.y0 + 2; y < a.y1 - 2; ++y) marked += !(shot.at(x, y) == background);
        if (marked * 10 >= (a.y1 - a.y0 - 4) * 6) columns.insert(x);
    }
    return columns;
}

// Columns holding text in the tick-label band below a plot area.
std::set<int> labelColumns(const Screenshot& shot, const Area& plot) {
    const Area band{plot.x0, plot.y1 + 3, plot.x1, plot.y1 + 14};
    std::set<int> columns;
    const Rgb background = shot.at(band.x0 + 1, band.y0);
    for (int x = band.x0; x < band.x1; ++x)
        for (int y = band.y0; y < band.y1; ++y)
            if (!near(shot.at(x, y), background)) columns.insert(x);
    return columns;
}

const std::string kSetUp =
    "tab display\npage-seeded\ncanvas-add\npanel-add 1 plot\nacquire apply\nbind 1 1 A0\nbind 1 1 A1\nbind 1 1 A2\nbind 1 1 "
    "D0\nbind 1 1 D1\n"
    "acquire\nmouse 5 5\nframes 40\n";

TEST_F(Program, APlotShowsItsTracesInPaletteColoursWithLogicRowsOnItsGridAndCursors) {
    ASSERT_EQ(run(kSetUp + "screenshot " + file("live.png") + "\ndump-canvases " + file("live.json") +
                  "\npanel-set 1 1 cursors=1\nframes 5\nscreenshot " + file("cursors.png") + "\ndump-canvases " +
                  file("cursors.json") +
                  // The binding notices above the canvases go after 4 s: the button stays where it was pointed at.
                  "\nidle 4100\nframes 3\nsave-path " + file("plot.png") +
                  "\npoint panel 1 1 snapshot\nxdo click 1\nframes 1\nscreenshot " + file("pressed.png") +
                  "\ndump-canvases " + file("pressed.json") + "\nframes 5\nclose\n"),
              0);
    const json live = plotOf(file("live.json"));
    ASSERT_TRUE(live.is_object());
    EXPECT_EQ(live["lines_drawn"], 3);
    EXPECT_EQ(live["logic_rows_drawn"], 2);
    const Area plot = area(live["plot_rect"]), logic = area(live["logic_rect"]);
    ASSERT_GT(plot.x1 - plot.x0, 400);
    ASSERT_GT(logic.y1 - logic.y0, 20);
    const Screenshot shot(file("live.png"));

    // The legend's swatches at the top right in the theme's first three palette colours, which
    // the lines have too; no swatch anywhere else.
    const Area legend{plot.x1 - 160, plot.y0, plot.x1, plot.y0 + 90};
    const Area lines{plot.x0, plot.y0, plot.x1 - 170, plot.y1};
    for (int k = 0; k < 3; ++k) {
        const Rgb colour = rgb(gui::kNeon.palette[k]);
        EXPECT_TRUE(solidSquareIn(shot, legend, colour)) << "swatch " << k;
        EXPECT_FALSE(solidSquareIn(shot, lines, colour)) << "a swatch " << k << " left of the top right";
        EXPECT_GE(countIn(shot, lines, colour), 300u) << "line " << k;
    }

    // The logic rows' grid columns are the plot's, pixel for pixel: the same tick labels at the same
    // places, and every full column of the rows (grid lines, or the edges drawn over them) lies on
    // one of the plot's grid lines or an edge of the rows.
    EXPECT_EQ(logic.x0, plot.x0);
    EXPECT_EQ(logic.x1, plot.x1);
    const std::set<int> plotLabels = labelColumns(shot, plot);
    EXPECT_GE(plotLabels.size(), 50u);
    EXPECT_EQ(labelColumns(shot, logic), plotLabels);
    const std::set<int> plotGrid = fullColumns(shot, plot), logicColumns = fullColumns(shot, logic);
    EXPECT_GE(plotGrid.size(), 5u);
    for (const int x : plotGrid)
        EXPECT_TRUE(logicColumns.count(x) || logicColumns.count(x - 1) || logicColumns.count(x + 1))
            << "the plot's grid column " << x << " is not a column of the logic rows";

    // Cursors A and B at a quarter and three quarters of the view, in the colours of roles 9 and 10.
    const json cursors = plotOf(file("cursors.json"));
    const double t0 = cursors["visible"][0], t1 = cursors["visible"][1];
    EXPECT_NEAR(cursors["cursors"][1].get<double>(), t0 + 0.25 * (t1 - t0), 1e-9);
    EXPECT_NEAR(cursors["cursors"][2].get<double>(), t0 + 0.75 * (t1 - t0), 1e-9);
    const Screenshot withCursors(file("cursors.png"));
    const int width = plot.x1 - plot.x0, height = plot.y1 - plot.y0;
    const struct {
        double fraction;
        gui::Role role;
    } lineCases[] = {{0.25, gui::Role::AccentAlt}, {0.75, gui::Role::AccentWarm}};
    for (const auto& c : lineCases) {
        const int x = plot.x0 + int(c.fraction * width);
        const Rgb colour = rgb(gui::kNeon.roles[int(c.role)]);
        EXPECT_GE(lineCountIn(withCursors, {x - 2, plot.y0, x + 3, plot.y1}, colour, backgroundOf(withCursors, plot)),
                  size_t(height) * 6 / 10)
            << "cursor at " << c.fraction;
        EXPECT_LT(countIn(withCursors, {plot.x0, plot.y0, x - 40, plot.y1}, colour), size_t(height) / 2)
            << "no such column elsewhere";
    }

    // "快照" saves the plot area of the frame in which it was pressed.
    const Area pressed = area(plotOf(file("pressed.json"))["plot_rect"]);
    expectPng(file("plot.png"), pressed.x1 - pressed.x0, pressed.y1 - pressed.y0);
    EXPECT_TRUE(sameAsScreenshot(file("plot.png"), file("pressed.png"), pressed.x0, pressed.y0));
}

TEST_F(Program, ASnapshotTakenWithThePointerOnItsButtonHoldsNoTooltip) {
    ASSERT_EQ(run(kSetUp + "idle 4100\nframes 3\nsave-path " + file("plot.png") +
                  "\npoint panel 1 1 snapshot\nframes 5\nscreenshot " + file("hover.png") + "\ndump-window " +
                  file("tip.txt") + " ##Tooltip_00\nxdo click 1\nframes 1\nscreenshot " + file("pressed.png") +
                  "\ndump-texts " + file("pressed.txt") + "\ndump-canvases " + file("pressed.json") +
                  "\nframes 3\ndump-window " + file("after.txt") + " ##Tooltip_00\nclose\n"),
              0);
    // The button's tooltip lies over the plot's top left while the pointer rests on it, and again after.
    const WindowRect tip = windowRect(file("tip.txt"));
    ASSERT_TRUE(tip.shown);
    EXPECT_TRUE(windowRect(file("after.txt")).shown);
    const Area plot = area(plotOf(file("pressed.json"))["plot_rect"]);
    const Area over{std::max(tip.x, plot.x0), std::max(tip.y, plot.y0), std::min(tip.x + tip.w, plot.x1),
                    std::min(tip.y + tip.h, plot.y1)};
    ASSERT_GT(over.x1 - over.x0, 100);
    ASSERT_GT(over.y1 - over.y0, 10);
    const Screenshot hover(file("hover.png"));
    const Rgb tooltip = hover.at(over.x1 - 3, over.y1 - 3);
    const size_t overArea = size_t(over.x1 - over.x0) * size_t(over.y1 - over.y0);
    EXPECT_GT(countIn(hover, over, tooltip), overArea / 2);

    // The picture is the frame read back, and no tooltip pixel is in it.
    expectPng(file("plot.png"), plot.x1 - plot.x0, plot.y1 - plot.y0);
    EXPECT_TRUE(sameAsScreenshot(file("plot.png"), file("pressed.png"), plot.x0, plot.y0));
    EXPECT_LT(countIn(Screenshot(file("pressed.png")), over, tooltip), overArea / 50);
    EXPECT_EQ(text(file("pressed.txt")).find("取的是屏幕上这一帧的像素"), std::string::npos);
}

TEST_F(Program, ASpikeReachesTheTopOfATenSecondWindowAndAFrozenPlotStaysStill) {
    ASSERT_EQ(run(kSetUp + "panel-set 1 1 window=10\nframes 20\nspike A0 32000\nframes 30\nscreenshot " +
                  file("spike.png") + "\ndump-canvases " + file("spike.json") +
                  // The binding notices above the canvases go after 4 s: then the layout stays.
                  "\nframes 200\nfreeze 1\nframes 10\nscreenshot " + file("frozen.png") + "\ndump-canvases " +
                  file("frozen.json") + "\nframes 60\nscreenshot " + file("later.png") + "\ndump-canvases " +
                  file("later.json") + "\nclose\n"),
              0);
    const json spike = plotOf(file("spike.json"));
    EXPECT_EQ(spike["window_seconds"], 10.0);
    EXPECT_GT(spike["bucket_size"].get<int>(), 1) << "drawn from level-of-detail buckets";
    EXPECT_EQ(spike["y_view"][1], 32000.0) << "the Y axis fits the spike";
    const Area plot = area(spike["plot_rect"]);
    const Screenshot shot(file("spike.png"));
    const Rgb trace = rgb(gui::kNeon.palette[0]);
    // One sample at 32000 against a sine of 8000: a line up to the top row of the plot area,
    // left of the legend.
    const Area top{plot.x0 + 1, plot.y0 + 1, plot.x1 - 170, plot.y0 + 6};
    EXPECT_GE(countIn(shot, top, trace), 1u);
    EXPECT_LE(countIn(shot, top, trace), 30u) << "a spike, not a band";

    const json frozen = plotOf(file("frozen.json")), later = plotOf(file("later.json"));
    EXPECT_TRUE(frozen["snapshot_taken"]);
    EXPECT_EQ(frozen["plot_rect"], later["plot_rect"]);
    EXPECT_EQ(frozen["visible"], later["visible"]);
    EXPECT_EQ(frozen["snapshot_range"], later["snapshot_range"]);
    const Screenshot a(file("frozen.png")), b(file("later.png"));
    for (const char* key : {"plot_rect", "logic_rect"}) {
        const Area r = area(frozen[key]);
        size_t differing = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) differing += !(a.at(x, y) == b.at(x, y));
        EXPECT_EQ(differing, 0u) << key << " changed while frozen";
    }
}

}  // namespace
