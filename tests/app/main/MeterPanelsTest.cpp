// Meter rows and measure tables in the real program, over the engine running the virtual device:
// big digits, alarm colours at the next refresh, the height note, the table and the refresh pace.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

// Opens the waveform display, applies the virtual device once so panels preset its signals, then
// builds canvas 1 with a meter row and a measure table of CH1, CH2 and D0 run, and acquires again.
const char* kSetUp =
    "tab display\npage-seeded\nacquire\nframes 3\nacquire stop\nframes 2\ncanvas-add\npanel-add 1 meter_row\npanel-add "
    "1 measure\n"
    "bind 1 2 A0\nbind 1 2 A1\nbind 1 2 D0\nacquire\nframes 30\n";

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    int width() const { return count ? x1 - x0 + 1 : 0; }
    int height() const { return count ? y1 - y0 + 1 : 0; }
};

// The pixels inside a cell's rectangle (x, y, w, h) from `top` to `bottom` below its top edge that
// `keep` accepts, and their bounding box.
template <class Keep>
Box pixelsIn(const Screenshot& shot, const json& rect, int top, int bottom, Keep keep) {
    Box b;
    const int x = int(rect[0].get<float>()), y = int(rect[1].get<float>()), w = int(rect[2].get<float>());
    for (int yy = y + top; yy < y + bottom; ++yy)
        for (int xx = x + 3; xx < x + w - 3; ++xx) {
            if (!keep(shot.at(xx, yy))) continue;
            b.x0 = std::min(b.x0, xx);
            b.y0 = std::min(b.y0, yy);
            b.x1 = std::max(b.x1, xx);
            b.y1 = std::max(b.y1, yy);
            ++b.count;
        }
    return b;
}

bool bright(const Rgb& c) { return c.r + c.g + c.b > 500; }

TEST_F(Program, MeterCellsShowBigDigitsAndTurnRedAtTheNextRefreshNotBefore) {
    // Refreshes 2 s apart from a known refresh on; then cell 2 gets limits its RMS leaves and cell 4
    // a scope without a range.
    ASSERT_EQ(run(std::string(kSetUp) +
                  "panel-set 1 1 hz=0.5 due\nframes 3\ncell-set 1 1 2 stat=5 tail=400 alarm=0,1\n"
                  "cell-set 1 1 4 scope=1\nframes 3\nscreenshot " +
                  file("before.png") + "\ndump-canvases " + file("before.json") + "\nframes 150\nscreenshot " +
                  file("after.png") + "\ndump-canvases " + file("after.json") + "\nclose\n"),
              0);
    const Rgb alarm = bytes(0.8f, 0.12f, 0.1f);
    const auto red = [&](const Rgb& c) { return near(c, alarm); };
    const json before = readJson(file("before.json"))["canvases"][0]["panels"][0]["meter"];
    const json after = readJson(file("after.json"))["canvases"][0]["panels"][0]["meter"];
    ASSERT_EQ(before["cells"].size(), 4u);
    const Screenshot first(file("before.png")), second(file("after.png"));
    for (size_t i = 0; i < 4; ++i) {
        const json& cell = before["cells"][i];
        EXPECT_TRUE(cell["has_value"]) << i;
        EXPECT_FALSE(cell["in_alarm"]) << i;
        EXPECT_EQ(pixelsIn(first, cell["rect"], 3, int(cell["rect"][3].get<float>()) - 3, red).count, 0) << i;
        // Digits drawn at least twice the interface font's height (its digits are about 10 px).
        EXPECT_GE(pixelsIn(first, cell["rect"], 28, 80, bright).height(), 18) << "cell " << i;
    }
    EXPECT_GT(after["next_refresh_at"].get<double>(), before["next_refresh_at"].get<double>() + 1.9);
    const json& alarmed = after["cells"][1];
    EXPECT_TRUE(alarmed["in_alarm"]);
    EXPECT_GT(pixelsIn(second, alarmed["rect"], 28, 80, red).count, 50) << "the value is drawn in the alarm colour";
    EXPECT_EQ(pixelsIn(second, after["cells"][0]["rect"], 3, 180, red).count, 0);
    // Without a cursor pair: the dash in big digits, a wide flat bar rather than a substitute glyph.
    const json& dash = after["cells"][3];
    EXPECT_EQ(dash["text"], "—");
    EXPECT_FALSE(dash["has_value"]);
    const Box bar = pixelsIn(second, dash["rect"], 28, 80, bright);
    EXPECT_GE(bar.width(), 15);
    EXPECT_LE(bar.height(), 4);
}

TEST_F(Program, AMeterRowAboveFivePlotsKeepsItsCellsAndTheCanvasScrolls) {
    // Five plots below the row need more than the canvas for their toolbars and plots alone.
    std::string script =
        "tab display\npage-seeded\nacquire\nframes 3\nacquire stop\ncanvas-add\npanel-add 1 meter_row\n";
    for (int i = 0; i < 5; ++i) script += "panel-add 1 plot\n";
    ASSERT_EQ(run(script + "acquire\nframes 20\nscreenshot " + file("low.png") + "\ndump-canvases " + file("low.json") +
                  "\nclose\n"),
              0);
    const json canvas = readJson(file("low.json"))["canvases"][0];
    const json& panel = canvas["panels"][0];
    ASSERT_EQ(panel["kind"], "meter_row");
    EXPECT_GT(panel["meter"]["next_refresh_at"].get<double>(), 0.0) << "the row refreshes";
    for (const json& cell : panel["meter"]["cells"]) {
        EXPECT_GT(cell["rect"][3].get<double>(), 60.0) << "the cells keep room for their digits";
        EXPECT_TRUE(cell["has_value"]);
    }
    for (size_t i = 1; i < canvas["panels"].size(); ++i)
        EXPECT_GE(canvas["panels"][i]["plot"]["plot_height"].get<double>(), 119.0) << "plot " << i;
    EXPECT_GT(canvas["stack"][1].get<double>(), canvas["stack"][0].get<double>()) << "the stack scrolls";
}

// Values change only at refreshes, and refreshes at 2 Hz come at least half a second apart.
TEST_F(Program, AtTwoHertzValuesChangeAtMostTwiceASecond) {
    std::string script = kSetUp;
    constexpr int kDumps = 150;
    for (int i = 0; i < kDumps; ++i)
        script += "dump-canvases " + file("d" + std::to_string(i) + ".json") + "\nframes 1\n";
    ASSERT_EQ(run(script + "close\n"), 0);
    for (size_t p = 0; p < 2; ++p) {
        const char* kind = p == 0 ? "meter" : "measure";
        std::vector<double> due;
        std::string shown;
        int changes = 0;
        for (int i = 0; i < kDumps; ++i) {
            const json panel = readJson(file("d" + std::to_string(i) + ".json"))["canvases"][0]["panels"][p][kind];
            const double next = panel["next_refresh_at"];
            std::string values;  // the readings, not where they are drawn
            for (const json& v : panel[p == 0 ? "cells" : "rows"])
                values += v.value("text", "") + std::to_string(v.value("value", 0.0)) +
                          std::to_string(v.value("last", 0.0)) + v.value("note", "") + v.value("detail", "") + ";";
            const bool refreshed = due.empty() || next != due.back();
            if (i > 0 && values != shown) {
                ++changes;
                EXPECT_TRUE(refreshed) << kind << ": values changed without a refresh at dump " << i;
            }
            if (refreshed) due.push_back(next);
            shown = values;
        }
        ASSERT_GE(due.size(), 3u) << kind << ": the dumps should span more than a second";
        for (size_t i = 1; i < due.size(); ++i) EXPECT_GE(due[i] - due[i - 1], 0.5 - 1e-9) << kind;
        EXPECT_LE(changes, int(due.size()));
        EXPECT_GE(changes, 2) << kind << ": live values did change";
    }
}

TEST_F(Program, AMeasureTableOfThreeRowsShowsItsValues) {
    ASSERT_EQ(run(std::string(kSetUp) + "frames 60\nscreenshot " + file("table.png") + "\ndump-canvases " +
                  file("table.json") + "\nclose\n"),
              0);
    const json table = readJson(file("table.json"))["canvases"][0]["panels"][1]["measure"];
    ASSERT_EQ(table["rows"].size(), 3u);
    EXPECT_TRUE(table["range"][0]);
    for (const json& row : table["rows"]) EXPECT_TRUE(row["valid"]) << row["reason"];
    EXPECT_FALSE(table["rows"][0]["duty_valid"]) << "an analog row's duty cell shows the dash";
    EXPECT_TRUE(table["rows"][2]["duty_valid"]);
    EXPECT_NEAR(table["rows"][0]["max"].get<double>(), 8000, 1);
    EXPECT_NEAR(table["rows"][2]["duty"].get<double>(), 50, 0.1) << "ten whole periods of the bit";
}

}  // namespace
