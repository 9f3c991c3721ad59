/*
 * Checks the axis tick helpers with tables of numbers. tickStep turns a range and a pixel width
 * into a step, tickValues fills the caller's vector with multiples of a step, and formatTick
 * prints one value with the decimals its step calls for. The tests pass literal steps to the last
 * two, so a wrong tickStep does not upset them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gui/plot/PlotTicks.h"

namespace {

TEST(PlotTicks, StepIsTheSmallestOneTwoFiveStepThatKeepsTheSpacing) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // The expected step is range / pixels * spacing rounded up to 1, 2 or 5 times a power of
        // ten: 3600 / 1200 * 80 = 240 gives 500. A step of 0 stands for no ticks.
        double range, pixels, spacing, step;
    } cases[] = {
        {1.0, 1000, 100, 0.1},  // exactly one decade
        {1.0, 1000, 101, 0.2},  // just over it
        {1.0, 1000, 250, 0.5},  //
        {1.0, 1000, 501, 1.0},  //
        {10.0, 100, 40, 5.0},   //
        {3600, 1200, 80, 500},  // an hour of seconds
        {2e-6, 400, 39, 2e-7},  // microvolts
        {7.3e9, 800, 60, 1e9},  //
        {0.0, 1000, 50, 0.0},   // nothing to tick
        {-1.0, 1000, 50, 0.0},  //
        {1.0, 0, 50, 0.0},      //
        {inf, 1000, 50, 0.0},   //
        {1.0, 1000, 0, 0.0},    //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " over " << c.pixels << " px, " << c.spacing << " px apart");
        const double step = gui::plot::tickStep(c.range, c.pixels, c.spacing);
        if (c.step == 0.0) {
            EXPECT_EQ(step, 0.0);
        } else {
            EXPECT_NEAR(step, c.step, c.step * 1e-9);
            // With 101 px asked for, a step of 0.1 would put ticks only 100 px apart, so 0.2 is
            // the first that passes.
            EXPECT_GE(step * c.pixels / c.range, c.spacing * (1 - 1e-9));
        }
    }
    for (const auto& [from, to] :
         std::vector<std::pair<double, double>>{{1, 2}, {2, 5}, {5, 10}, {0.05, 0.1}, {2e6, 5e6}})
        EXPECT_NEAR(gui::plot::nextTickStep(from), to, to * 1e-9) << from;
}

TEST(PlotTicks, ValuesAreMultiplesOfTheStepInsideTheRange) {
    std::vector<double> v;
    gui::plot::tickValues(-0.25, 0.5, 0.25, v);
    EXPECT_EQ(v, (std::vector<double>{-0.25, 0.0, 0.25, 0.5}));
    // Accumulated rounding neither loses the ends nor leaves a "-0".
    gui::plot::tickValues(0.1 + 0.2 - 0.3, 0.7000000000000001, 0.1, v);
    // The lower end is about 5.6e-17, just above 0, yet the tick at 0 still counts: eight ticks
    // from 0 to 0.7.
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FALSE(std::signbit(v[0]));
    EXPECT_NEAR(v.back(), 0.7, 1e-12);
    gui::plot::tickValues(1e9 + 0.5, 1e9 + 3.5, 1.0, v);
    EXPECT_EQ(v, (std::vector<double>{1e9 + 1, 1e9 + 2, 1e9 + 3}));
    gui::plot::tickValues(0, 1e9, 1e-3, v, 16);
    EXPECT_EQ(v.size(), 16u);
    for (const auto& bad : {std::vector<double>{1, 0, 0.1}, {0, 1, 0}, {0, std::nan(""), 0.1}}) {
        // On the first pass v still holds 16 values, so refused input has to clear the vector.
        gui::plot::tickValues(bad[0], bad[1], bad[2], v);
        EXPECT_TRUE(v.empty());
    }
}

TEST(PlotTicks, LabelsShowJustTheDecimalsTheStepNeeds) {
    const struct {
        double value, step;
        int extra;
        const char* text;
    } cases[] = {
        {0.0, 0.1, 0, "0.0"},         {-0.0, 1, 0, "0"},          {0.2, 0.2, 0, "0.2"},
        {1.5, 0.5, 0, "1.5"},         {250, 50, 0, "250"},        {0.05, 0.01, 0, "0.05"},
        {0.05, 0.01, 1, "0.050"},     {3600, 1000, 0, "3600"},    {2.5e9, 5e8, 0, "2.5e+09"},
        {3e-7, 1e-7, 0, "0.0000003"}, {3e-10, 1e-10, 0, "3e-10"}, {1.0 / 3, 0.001, 0, "0.333"},
        {-12.25, 0.05, 0, "-12.25"},
    };
    for (const auto& c : cases) {
        char buf[32];
        const int n = gui::plot::formatTick(buf, sizeof buf, c.value, c.step, c.extra);
        EXPECT_EQ(std::string(buf, n), c.text) << c.value << " step " << c.step;
    }
    char tiny[4];
    // The result counts the characters stored without the terminator, not the 6 the whole number
    // needs.
    EXPECT_EQ(gui::plot::formatTick(tiny, sizeof tiny, 123456.0, 1.0), 3);
    EXPECT_STREQ(tiny, "123");
}

}  // namespace
