/*
 * Checks how the height of a canvas is split among its stacked panels. layoutStack first takes off
 * the fixed chrome, then shares the rest among the open bodies by weight; fitBodyLimits corrects
 * that result for minimum and maximum heights. nudgeSplitWeights turns a splitter drag in pixels
 * into weight moved between two neighbours, and stackShareSpace takes the headers of collapsed
 * panels off the height before the layout. The expected pixels are worked out by hand from the row
 * height, the gap and the weights.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/canvas/StackLayout.h"

namespace {

using gui::PanelKind;

// The defaults describe an open panel of weight 1, so a case spells out only what it varies.
struct Spec {
    PanelKind kind;
    double weight = 1.0;
    bool collapsed = false;
};

// Takes plain specs because the elements of an initializer list are const and could only be copied
// into the vector, while a panel built here can be moved into it.
std::vector<gui::Panel> stackOf(std::initializer_list<Spec> specs) {
    std::vector<gui::Panel> panels;
    for (const Spec& spec : specs) {
        gui::Panel panel;
        panel.kind = spec.kind;
        panel.weight = spec.weight;
        panel.collapsed = spec.collapsed;
        panels.push_back(std::move(panel));
    }
    return panels;
}

TEST(StackLayout, ChromeRowsAndEffectiveWeights) {
    // The counts are in text rows, not pixels; layoutStack multiplies them by the row height.
    const std::pair<PanelKind, float> rows[] = {
        {PanelKind::Plot, 4},    {PanelKind::Spectro, 4}, {PanelKind::DataTerminal, 1}, {PanelKind::MeterRow, 3},
        {PanelKind::Measure, 3}, {PanelKind::Trend, 3},   {PanelKind::Histogram, 3},    {PanelKind::XY, 3},
    };
    for (const auto& [kind, count] : rows) {
        gui::Panel panel;
        panel.kind = kind;
        EXPECT_EQ(gui::panelChromeRows(panel), count);
        panel.collapsed = true;
        EXPECT_EQ(gui::panelChromeRows(panel), 0.0f);
    }
    gui::Panel panel;
    panel.weight = 0.01;
    // The floor of 0.05 applies when the weight is read, so a tiny weight still gets a share.
    EXPECT_EQ(gui::panelWeight(panel), 0.05);
    EXPECT_EQ(panel.weight, 0.01);  // the stored weight stays
    panel.weight = 3.5;
    EXPECT_EQ(gui::panelWeight(panel), 3.5);
}

TEST(StackLayout, BodiesShareWhatTheChromeLeaves) {
    struct Case {
        const char* name;
        std::vector<gui::Panel> panels;
        float available, rowHeight, gap;
        float chrome, space;
        std::vector<float> bodies;
    };
    // Two plots have 2 * 4 rows of 20 px and one gap of 6, so 166 px of chrome, and 500 - 166 =
    // 334 px remain. Each open body first gets 24 px and the rest goes by weight: 24 + (334 - 48)
    // / 2 = 167. With 34 px left, less than the 48 both need, they get 17 each. A collapsed panel
    // adds neither rows nor a gap. The sum of two weights of 1e308 overflows a double, so the
    // ratio cannot come from a plain sum.
    Case cases[] = {
        {"two plots", stackOf({{PanelKind::Plot}, {PanelKind::Plot}}), 500, 20, 6, 166, 334, {167, 167}},
        {"no room for the minimum", stackOf({{PanelKind::Plot}, {PanelKind::Plot}}), 200, 20, 6, 166, 34, {17, 17}},
        {"exactly the chrome", stackOf({{PanelKind::Plot}, {PanelKind::Plot}}), 166, 20, 6, 166, 0, {0, 0}},
        {"less than the chrome", stackOf({{PanelKind::Plot}}), 10, 20, 6, 80, 0, {0}},
        {"a collapsed panel takes nothing",
         stackOf({{PanelKind::Plot}, {PanelKind::Plot, 5.0, true}, {PanelKind::Plot}}),
         500,
         20,
         6,
         166,
         334,
         {167, 0, 167}},
        {"only collapsed panels",
         stackOf({{PanelKind::Plot, 1, true}, {PanelKind::XY, 1, true}}),
         300,
         20,
         6,
         0,
         300,
         {0, 0}},
        // terminal 1 row + meter 3 rows; the tiny weight shares as 0.05 of 1.05
        {"terminal and meter row",
         stackOf({{PanelKind::DataTerminal, 0.01}, {PanelKind::MeterRow}}),
         400,
         20,
         6,
         86,
         314,
         {24 + float(0.05 / 1.05) * 266, 24 + float(1.0 / 1.05) * 266}},
        {"weights 1 and 3",
         stackOf({{PanelKind::Measure, 1}, {PanelKind::Measure, 3}}),
         306,
         10,
         6,
         66,
         240,
         {24 + 0.25f * 192, 24 + 0.75f * 192}},
        {"huge weights share by their ratio",
         stackOf({{PanelKind::Trend, 1e308}, {PanelKind::Trend, 1e308}}),
         200,
         20,
         0,
         120,
         80,
         {40, 40}},
    };
    for (const Case& c : cases) {
        const gui::StackLayout layout = gui::layoutStack(c.panels, c.available, c.rowHeight, c.gap);
        EXPECT_FLOAT_EQ(layout.chromeHeight, c.chrome) << c.name;
        EXPECT_FLOAT_EQ(layout.bodySpace, c.space) << c.name;
        ASSERT_EQ(layout.bodyHeights.size(), c.bodies.size()) << c.name;
        float sum = 0;
        for (size_t i = 0; i < c.bodies.size(); ++i) {
            EXPECT_NEAR(layout.bodyHeights[i], c.bodies[i], 1e-3) << c.name << " panel " << i;
            sum += layout.bodyHeights[i];
        }
        // With only collapsed panels, or no space at all, the bodies add up to 0. The first of
        // these still reports 300 px of body space that no body takes.
        if (sum > 0) {
            EXPECT_NEAR(sum, layout.bodySpace, 1e-3) << c.name;
        }
    }
    EXPECT_TRUE(gui::layoutStack({}, 100, 20, 6).bodyHeights.empty());
}

TEST(StackLayout, SplitterDragsMoveWeightBetweenNeighbours) {
    struct Case {
        const char* name;
        double upper, lower;
        double total, space, minPixels, delta;
        double upperAfter, lowerAfter;
    };
    // Pixels become weight by total / space: 30 px is 30 / 300 * 2 = 0.2, so 1 and 1 turn into 1.2
    // and 0.8. The floor follows the same way, 60 / 300 * 2 = 0.4, but is at least 0.05. In the
    // even split the floor would be 60 / 250 * 3 = 0.72 for each, more than the pair's 0.4 can
    // give, so both get 0.2. Body space of 1 px or less, a total of 0 or an infinite pair sum
    // leaves the weights as they are.
    const Case cases[] = {
        {"30 px down", 1, 1, 2, 300, 60, 30, 1.2, 0.8},
        {"30 px up", 1, 1, 2, 300, 60, -30, 0.8, 1.2},
        {"held at the floor of the lower", 1, 1, 2, 300, 60, 300, 1.6, 0.4},
        {"held at the floor of the upper", 1, 1, 2, 300, 60, -300, 0.4, 1.6},
        {"the floor is at least 0.05", 1, 1, 2, 300, 0, 1000, 1.95, 0.05},
        {"no room for both floors: an even split", 0.1, 0.3, 3, 250, 60, 10, 0.2, 0.2},
        {"body space 1", 1, 2, 2, 1, 60, 30, 1, 2},
        {"body space 0", 1, 2, 2, 0, 60, 30, 1, 2},
        {"no total weight", 1, 2, 0, 300, 60, 30, 1, 2},
        {"an overflowing pair stays", 1e308, 1e308, 3, 300, 60, 30, 1e308, 1e308},
    };
    for (const Case& c : cases) {
        gui::Panel upper;
        gui::Panel lower;
        upper.weight = c.upper;
        lower.weight = c.lower;
        gui::nudgeSplitWeights(upper, lower, c.total, c.space, c.minPixels, c.delta);
        EXPECT_NEAR(upper.weight, c.upperAfter, 1e-12) << c.name;
        EXPECT_NEAR(lower.weight, c.lowerAfter, 1e-12) << c.name;
        EXPECT_GT(upper.weight, 0) << c.name;
        EXPECT_GT(lower.weight, 0) << c.name;
    }
    gui::Panel same;
    same.weight = 1.5;
    // One panel passed as both neighbours must keep its weight, because two writes to the same
    // field would otherwise change it.
    gui::nudgeSplitWeights(same, same, 2, 300, 60, 30);
    EXPECT_EQ(same.weight, 1.5);
}

TEST(StackLayout, CollapsedHeadersAreTakenOffTheSharedHeight) {
    const auto panels = stackOf({{PanelKind::Plot}, {PanelKind::Plot, 1, true}, {PanelKind::XY, 1, true}});
    // Two collapsed headers of 26 px leave 448 px. The next check has less height than the headers
    // need and stops at 0 instead of going negative.
    EXPECT_EQ(gui::stackShareSpace(panels, 500, 26), 500 - 2 * 26.0f);
    EXPECT_EQ(gui::stackShareSpace(panels, 40, 26), 0.0f);
    // What the share-out hands out plus the collapsed headers fits the canvas exactly.
    const float space = gui::stackShareSpace(panels, 500, 26);
    // layoutStack leaves collapsed headers out of its chrome, so it has to be given the reduced
    // space. The open plot has 4 * 26 = 104 px of chrome and a body of 448 - 104 = 344, and with
    // the headers that is 104 + 344 + 52 = 500.
    const gui::StackLayout layout = gui::layoutStack(panels, space, 26, 10);
    EXPECT_FLOAT_EQ(layout.chromeHeight + layout.bodyHeights[0] + 2 * 26, 500);
}

TEST(StackLayout, LimitsAreKeptByTakingFromOrGivingToTheOthers) {
    struct Case {
        const char* name;
        std::vector<gui::Panel> panels;
        float available;
        std::vector<float> minimums;
        std::vector<float> bodies;
        // Comes last so that cases without caps can omit it. An empty list, or a 0 for one panel,
        // means no upper limit.
        std::vector<float> maximums = {};
    };
    // Row height 20, gap 6: two plots and a meter row have 4 + 4 + 3 rows and two gaps, 232 px.
    Case cases[] = {
        {"all above their minimum: the share-out stands",
         stackOf({{PanelKind::Plot}, {PanelKind::Plot}}),
         500,
         {100, 100},
         {167, 167}},
        {"a light meter row is raised, the plot above gives it the pixels",
         stackOf({{PanelKind::Plot, 1}, {PanelKind::MeterRow, 0.1}}),
         400,
         {120, 90},
         {400 - 146 - 90.0f, 90}},
        // Shares of 80.30 and 192.89 px give up the 73.2 px the meter row lacks in that ratio.
        {"the others give in proportion to their shares",
         stackOf({{PanelKind::Plot, 1}, {PanelKind::Plot, 3}, {PanelKind::MeterRow, 0.05}}),
         532,
         {0, 0, 100},
         {58.785f, 141.215f, 100}},
        // Shares 221.1, 63.4 and 63.4 px: the second is raised to 150, which pushes the third to 44.1,
        // below its 60, so both are pinned and the first keeps the rest.
        {"raising one pushes another below its own: both are pinned",
         stackOf({{PanelKind::Plot, 1}, {PanelKind::Plot, 0.2}, {PanelKind::Plot, 0.2}}),
         600,
         {0, 150, 60},
         {348 - 150 - 60.0f, 150, 60}},
        {"minimums beyond the space: each gets its minimum, the stack scrolls",
         stackOf({{PanelKind::Plot}, {PanelKind::MeterRow}, {PanelKind::Plot}}),
         400,
         {120, 90, 120},
         {120, 90, 120}},
        {"no room even for the chrome", stackOf({{PanelKind::Plot}, {PanelKind::Plot}}), 100, {60, 80}, {60, 80}},
        {"a collapsed panel stays at 0",
         stackOf({{PanelKind::Plot}, {PanelKind::Plot, 1, true}}),
         400,
         {120, 500},
         {320, 0}},
        // 400 - (4 + 3) rows - one gap = 254 px: the meter row's share of 127 is cut to the 100 its
        // cells need and the plot takes the rest.
        {"a meter row takes what its cells need, the plot the rest",
         stackOf({{PanelKind::Plot}, {PanelKind::MeterRow}}),
         400,
         {120, 60},
         {154, 100},
         {0, 100}},
        // 486 - 232 = 254 px in shares of 84.67: the meter row gives up 34.67, which the plots share.
        {"what a capped body gives up goes to the others by their shares",
         stackOf({{PanelKind::Plot}, {PanelKind::MeterRow}, {PanelKind::Plot}}),
         486,
         {0, 0, 0},
         {102, 50, 102},
         {0, 50, 0}},
        {"a maximum below the minimum counts as the minimum",
         stackOf({{PanelKind::Plot}, {PanelKind::MeterRow}}),
         400,
         {120, 90},
         {164, 90},
         {0, 40}},
        {"every body at its maximum: the stack is shorter than its area",
         stackOf({{PanelKind::MeterRow}, {PanelKind::MeterRow}}),
         400,
         {60, 60},
         {80, 90},
         {80, 90}},
        // 300 px: the light plot is raised to 150, the meter row's half of the rest cut to 60.
        {"a minimum raised and a maximum lowered together",
         stackOf({{PanelKind::Plot, 0.1}, {PanelKind::MeterRow}, {PanelKind::Plot}}),
         532,
         {150, 0, 0},
         {150, 60, 90},
         {0, 60, 0}},
    };
    for (const Case& c : cases) {
        const gui::StackLayout layout = gui::layoutStack(c.panels, c.available, 20, 6);
        // Starts from the share-out above, so both calls must get the same panels. For the light
        // meter row 400 - 146 = 254 px are shared and its part is 24 + 206 * 0.1 / 1.1 = 42.7; it
        // is raised to 90 and the plot keeps 164.
        const std::vector<float> bodies = gui::fitBodyLimits(c.panels, layout, c.minimums, c.maximums);
        ASSERT_EQ(bodies.size(), c.bodies.size()) << c.name;
        float sum = 0, need = 0;
        for (size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_NEAR(bodies[i], c.bodies[i], 0.01) << c.name << " panel " << i;
            sum += bodies[i];
            // A collapsed panel's minimum does not count, so the 500 of one case asks for no
            // space.
            need += c.panels[i].collapsed ? 0 : c.minimums[i];
        }
        // True only if each panel has a positive cap. Two meter rows capped at 80 and 90 use 170
        // of their 274 px and nothing can take the rest, so the fill check below must be skipped.
        bool capped = !c.maximums.empty();
        for (size_t i = 0; i < c.maximums.size(); ++i) capped = capped && c.maximums[i] > 0;
        // Minimums that exceed the space are left out as well: there the bodies add up to more
        // than the body space.
        if (need < layout.bodySpace && !capped) {
            EXPECT_NEAR(sum, layout.bodySpace, 0.01) << c.name << ": the bodies fill the canvas";
        }
    }
}

}  // namespace
