/*
 * Checks three layout decisions made while drawing a plot: where an annotation box goes, how many
 * columns a legend gets and whether a draw list can take more vertices. The first two are tested
 * as plain arithmetic on tables of cases, while the last sets the vertex counter of a real draw
 * list by hand.
 */
#include <gtest/gtest.h>

#include "gui/plot/PlotDraw.h"
#include "tests/support/HeadlessImGui.h"

namespace {

TEST(PlotDraw, AnnotationsSitBesideTheirAnchorAndClampIntoThePlot) {
    const ImRect plot(0, 0, 100, 100);
    const ImVec2 size(20, 10);
    // The box lies on the side its offset points to, and a zero offset centres it on that axis.
    // For (6, -8), x is 50 + 6 = 56 and y is 50 - 8 - 10 = 32. Clamping moves 101 back to 100 - 20
    // = 80.
    const struct {
        const char* name;
        ImVec2 anchor, offset;
        bool clamp;
        ImVec2 min;
    } cases[] = {
        {"right, above", {50, 50}, {6, -8}, false, {56, 32}},
        {"centred, below", {50, 50}, {0, 12}, false, {40, 62}},
        {"left, centred", {50, 50}, {-5, 0}, false, {25, 45}},
        {"outside, not clamped", {95, 2}, {6, -8}, false, {101, -16}},
        {"outside, clamped", {95, 2}, {6, -8}, true, {80, 0}},
        {"left edge, clamped", {-40, 99}, {-6, 8}, true, {0, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImRect r = gui::plot::detail::annotationRect(c.anchor, size, c.offset, c.clamp, plot);
        EXPECT_EQ(r.Min.x, c.min.x);
        EXPECT_EQ(r.Min.y, c.min.y);
        EXPECT_EQ(r.GetWidth(), size.x);
        EXPECT_EQ(r.GetHeight(), size.y);
    }
    // A box wider than the plot starts at its left edge.
    EXPECT_EQ(gui::plot::detail::annotationRect({50, 50}, {150, 10}, {6, 0}, true, plot).Min.x, 0);
}

TEST(PlotDraw, AShortPlotFoldsItsLegendIntoColumns) {
    // Entries 100 x 16 px, 2 px apart, 5 px inside the box: three in a column take 62 px.
    const ImVec2 entry(100, 16), inner(5, 5), margin(10, 10);
    // A 62 px column would fit a 135 px plot inside its margins, yet two columns are expected, so
    // folding starts well before the height is used up.
    const struct {
        const char* name;
        int count;
        ImVec2 area;
        int columns;
    } cases[] = {
        {"a tall plot keeps one column", 3, {800, 300}, 1},
        {"a short plot folds into two", 3, {800, 135}, 2},
        {"a shorter one into a row", 3, {800, 60}, 3},
        {"as many as fit the width", 6, {250, 40}, 2},
        {"one entry", 1, {100, 10}, 1},
        {"nothing fits: one column", 3, {50, 10}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::plot::detail::legendColumns(c.count, entry, 2, inner, margin, c.area), c.columns) << c.name;
}

TEST(PlotDraw, RoomFollowsTheIndexWidthAndTheRenderersVertexOffsets) {
    kvtest::HeadlessImGui imgui;
    // The list borrows the context's shared data, so the ImGui context must exist first.
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    // 61504 vertices would still fit 16-bit indices, so the refusal shows that some headroom is
    // kept.
    dl._VtxCurrentIdx = 61500;
    EXPECT_FALSE(gui::plot::detail::hasRoom(&dl, 4));
    dl._VtxCurrentIdx = 1000;
    EXPECT_TRUE(gui::plot::detail::hasRoom(&dl, 4000));
    EXPECT_FALSE(gui::plot::detail::hasRoom(&dl, 62000));
    dl.Flags |= ImDrawListFlags_AllowVtxOffset;
    // With vertex offsets a new draw can restart its indices, so only the size of the request
    // counts: 16384 fits, 70000 does not.
    dl._VtxCurrentIdx = 65000;
    EXPECT_TRUE(gui::plot::detail::hasRoom(&dl, 16384));
    EXPECT_FALSE(gui::plot::detail::hasRoom(&dl, 70000));
}

}  // namespace
