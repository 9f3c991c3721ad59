/*
 * Drives whole plots through headless frames with a scripted pointer and checks their size,
 * limits, mouse input, transforms and layout. A call of frame() runs beginPlot, the setup, the
 * reads into a Shot, the items and endPlot; click, drag and doubleClick are sequences of such
 * frames. Limits are carried from frame to frame in the plot's stored state, so the number and
 * order of frames matter: a fit uses the items of one frame and shows in the limits read in the
 * next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gui/plot/Colormaps.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"
#include "gui/plot/PlotState.h"
#include "tests/gui/plot/PlotFrames.h"

namespace {

namespace plot = gui::plot;
using plottest::Pointer;

const double kNaN = std::nan("");
// Frames a press lasts in the tests: more than the one frame an active item survives unless kept alive.
constexpr int kHeldFrames = 4;

ImVec2 operator+(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// What one frame of a plot showed.
struct Shot {
    // Stays false, with the other fields at their defaults, when beginPlot gives no plot.
    bool began = false;
    plot::PlotLimits limits;  // after setup and input
    ImVec2 pos, size;         // of the plot area
    bool changed[plot::Axis_COUNT] = {false, false};
    // In whole pixels, as Dear ImGui reads the pointer.
    ImVec2 centre() const { return ImVec2(std::floor(pos.x + size.x * 0.5f), std::floor(pos.y + size.y * 0.5f)); }
};

// Each test gets a new fixture and so a new plot context. Within a test, a plot keeps its state
// under its id until the test clears the states.
class Plots : public ::testing::Test {
protected:
    using Fn = std::function<void()>;

    // One frame with plot `id`: `before` runs before beginPlot, `setup` after it, `items` after the
    // limits are read.
    Shot frame(const Pointer& p, const Fn& setup = {}, const Fn& items = {}, const char* id = "p",
               plot::PlotFlags flags = 0, const Fn& before = {}) {
        Shot s;
        frames.frame(p, [&] {
            if (before) before();
            s.began = plot::beginPlot(id, ImVec2(-1, 400), flags);
            if (!s.began) return;
            if (setup) setup();
            // Read before the items run, so this frame's data cannot show in these limits; a test
            // that expects a fit needs one more frame.
            s.limits = plot::plotLimits();
            s.pos = plot::plotPos();
            s.size = plot::plotSize();
            s.changed[plot::Axis_X] = plot::axisChangedByUser(plot::Axis_X);
            s.changed[plot::Axis_Y] = plot::axisChangedByUser(plot::Axis_Y);
            if (items) items();
            plot::endPlot();
        });
        return s;
    }
    // A click of the left button at `at`: pointer there, press, release.
    Shot click(ImVec2 at, const Fn& setup = {}, const Fn& items = {}, const char* id = "p", plot::PlotFlags flags = 0) {
        // The pointer rests at the target for a frame before the press, so the press falls on
        // something already hovered.
        frame(Pointer{at}, setup, items, id, flags);
        frame(Pointer{at, true}, setup, items, id, flags);
        return frame(Pointer{at}, setup, items, id, flags);
    }
    // Drags the left button from `from` by `by`; returns the frame of the movement.
    // The button is held over a few frames before the pointer moves, as a user's press lasts.
    Shot drag(ImVec2 from, ImVec2 by, const Fn& setup = {}, const Fn& items = {}) {
        frame(Pointer{from}, setup, items);
        for (int i = 0; i < kHeldFrames; ++i) frame(Pointer{from, true}, setup, items);
        const Shot moved = frame(Pointer{from + by, true}, setup, items);
        // Releases the button where the drag ended, so that the next frame does not carry the drag
        // on.
        frame(Pointer{from + by}, setup, items);
        return moved;
    }
    // Waits out the double-click time, then clicks twice.
    Shot doubleClick(ImVec2 at, const Fn& setup, const Fn& items) {
        for (int i = 0; i < 30; ++i) frame(Pointer{}, setup, items);
        click(at, setup, items);
        // The second press follows straight on the release in click(), close enough to count as a
        // double-click.
        frame(Pointer{at, true}, setup, items);
        return frame(Pointer{at}, setup, items);
    }

    plot::detail::PlotState& state(const char* id = "p") {
        for (auto& [key, s] : plot::detail::plots().states)
            if (key == ImHashStr(id, 0, ImHashStr("plots"))) return s;
        // Records a failure but does not stop the test, so some valid reference must still be
        // returned. That needs at least one stored plot.
        ADD_FAILURE() << "no plot " << id;
        return plot::detail::plots().states.begin()->second;
    }

    plottest::PlotFrames frames;
};

// The tolerance is absolute, not relative to the size of the range.
void expectRange(const plot::PlotRange& r, double min, double max, double tol = 1e-9) {
    EXPECT_NEAR(r.min, min, tol);
    EXPECT_NEAR(r.max, max, tol);
}

TEST_F(Plots, FrameSizeFollowsTheAskedSizeAndNeedsRoom) {
    const ImVec2 avail(600, 500);
    // Sizes are cut to whole pixels, 250.7 to 250. A negative width takes the full 600, for -20 as
    // for -1, and so does a width of 0. A negative height is left free below the plot, 500 - 100 =
    // 400, and a height of 0 gives 300.
    const struct {
        ImVec2 asked, size;
    } cases[] = {
        {{-1, 0}, {600, 300}},
        {{0, 120}, {600, 120}},
        {{250.7f, -100}, {250, 400}},
        {{-20, -500}, {600, 0}},
    };
    for (const auto& c : cases) {
        const ImVec2 s = plot::plotFrameSize(c.asked, avail);
        EXPECT_EQ(s.x, c.size.x) << c.asked.x << " x " << c.asked.y;
        EXPECT_EQ(s.y, c.size.y) << c.asked.x << " x " << c.asked.y;
    }

    // Both flags start at the opposite of what is expected, so a frame whose body never ran would
    // fail.
    bool began = true, after = false;
    ImVec2 itemSize;
    frames.frame(Pointer{}, [&] {
        // Leaving 5000 pixels free leaves no height for the plot, so beginPlot returns false and
        // no endPlot follows.
        began = plot::beginPlot("no room", ImVec2(-1, -5000));
        if (plot::beginPlot("room", ImVec2(-1, 0))) {
            // With a count of 0 the arrays may be null.
            plot::plotLine("x", nullptr, nullptr, 0);
            plot::endPlot();
            after = true;
            itemSize = ImGui::GetItemRectSize();  // the whole plot frame again
        }
    });
    EXPECT_FALSE(began);
    EXPECT_TRUE(after);
    EXPECT_EQ(itemSize.x, ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x);
    EXPECT_EQ(itemSize.y, 300);
}

TEST_F(Plots, AlwaysLimitsHoldUnderDragAndWheelWhileOnceLimitsFollowThem) {
    for (const plot::Cond cond : {plot::Cond_Always, plot::Cond_Once}) {
        SCOPED_TRACE(cond == plot::Cond_Always ? "always" : "once");
        // Runs in every frame; the condition decides whether the limits are imposed again or only
        // set for a new plot.
        const auto setup = [&] {
            plot::setupAxisLimits(plot::Axis_X, 0, 10, cond);
            plot::setupAxisLimits(plot::Axis_Y, -1, 1, cond);
        };
        const Shot first = frame(Pointer{}, setup);
        const ImVec2 at = first.centre();
        const Shot dragged = drag(at, ImVec2(100, 40), setup);
        const Shot wheeled = frame(Pointer{at + ImVec2(100, 40), false, false, 1.0f}, setup);
        const Shot after = frame(Pointer{}, setup);
        if (cond == plot::Cond_Always) {
            for (const Shot& s : {dragged, wheeled, after}) {
                expectRange(s.limits.x, 0, 10);
                expectRange(s.limits.y, -1, 1);
                EXPECT_FALSE(s.changed[plot::Axis_X] || s.changed[plot::Axis_Y]);
            }
            plot::detail::plots().states.clear();  // the next round starts a new plot
            continue;
        }
        // The drag's own frame already shows the pan: 100 px left and 40 px up in plot units.
        const double dx = 100.0 * 10 / first.size.x, dy = 40.0 * 2 / first.size.y;
        expectRange(dragged.limits.x, -dx, 10 - dx);
        expectRange(dragged.limits.y, -1 + dy, 1 + dy);
        EXPECT_TRUE(dragged.changed[plot::Axis_X] && dragged.changed[plot::Axis_Y]);
        // One notch forwards shrinks both ranges to 0.8 around the value under the pointer.
        const double mx = -dx + (at.x + 100 - first.pos.x) * 10.0 / first.size.x;
        EXPECT_NEAR(wheeled.limits.x.size(), 8.0, 1e-9);
        // The value under the pointer keeps its place: its share of the new 8 units equals its
        // share of the old 10, which began at -dx.
        EXPECT_NEAR((mx - wheeled.limits.x.min) / 8.0, (mx + dx) / 10.0, 1e-9);
        EXPECT_NEAR(wheeled.limits.y.size(), 1.6, 1e-9);
        // A frame without input leaves the zoomed limits alone, although `setup` asks for 0 to 10
        // again.
        expectRange(after.limits.x, wheeled.limits.x.min, wheeled.limits.x.max);
    }
}

TEST_F(Plots, StateIsKeptPerPlotId) {
    const Shot a = frame(
        Pointer{}, [] { plot::setupAxisLimits(plot::Axis_X, 0, 1); }, {}, "A");
    frame(
        Pointer{}, [] { plot::setupAxisLimits(plot::Axis_X, 0, 1); }, {}, "B");
    frame(
        Pointer{a.centre(), false, false, -2.0f}, [] { plot::setupAxisLimits(plot::Axis_X, 0, 1); }, {}, "A");
    // No setup here, so both plots show the limits kept in their state.
    const Shot a2 = frame(Pointer{}, {}, {}, "A");
    const Shot b2 = frame(Pointer{}, {}, {}, "B");
    // Two notches backwards divide the range by 0.8 twice: 1 / 0.64 = 1.5625. "B" had no wheel and
    // keeps 0 to 1.
    EXPECT_NEAR(a2.limits.x.size(), 1.5625, 1e-9);
    expectRange(b2.limits.x, 0, 1);
}

TEST_F(Plots, FitsIgnoreNonFiniteValuesAndHiddenItems) {
    // A point counts only if both coordinates are finite. The 1000 is paired with a NaN x, so the
    // top of the Y fit stays at 5.
    const std::vector<double> xs = {0, 1, 2, 3, kNaN}, ys = {1, kNaN, -2, 5, 1000};
    const std::vector<double> far = {100, -100};
    const auto items = [&] {
        plot::plotLine("data", xs.data(), ys.data(), 5);
        plot::hideNextItem();
        plot::plotLine("hidden", far.data(), far.data(), 2);
    };
    frame(Pointer{}, {}, items);  // a new plot without limits fits itself
    const Shot fitted = frame(Pointer{}, {}, items);
    expectRange(fitted.limits.x, 0, 3);
    expectRange(fitted.limits.y, -2, 5);

    // One point widens by half a unit each way; setNextAxisToFit fits only the axis asked for.
    const double one[] = {2.0, 7.0};
    const auto point = [&] { plot::plotLine("point", &one[0], &one[1], 1); };
    // The request is made before beginPlot and applies to the plot that begins next. X was not
    // asked for and keeps 0 to 3, while the single y of 7 becomes 6.5 to 7.5.
    frame(Pointer{}, {}, point, "p", 0, [] { plot::setNextAxisToFit(plot::Axis_Y); });
    const Shot single = frame(Pointer{}, {}, point);
    expectRange(single.limits.x, 0, 3);
    expectRange(single.limits.y, 6.5, 7.5);
}

TEST_F(Plots, AFitEachFrameYieldsToTheUsersZoom) {
    // The pattern of a Y axis fitted every frame until the user zooms it.
    double top = 1.0;
    const auto setup = [] { plot::setupAxisLimits(plot::Axis_X, 0, 1, plot::Cond_Always); };
    const auto items = [&] {
        // `top` is captured by reference, so each change below reaches the data of the next frame.
        const double xs[] = {0, 1}, ys[] = {0, top};
        plot::plotLine("rising", xs, ys, 2);
    };
    const auto fitY = [] { plot::setNextAxisToFit(plot::Axis_Y); };
    const Shot first = frame(Pointer{}, setup, items, "p", 0, fitY);
    top = 2.0;
    frame(Pointer{}, setup, items, "p", 0, fitY);
    top = 3.0;
    const Shot fitted = frame(Pointer{first.centre()}, setup, items, "p", 0, fitY);
    // The limits are one frame behind the data: `top` is 3 by now, but this frame shows the fit to
    // 2.
    expectRange(fitted.limits.y, 0, 2);
    EXPECT_FALSE(fitted.changed[plot::Axis_Y]);
    // The fit is asked for in this frame too, yet the wheel wins and the axis reports the user's
    // change. X does not, since its limits are always imposed.
    const Shot zoomed = frame(Pointer{first.centre(), false, false, 1.0f}, setup, items, "p", 0, fitY);
    EXPECT_TRUE(zoomed.changed[plot::Axis_Y]);
    EXPECT_FALSE(zoomed.changed[plot::Axis_X]);
    const Shot after = frame(Pointer{}, setup, items);
    expectRange(after.limits.y, zoomed.limits.y.min, zoomed.limits.y.max);
    // The zoom started from 0 to 3, the fit to the frame before it, so the range is 3 * 0.8 = 2.4
    // and stays so once no fit is asked for.
    EXPECT_NEAR(after.limits.y.size(), 3.0 * 0.8, 1e-9);
}

TEST_F(Plots, ALockedAxisLeavesMouseInputToTheOther) {
    // A whole-run overview: X locked to the run, Y free for wheel, drag and double-click.
    const auto setup = [] {
        plot::setupAxis(plot::Axis_X, nullptr, plot::AxisFlags_Lock | plot::AxisFlags_NoHighlight);
        plot::setupAxisLimits(plot::Axis_X, 0, 100, plot::Cond_Always);
        plot::setupAxisLimits(plot::Axis_Y, 0, 1, plot::Cond_Once);
    };
    const double xs[] = {0, 50, 100}, ys[] = {-3, 4, 1};
    const auto items = [&] { plot::plotLine("band", xs, ys, 3); };
    const Shot first = frame(Pointer{}, setup, items);
    const Shot dragged = drag(first.centre(), ImVec2(80, -50), setup, items);
    expectRange(dragged.limits.x, 0, 100);
    // Y spans 1 unit over the height, so dragging up by 50 pixels lowers its minimum by 50 /
    // height. The 80 pixels to the right do nothing to the locked X.
    EXPECT_NEAR(dragged.limits.y.min, -50.0 / first.size.y, 1e-9);
    const Shot wheeled = frame(Pointer{first.centre(), false, false, -1.0f}, setup, items);
    expectRange(wheeled.limits.x, 0, 100);
    // One notch backwards divides the range by 0.8, giving 1.25.
    EXPECT_NEAR(wheeled.limits.y.size(), 1.25, 1e-9);
    doubleClick(first.centre(), setup, items);
    // The double-click fits Y to the data, and this extra frame reads the result.
    const Shot fitted = frame(Pointer{}, setup, items);
    expectRange(fitted.limits.x, 0, 100);
    expectRange(fitted.limits.y, -3, 4);
}

TEST_F(Plots, AnAutoFitAxisIgnoresTheWheelWhileTheOtherKeepsItsZoom) {
    // A trend: X fitted every frame, Y fitted once and then left to the user's wheel.
    const auto setup = [] { plot::setupAxis(plot::Axis_X, "t", plot::AxisFlags_AutoFit); };
    const double xs[] = {10, 20, 30}, ys[] = {0, 10, 5};
    const auto items = [&] { plot::plotLine("trend", xs, ys, 3); };
    const auto fitY = [] { plot::setNextAxisToFit(plot::Axis_Y); };
    const Shot first = frame(Pointer{}, setup, items, "p", 0, fitY);
    frame(Pointer{first.centre()}, setup, items);
    frame(Pointer{first.centre(), false, false, 2.0f}, setup, items);
    const Shot zoomed = frame(Pointer{}, setup, items);
    expectRange(zoomed.limits.x, 10, 30);
    // Two notches forwards multiply the fitted range of 10 by 0.8 twice, giving 6.4. X is fitted
    // again in every frame and stays at 10 to 30.
    EXPECT_NEAR(zoomed.limits.y.size(), 10 * 0.64, 1e-9);
    frame(Pointer{}, setup, items, "p", 0, fitY);
    const Shot refitted = frame(Pointer{}, setup, items);
    // A new request replaces the user's zoom with the fit.
    expectRange(refitted.limits.y, 0, 10);
}

TEST_F(Plots, TheYAxisMenuFitsOnce) {
    const auto setup = [] { plot::setupAxisLimits(plot::Axis_Y, 0, 1); };
    const double xs[] = {0, 1}, ys[] = {5, 9};
    const auto items = [&] { plot::plotLine("line", xs, ys, 2); };
    const Shot first = frame(Pointer{}, setup, items);
    // Ten pixels left of the plot area, at mid-height, is on the Y axis and not in the plot.
    const ImVec2 onAxis(first.pos.x - 10, first.centre().y);
    frame(Pointer{onAxis}, setup, items);
    frame(Pointer{onAxis, false, true}, setup, items);
    frame(Pointer{onAxis}, setup, items);  // released: the menu opens
    frame(Pointer{onAxis}, setup, items);
    // The popup's window is null if no menu opened, and the assertion then ends the test before
    // the pointer is used.
    ImGuiWindow* menu = GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack[0].Window : nullptr;
    ASSERT_NE(menu, nullptr);
    // A point just inside the menu's padding, on its first entry.
    const ImVec2 entry = menu->Pos + ImGui::GetStyle().WindowPadding + ImVec2(8, 4);
    click(entry, setup, items);
    frame(Pointer{}, setup, items);  // fits
    const Shot fitted = frame(Pointer{}, setup, items);
    expectRange(fitted.limits.y, 5, 9);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    const Shot later = frame(Pointer{first.centre(), false, false, 1.0f}, setup, items);
    // The fit was made once: the wheel's zoom of 4 to 3.2 is not undone by another one.
    EXPECT_NEAR(later.limits.y.size(), 4 * 0.8, 1e-9);
}

TEST_F(Plots, ARightDragZoomsIntoItsBoxUnlessBoxesAreOff) {
    for (const plot::PlotFlags flags : {plot::PlotFlags_None, plot::PlotFlags_NoBoxSelect, plot::PlotFlags_NoInputs}) {
        SCOPED_TRACE(flags);
        const auto setup = [] {
            plot::setupAxisLimits(plot::Axis_X, 0, 10);
            plot::setupAxisLimits(plot::Axis_Y, 0, 10);
        };
        const Shot first = frame(Pointer{}, setup, {}, "p", flags);
        // The box runs from 20% to 60% of the area in both directions, measured from its top left.
        const ImVec2 from = first.pos + ImVec2(first.size.x * 0.2f, first.size.y * 0.2f);
        const ImVec2 to = first.pos + ImVec2(first.size.x * 0.6f, first.size.y * 0.6f);
        frame(Pointer{from}, setup, {}, "p", flags);
        for (int i = 0; i < kHeldFrames; ++i) frame(Pointer{from, false, true}, setup, {}, "p", flags);
        for (int i = 0; i < kHeldFrames; ++i) frame(Pointer{to, false, true}, setup, {}, "p", flags);
        frame(Pointer{to}, setup, {}, "p", flags);
        const Shot after = frame(Pointer{}, setup, {}, "p", flags);
        if (flags == plot::PlotFlags_None) {
            expectRange(after.limits.x, 2, 6, 1e-6);
            // Y is counted from the top of the area, so 20% and 60% down from 10 are 8 and 4,
            // while X gives 2 and 6 directly.
            expectRange(after.limits.y, 4, 8, 1e-6);
        } else {
            expectRange(after.limits.x, 0, 10);
            expectRange(after.limits.y, 0, 10);
        }
        // The limits are set only for a new plot, so a zoom left from this round would carry into
        // the next.
        plot::detail::plots().states.clear();
    }
}

TEST_F(Plots, TransformsMapTheLimitsToTheAreaEdges) {
    frames.frame(Pointer{ImVec2(300, 200)}, [] {});  // the window exists, so it can be hovered
    frames.frame(Pointer{ImVec2(300, 200)}, [&] {
        // A failed assertion here leaves only the lambda, so the window is still ended.
        ASSERT_TRUE(plot::beginPlot("t"));
        plot::setupAxisLimits(plot::Axis_X, -5, 15, plot::Cond_Always);
        plot::setupAxisLimits(plot::Axis_Y, 100, 200, plot::Cond_Always);
        const ImVec2 pos = plot::plotPos(), size = plot::plotSize();
        const ImVec2 lowLeft = plot::plotToPixels(-5, 100), highRight = plot::plotToPixels(15, 200);
        EXPECT_FLOAT_EQ(lowLeft.x, pos.x);
        EXPECT_FLOAT_EQ(lowLeft.y, pos.y + size.y);
        EXPECT_FLOAT_EQ(highRight.x, pos.x + size.x);
        EXPECT_FLOAT_EQ(highRight.y, pos.y);
        const plot::PlotPoint back = plot::pixelsToPlot(plot::plotToPixels(2.5, 150));
        // Pixels are floats, so a round trip through them loses some precision and needs a wider
        // tolerance.
        EXPECT_NEAR(back.x, 2.5, 1e-4);
        EXPECT_NEAR(back.y, 150, 1e-4);
        const plot::PlotPoint mouse = plot::plotMousePos();
        EXPECT_NEAR(plot::plotToPixels(mouse).x, 300, 1e-3);
        // Compared with the rectangle itself, so the check holds wherever the layout puts the plot
        // area.
        EXPECT_EQ(plot::isPlotHovered(), ImRect(pos, pos + size).Contains(ImVec2(300, 200)));
        plot::endPlot();
    });
}

TEST_F(Plots, AFixedGutterLinesUpStackedPlotsAndCustomTicksKeepTheirText) {
    const double rows[] = {0.5, 1.5};
    // The "%d" must come through as plain text, not as a format, and the second name is wider than
    // the 60-pixel gutter.
    const char* names[] = {"100%d", "a very long name of a row, longer than any gutter"};
    // A negative value stands for no fixed gutter. Each plot then makes room for its own labels,
    // and the left edges differ.
    for (const float gutter : {-1.0f, 60.0f}) {
        ImVec2 top, bottom, topSize, bottomSize;
        frames.frame(Pointer{}, [&] {
            if (plot::beginPlot("top", ImVec2(-1, 200))) {
                if (gutter >= 0) plot::setupLeftGutter(gutter);
                plot::setupAxisLimits(plot::Axis_Y, -123456.75, 0, plot::Cond_Always);
                top = plot::plotPos();
                topSize = plot::plotSize();
                plot::endPlot();
            }
            if (plot::beginPlot("logic", ImVec2(-1, 100), plot::PlotFlags_NoLegend)) {
                if (gutter >= 0) plot::setupLeftGutter(gutter);
                plot::setupAxisLimits(plot::Axis_Y, 0, 2, plot::Cond_Always);
                plot::setupAxisTicks(plot::Axis_Y, rows, 2, names);
                bottom = plot::plotPos();
                bottomSize = plot::plotSize();
                plot::endPlot();
            }
        });
        if (gutter < 0) {
            EXPECT_NE(top.x, bottom.x);
            continue;
        }
        // The area starts after the window's padding, the plot's padding and the gutter, whatever
        // the labels need.
        EXPECT_EQ(top.x, ImGui::GetStyle().WindowPadding.x + plot::style().plotPadding.x + gutter);
        EXPECT_EQ(top.x, bottom.x);
        EXPECT_EQ(topSize.x, bottomSize.x);
    }
    // The stored ticks are those of the last round, where the gutter was 60. They must hold the
    // full names even though the gutter is too narrow for them.
    const plot::detail::AxisState& y = state("logic").axes[plot::Axis_Y];
    ASSERT_EQ(y.ticks.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::string(plot::detail::spanBegin(y.tickText, y.ticks[i].text),
                              plot::detail::spanEnd(y.tickText, y.ticks[i].text)),
                  names[i]);
        EXPECT_EQ(y.ticks[i].value, rows[i]);
    }
}

}  // namespace
