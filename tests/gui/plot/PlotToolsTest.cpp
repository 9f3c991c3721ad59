/*
 * Drives a small plot frame by frame with a scripted pointer and checks its drag line and its
 * annotation. Each call of frame() draws the whole plot once and returns what the drag line
 * reported, while the line position and the plot state carry over to the next call. A drag
 * therefore takes several calls in order: hover, press, move, release.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gui/plot/PlotItems.h"
#include "gui/plot/PlotState.h"
#include "tests/gui/plot/PlotFrames.h"

namespace {

namespace plot = gui::plot;
using plottest::Pointer;

struct Frame {
    bool moved = false;
    bool held = false;
    plot::PlotLimits limits;
    // Taken after dragLineX, so it shows where the line stands once this frame's drag has been
    // applied.
    ImVec2 linePixel;
};

class Tools : public ::testing::Test {
protected:
    Frame frame(const Pointer& p) {
        Frame f;
        frames.frame(p, [&] {
            if (!plot::beginPlot("p", ImVec2(-1, 400))) return;
            // These limits are passed again in each frame but do not undo a pan, as the end of the
            // drag test shows.
            plot::setupAxisLimits(plot::Axis_X, 0, 10);
            plot::setupAxisLimits(plot::Axis_Y, 0, 1);
            f.limits = plot::plotLimits();
            f.moved = plot::dragLineX(1, &cursor, ImVec4(1, 0, 0, 1), 1.0f, &f.held);
            f.linePixel = plot::plotToPixels(cursor, 0.5);
            plot::annotation(cursor, 1.0, ImVec4(1, 1, 0, 1), ImVec2(6, -8), true, "%s %n 2.5 s");
            plot::endPlot();
        });
        return f;
    }
    plottest::PlotFrames frames;
    double cursor = 4.0;
};

TEST_F(Tools, ADragLineMovesUnderThePointerInsteadOfPanning) {
    const Frame first = frame(Pointer{});
    const ImVec2 on = first.linePixel;
    // One frame with the button up comes first, so that the press begins on a line already under
    // the pointer.
    frame(Pointer{on});
    const Frame pressed = frame(Pointer{on, true});
    EXPECT_TRUE(pressed.held);
    const Frame dragged = frame(Pointer{ImVec2(on.x + 120, on.y + 30), true});
    EXPECT_TRUE(dragged.moved);
    EXPECT_TRUE(dragged.held);
    EXPECT_NEAR(dragged.linePixel.x, std::floor(on.x + 120), 0.01f);  // the pointer's whole pixel
    EXPECT_DOUBLE_EQ(dragged.limits.x.min, 0.0);                      // the plot stayed
    const Frame released = frame(Pointer{ImVec2(on.x + 120, on.y + 30)});
    EXPECT_FALSE(released.held);
    EXPECT_FALSE(released.moved);

    // Away from the line the same drag pans.
    const ImVec2 away(on.x + 300, on.y);
    frame(Pointer{away});
    frame(Pointer{away, true});
    const double before = cursor;
    const Frame panned = frame(Pointer{ImVec2(away.x + 50, away.y), true});
    EXPECT_FALSE(panned.moved);
    EXPECT_DOUBLE_EQ(cursor, before);
    // Dragging right brings smaller x values into view, so the minimum drops below 0.
    EXPECT_LT(panned.limits.x.min, 0.0);
}

TEST_F(Tools, AnnotationTextIsKeptVerbatimAndClampedIntoThePlot) {
    frame(Pointer{});
    const plot::detail::PlotState& s = plot::detail::plots().states.begin()->second;
    ASSERT_EQ(s.annotations.size(), 1u);
    const plot::detail::AnnotationEntry& a = s.annotations[0];
    // The entry holds only a span into the text buffer of the plot, so both are needed to read the
    // string.
    EXPECT_EQ(
        std::string(plot::detail::spanBegin(s.annotationText, a.text), plot::detail::spanEnd(s.annotationText, a.text)),
        "%s %n 2.5 s");
    EXPECT_TRUE(a.clamp);
    EXPECT_FLOAT_EQ(a.anchor.y, s.area.Min.y);  // the top of the Y range
}

}  // namespace
