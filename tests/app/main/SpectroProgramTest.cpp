// Spectrograms in the real program, bound to the virtual device's running sine: the waterfall
// through its texture and as rectangles, columns filling in, the colour scale, freezing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

struct Plot {
    int x0, y0, x1, y1;  // the plot area, inclusive
    double topHz;
    explicit Plot(const json& dump) {
        const std::vector<float> r = dump["plot"];
        x0 = int(std::ceil(r[0]));
        y0 = int(std::ceil(r[1]));
        x1 = int(r[0] + r[2]) - 1;
        y1 = int(r[1] + r[3]) - 1;
        topHz = dump["top_hz"];
    }
    int yOf(double hz) const { return int(y0 + (1 - hz / topHz) * (y1 - y0)); }
    int xAt(double fraction) const { return int(x0 + fraction * (x1 - x0)); }
};

bool grey(const Rgb& c) { return near(c, {46, 46, 52}); }
// Plasma's bright end (orange to yellow) and its dark end (deep blue to purple).
bool bright(const Rgb& c) { return c.r > 200 && c.g > 80 && c.b < 150; }
bool dark(const Rgb& c) { return c.b > c.g + 40 && c.r < 200 && c.g < 100; }

TEST_F(Program, AWaterfallOfTheRunningSineShowsItsBandAndFreezes) {
    const std::string dump = "spectro-dump 1 1 ";
    // The pointer stays off the plot, so no hover readout covers it.
    ASSERT_EQ(
        run("tab display\npage-seeded\nmouse 5 5\ncanvas-add\npanel-add 1 spectro\nbind 1 1 A0\nspectro-set 1 1 win=4\nacquire sine "
            "50\nframes "
            "300\n"
            "screenshot " +
            file("live.png") + "\n" + dump + file("live.json") + "\nspectro-set 1 1 res=10\nframes 1\nscreenshot " +
            file("fill.png") + "\n" + dump + file("fill.json") +
            "\nframes 30\nspectro-set 1 1 texture=0\nframes 3\nscreenshot " + file("rect.png") + "\n" + dump +
            file("rect.json") + "\nspectro-set 1 1 texture=1\nfreeze 1\nframes 5\nscreenshot " + file("frozen1.png") +
            "\n" + dump + file("frozen1.json") + "\nframes 60\nscreenshot " + file("frozen2.png") + "\n" + dump +
            file("frozen2.json") + "\ndump-log " + file("log.txt") + "\nclose\n"),
        0);

    // Live through the texture: a bright band at 50 Hz in Plasma's colours over its dark end.
    const json live = readJson(file("live.json"));
    ASSERT_TRUE(live["texture_drawn"]);
    EXPECT_EQ(live["plan_error"], "");
    const Plot plot(live);
    const Screenshot shot(file("live.png"));
    for (double f : {0.2, 0.5, 0.8}) {
        EXPECT_TRUE(bright(shot.at(plot.xAt(f), plot.yOf(50)))) << f;
        EXPECT_TRUE(dark(shot.at(plot.xAt(f), plot.yOf(600)))) << f;
    }
    // The colour scale beside the plot, within its 56 pixels: Plasma from the dark end at the bottom to
    // the bright one at the top.
    int scale0 = -1, scale1 = -1;
    for (int x = plot.x1 + 1; x < shot.width(); ++x) {
        const Rgb top = shot.at(x, plot.y0 + 3), bottom = shot.at(x, plot.y1 - 3);
        if (!(top.r > 200 && top.g > 180 && dark(bottom))) continue;
        if (scale0 < 0) scale0 = x;
        scale1 = x;
    }
    ASSERT_GT(scale0, plot.x1);
    EXPECT_LT(scale0 - plot.x1, 40) << "beside the plot";
    EXPECT_GE(scale1 - scale0 + 1, 4);
    EXPECT_LT(scale1 - plot.x1, 80);

    // One frame after the plan changed: the newest columns on the right, grey to their left.
    const json fill = readJson(file("fill.json"));
    EXPECT_GT(fill["unexplained"].get<int>(), 0);
    EXPECT_TRUE(fill["budget_hit"]);
    const Screenshot filling(file("fill.png"));
    const Plot fillPlot(fill);
    EXPECT_TRUE(grey(filling.at(fillPlot.xAt(0.1), fillPlot.yOf(50))));
    EXPECT_TRUE(grey(filling.at(fillPlot.xAt(0.1), fillPlot.yOf(600))));
    // How many columns one frame fills depends on the machine's speed (a time cap), so the band is
    // looked for anywhere in the last fifth.
    bool newestBright = false;
    for (int x = fillPlot.xAt(0.8); x <= fillPlot.x1; ++x) newestBright |= bright(filling.at(x, fillPlot.yOf(50)));
    EXPECT_TRUE(newestBright);

    // The rectangles without the texture show the same band.
    const json rect = readJson(file("rect.json"));
    EXPECT_FALSE(rect["texture_drawn"]);
    EXPECT_EQ(rect["missing"], rect["pending"]);
    const Screenshot rects(file("rect.png"));
    const Plot rectPlot(rect);
    for (double f : {0.2, 0.5, 0.8}) {
        EXPECT_TRUE(bright(rects.at(rectPlot.xAt(f), rectPlot.yOf(50)))) << f;
        EXPECT_TRUE(dark(rects.at(rectPlot.xAt(f), rectPlot.yOf(600)))) << f;
    }

    // Frozen: the picture and its axis stay while acquisition goes on.
    const json frozen1 = readJson(file("frozen1.json")), frozen2 = readJson(file("frozen2.json"));
    EXPECT_TRUE(frozen1["frozen"]);
    EXPECT_TRUE(frozen1["has_snapshot"]);
    EXPECT_EQ(frozen1["view_seconds"], frozen2["view_seconds"]);
    EXPECT_GT(frozen2["last_total"].get<uint64_t>(), frozen1["last_total"].get<uint64_t>() + 5000);
    const Screenshot a(file("frozen1.png")), b(file("frozen2.png"));
    const Plot frozenPlot(frozen1);
    int differing = 0;
    for (int y = frozenPlot.y0; y <= frozenPlot.y1 + 30; ++y)
        for (int x = frozenPlot.x0 - 40; x <= frozenPlot.x1; ++x) differing += !(a.at(x, y) == b.at(x, y));
    EXPECT_EQ(differing, 0);
    EXPECT_NE(text(file("log.txt")).find("画面静止：时间与数据流照常"), std::string::npos);
}

TEST_F(Program, SpectrogramsAtTheDefaultRateDrawAlsoWhenAddedAfterStopping) {
    const std::string dump = "spectro-dump 1 ";
    // The virtual device's default 1000 Hz: the default upper limit of 1000 Hz is beyond Nyquist.
    ASSERT_EQ(run("hw-set warmup-frames 0\nhw-apply\nframes 5\ntab display\nmouse 5 5\nframes 3\n"
                  "panel-add 1 spectro\nbind 1 2 A0\nrealtime-point start\nxdo click 1\nidle 2500\nframes 30\n" +
                  dump + "2 " + file("live.json") +
                  "\nrealtime-point start\nxdo click 1\nframes 5\npanel-add 1 spectro\nbind 1 3 A1\nframes 60\n" +
                  dump + "3 " + file("stopped.json") + "\nspectro-set 1 3 maxf=1000\nframes 3\n" + dump + "3 " +
                  file("typed.json") + "\nscreenshot " + file("stopped.png") + "\nclose\n"),
              0);
    for (const char* name : {"live.json", "stopped.json"}) {
        const json figures = readJson(file(name));
        EXPECT_EQ(figures["max_freq_hz"], 500.0) << name;
        EXPECT_EQ(figures["plan_error"], "") << name;
        EXPECT_TRUE(figures["texture_drawn"]) << name;
        EXPECT_GT(figures["columns"].get<int>() - figures["missing"].get<int>(), 0) << name;
    }
    // Added while stopped with seconds held: the view ends at the newest sample held.
    const json stopped = readJson(file("stopped.json"));
    EXPECT_TRUE(stopped["frozen"]);
    EXPECT_NEAR(stopped["view_seconds"][1].get<double>(), stopped["last_total"].get<double>() / 1000, 0.01);
    // A limit typed beyond Nyquist is kept, and the panel says why it cannot plan.
    const json typed = readJson(file("typed.json"));
    EXPECT_EQ(typed["max_freq_hz"], 1000.0);
    EXPECT_EQ(typed["plan_error"], "max_freq_over_nyquist");
}

}  // namespace
