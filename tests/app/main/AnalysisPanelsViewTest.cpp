// The trend, histogram and XY panels in the real program over the virtual device.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

// Pixels of exactly colour c between the rows top and bottom.
size_t countIn(const Screenshot& shot, const Rgb& c, int top, int bottom) {
    size_t n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, shot.height()); ++y)
        for (int x = 0; x < shot.width(); ++x) n += shot.at(x, y) == c;
    return n;
}

TEST_F(Program, TrendHistogramAndXYDrawTheirResults) {
    ASSERT_EQ(run("tab display\npage-seeded\ncanvas-add\npanel-add 1 trend\npanel-add 1 histogram\npanel-add 1 xy\nbind 1 1 A0\nbind 1 2 A0\n"
                  "bind 1 3 A0\nbind 1 3 A1\nacquire\nframes 90\nscreenshot " +
                  file("analysis.png") + "\ndump-canvases " + file("analysis.json") + "\nclose\n"),
              0);
    const json dump = readJson(file("analysis.json"));
    ASSERT_FALSE(dump.is_discarded());
    const json& panels = dump["canvases"][0]["panels"];
    ASSERT_EQ(panels.size(), 3u);
    // The default screen range is the newest second: four windows of 250 ms; a uniform triangle
    // wave of 10000 samples in 15 bins; a 100 x 100 grid.
    const auto shown = [&](size_t i, const char* size) {
        return json({{"ok", panels[i]["analysis"]["ok"]}, {size, panels[i]["analysis"][size]}});
    };
    EXPECT_EQ(shown(0, "points"), json({{"ok", true}, {"points", 4}}));
    EXPECT_EQ(shown(1, "bins"), json({{"ok", true}, {"bins", 15}}));
    EXPECT_EQ(shown(2, "cells"), json({{"ok", true}, {"cells", 10000}}));
    EXPECT_EQ(panels[1]["analysis"]["samples"], 10000);

    const Screenshot shot(file("analysis.png"));
    const auto rows = [&](size_t i, int& top, int& bottom) {
        top = int(panels[i]["top"].get<float>());
        bottom = int(panels[i]["bottom"].get<float>());
    };
    int top = 0, bottom = 0;
    const Rgb line = bytes(0, 0.898f, 1);  // the first colour of the theme's colormap
    rows(0, top, bottom);
    EXPECT_GT(countIn(shot, line, top, bottom), 100u) << "the trend line";
    rows(1, top, bottom);
    EXPECT_GT(countIn(shot, line, top, bottom), 20000u) << "the bars, side by side";
    rows(2, top, bottom);
    EXPECT_GT(countIn(shot, Rgb{68, 1, 84}, top, bottom), 10000u) << "Viridis at its low end: the empty cells";
    EXPECT_GT(countIn(shot, Rgb{253, 231, 37}, top, bottom), 50u) << "Viridis at its high end";
    EXPECT_EQ(countIn(shot, Rgb{68, 1, 84}, 0, top), 0u) << "the heat map only in its panel";
}

}  // namespace
