/*
 * Draws a colormap scale in a test frame and checks the size of its item and the colours and
 * places of the vertices it adds to the window's draw list. One helper draws and copies out the
 * result, and another finds where a given colour landed. The tests compare those extents with the
 * item's edges, or one drawing's width and vertex count with another's.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <vector>

#include "gui/plot/ColormapScale.h"
#include "gui/plot/Colormaps.h"
#include "tests/gui/plot/PlotFrames.h"

namespace {

namespace plot = gui::plot;

// Holds copies, because ImGui reuses the draw list's buffer for the next frame.
struct Drawn {
    ImRect item;
    std::vector<ImDrawVert> vertices;
};

Drawn drawScale(plottest::PlotFrames& frames, double min, double max, ImVec2 size, plot::ColormapScaleFlags flags) {
    Drawn d;
    frames.frame(plottest::Pointer{}, [&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Vertices below this index belong to whatever the window drew before the scale.
        const int before = dl->VtxBuffer.Size;
        plot::pushColormap(plot::Colormap_Plasma);
        plot::colormapScale("dB##scale", min, max, size, "%.0f", flags);
        plot::popColormap();
        d.item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        d.vertices.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    });
    return d;
}

// The lowest and highest vertex of that colour.
ImRect extentOf(const std::vector<ImDrawVert>& vertices, ImU32 color) {
    // Starts inverted so the first Add sets both corners. If no vertex has the colour it stays
    // inverted, and the nearness checks on it fail.
    ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    for (const ImDrawVert& v : vertices)
        if (v.col == color) r.Add(v.pos);
    return r;
}

TEST(ColormapScale, RunsFromTheFirstColourAtTheBottomToTheLastAtTheTop) {
    plottest::PlotFrames frames;
    const Drawn d = drawScale(frames, -120, 0, ImVec2(56, 200), plot::ColormapScaleFlags_NoLabel);
    EXPECT_EQ(d.item.GetWidth(), 56);
    EXPECT_EQ(d.item.GetHeight(), 200);
    const int last = plot::colormapSize(plot::Colormap_Plasma) - 1;
    const ImRect lowest = extentOf(d.vertices, ImGui::GetColorU32(plot::colormapColor(plot::Colormap_Plasma, 0)));
    const ImRect highest = extentOf(d.vertices, ImGui::GetColorU32(plot::colormapColor(plot::Colormap_Plasma, last)));
    // Screen y grows downwards, so the bottom of the item is its Max.y.
    EXPECT_NEAR(lowest.Max.y, d.item.Max.y, 8);
    EXPECT_NEAR(highest.Min.y, d.item.Min.y, 8);
    EXPECT_LT(lowest.Min.y, d.item.Max.y);
}

TEST(ColormapScale, AnAutomaticWidthHoldsTheLabelsAndABadRangeOnlyTheBar) {
    plottest::PlotFrames frames;
    const Drawn labelled = drawScale(frames, -120, 0, ImVec2(0, 300), plot::ColormapScaleFlags_None);
    const Drawn bare = drawScale(frames, -120, 0, ImVec2(0, 300), plot::ColormapScaleFlags_NoLabel);
    EXPECT_GT(bare.item.GetWidth(), ImGui::CalcTextSize("-120").x);
    EXPECT_GT(labelled.item.GetWidth(), bare.item.GetWidth());
    EXPECT_EQ(labelled.item.GetHeight(), 300);
    // A range of 5 to 5 has no extent to colour.
    const Drawn empty = drawScale(frames, 5, 5, ImVec2(0, 300), plot::ColormapScaleFlags_NoLabel);
    EXPECT_LT(empty.item.GetWidth(), bare.item.GetWidth());
    EXPECT_LT(empty.vertices.size(), bare.vertices.size());
}

}  // namespace
