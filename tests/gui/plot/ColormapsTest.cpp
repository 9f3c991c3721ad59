/*
 * Checks the colormap registry, the style's default colormap, the sampling of colours and the
 * stack of pushed colormaps. The fixture gives every test a new plot context, so added colormaps
 * start right after the built-in ones and the stack starts empty. Tests add small colormaps, keep
 * the returned index and use it for lookups, sampling or pushing.
 */
#include <gtest/gtest.h>

#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotStyle.h"
#include "tests/support/HeadlessImGui.h"

namespace {

using gui::plot::Colormap_BuiltinCount;

// Compares with a tolerance because interpolated channels carry float rounding; alpha is expected
// to be opaque unless given.
void expectColor(const ImVec4& c, float r, float g, float b, float a = 1.0f) {
    EXPECT_NEAR(c.x, r, 1e-6f);
    EXPECT_NEAR(c.y, g, 1e-6f);
    EXPECT_NEAR(c.z, b, 1e-6f);
    EXPECT_NEAR(c.w, a, 1e-6f);
}

// The ImGui member is built before the constructor body and destroyed after the destructor body,
// so the plot context lives entirely within the ImGui one.
class Colormaps : public ::testing::Test {
protected:
    Colormaps() { gui::plot::createContext(); }
    ~Colormaps() override { gui::plot::destroyContext(); }
    kvtest::HeadlessImGui imgui;
    const ImVec4 three[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
};

TEST_F(Colormaps, BuiltinsComeFirstAtFixedIndices) {
    ASSERT_EQ(gui::plot::colormapCount(), Colormap_BuiltinCount);
    const struct {
        int index;
        const char* name;
        bool qualitative;
    } builtins[] = {{gui::plot::Colormap_Deep, "Deep", true},        {gui::plot::Colormap_Dark, "Dark", true},
                    {gui::plot::Colormap_Pastel, "Pastel", true},    {gui::plot::Colormap_Paired, "Paired", true},
                    {gui::plot::Colormap_Viridis, "Viridis", false}, {gui::plot::Colormap_Plasma, "Plasma", false}};
    for (const auto& b : builtins) {
        EXPECT_EQ(gui::plot::colormapIndex(b.name), b.index) << b.name;
        EXPECT_EQ(gui::plot::colormapQualitative(b.index), b.qualitative) << b.name;
        EXPECT_GE(gui::plot::colormapSize(b.index), 8) << b.name;
    }
    // The scales run from dark to bright.
    for (const int scale : {gui::plot::Colormap_Viridis, gui::plot::Colormap_Plasma}) {
        // The sum of the three channels serves as a rough brightness, enough to catch a scale
        // stored in reverse.
        const ImVec4 lo = gui::plot::sampleColormap(0.0f, scale), hi = gui::plot::sampleColormap(1.0f, scale);
        EXPECT_LT(lo.x + lo.y + lo.z, hi.x + hi.y + hi.z) << scale;
    }
    EXPECT_EQ(gui::plot::style().colormap, gui::plot::Colormap_Deep);
}

TEST_F(Colormaps, NamesAreUniqueAndIndicesStable) {
    const int base = Colormap_BuiltinCount;
    // A successful add returns the next free index. The four refused adds below return -1 and use
    // up no index, so the count ends at base + 2.
    EXPECT_EQ(gui::plot::addColormap("a", three, 3, true), base);
    // The count decides how many entries are used: only the first two of the three here.
    EXPECT_EQ(gui::plot::addColormap("b", three, 2, false), base + 1);
    // A taken name is refused even when the colours differ, and the first "a" keeps its size of 3,
    // as checked below.
    EXPECT_EQ(gui::plot::addColormap("a", three, 1, true), -1);
    EXPECT_EQ(gui::plot::addColormap("Viridis", three, 3, true), -1);
    EXPECT_EQ(gui::plot::addColormap("", three, 3, true), -1);
    EXPECT_EQ(gui::plot::addColormap("c", three, 0, true), -1);
    EXPECT_EQ(gui::plot::colormapCount(), base + 2);
    EXPECT_EQ(gui::plot::colormapIndex("b"), base + 1);
    EXPECT_EQ(gui::plot::colormapIndex("zz"), -1);
    EXPECT_EQ(gui::plot::colormapIndex(nullptr), -1);
    EXPECT_EQ(gui::plot::colormapSize(base), 3);
    EXPECT_EQ(gui::plot::colormapSize(base + 1), 2);
    EXPECT_EQ(gui::plot::colormapSize(base + 2), 0);
    EXPECT_STREQ(gui::plot::colormapName(base + 1), "b");
    EXPECT_STREQ(gui::plot::colormapName(-1), "");
}

TEST_F(Colormaps, ColorsWrapAroundTheirEntries) {
    const int rgb = gui::plot::addColormap("rgb", three, 3, true);
    // With three entries, 4 wraps to 4 - 3 = 1 and -1 wraps to -1 + 3 = 2.
    EXPECT_EQ(gui::plot::colormapColor(rgb, 4).y, 1.0f);   // entry 1
    EXPECT_EQ(gui::plot::colormapColor(rgb, -1).z, 1.0f);  // entry 2
    // An index past the last colormap gives opaque black instead of failing.
    const ImVec4 none = gui::plot::colormapColor(rgb + 1, 0);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
    EXPECT_EQ(none.w, 1.0f);
}

TEST_F(Colormaps, StyleColormapMustExist) {
    const int b = gui::plot::addColormap("b", three, 3, true);
    EXPECT_TRUE(gui::plot::setStyleColormap(b));
    // Here b + 1 is the first unused index. Refused values must leave the style as it was, so b is
    // still set at the end.
    EXPECT_FALSE(gui::plot::setStyleColormap(b + 1));
    EXPECT_FALSE(gui::plot::setStyleColormap(-1));
    EXPECT_EQ(gui::plot::style().colormap, b);
}

TEST_F(Colormaps, SamplingInterpolatesScalesAndStepsThroughSeries) {
    const ImVec4 keys[3] = {{0, 0, 0, 1}, {1, 0.5f, 0, 1}, {1, 1, 1, 0}};
    const int scale = gui::plot::addColormap("scale", keys, 3, false);
    const int series = gui::plot::addColormap("series", three, 3, true);
    // Three keys make two segments, so on the scale t = 0.25 lies halfway from key 0 to key 1,
    // giving (0.5, 0.25, 0), and t = 0.75 halfway from key 1 to key 2, alpha included. The series
    // is split into equal thirds without blending: 0.3 is still entry 0, 0.5 is entry 1 and 0.75
    // is entry 2. Values of t outside 0 to 1 give the end colours.
    const struct {
        float t;
        ImVec4 scale;
        ImVec4 series;
    } cases[] = {
        {0.0f, {0, 0, 0, 1}, three[0]},    {0.25f, {0.5f, 0.25f, 0, 1}, three[0]},
        {0.5f, {1, 0.5f, 0, 1}, three[1]}, {0.75f, {1, 0.75f, 0.5f, 0.5f}, three[2]},
        {1.0f, {1, 1, 1, 0}, three[2]},    {-3.0f, {0, 0, 0, 1}, three[0]},
        {7.0f, {1, 1, 1, 0}, three[2]},    {0.3f, {0.6f, 0.3f, 0, 1}, three[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const ImVec4 s = gui::plot::sampleColormap(c.t, scale);
        expectColor(s, c.scale.x, c.scale.y, c.scale.z, c.scale.w);
        const ImVec4 q = gui::plot::sampleColormap(c.t, series);
        expectColor(q, c.series.x, c.series.y, c.series.z, c.series.w);
    }
}

TEST_F(Colormaps, PushedColormapsNestAndPopInOrder) {
    const int b = gui::plot::addColormap("b", three, 3, true);
    EXPECT_EQ(gui::plot::currentColormap(), gui::plot::Colormap_Deep);
    gui::plot::pushColormap(gui::plot::Colormap_Plasma);
    EXPECT_TRUE(gui::plot::pushColormap("b"));
    EXPECT_EQ(gui::plot::currentColormap(), b);
    // Sampling without an index reads the current colormap.
    expectColor(gui::plot::sampleColormap(1.0f), 0, 0, 1);
    // A failed push by name adds nothing to the stack, so it must not be matched by a pop.
    EXPECT_FALSE(gui::plot::pushColormap("missing"));
    gui::plot::pushColormap(99);  // stays paired with its pop
    EXPECT_EQ(gui::plot::currentColormap(), gui::plot::Colormap_Deep);
    // Two pops remove the 99 and then "b", leaving Plasma on top.
    gui::plot::popColormap();
    gui::plot::popColormap();
    EXPECT_EQ(gui::plot::currentColormap(), gui::plot::Colormap_Plasma);
    // Only one entry is left, so popping five must stop at the empty stack, where the style's
    // colormap applies again.
    gui::plot::popColormap(5);
    EXPECT_EQ(gui::plot::currentColormap(), gui::plot::Colormap_Deep);
}

}  // namespace
