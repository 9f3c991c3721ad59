/*
 * Checks what plot items leave behind after headless frames: legend entries, hidden flags, fitted
 * ranges and the vertices written to the window's draw list. The fixture wraps each set of item
 * calls in beginPlot, axis setup and endPlot, and the tests then read the plot's stored state or
 * the vertices that capture() copied. State lives in the plot context between frames, so several
 * tests run a first frame to register items and check a later one. Expected pixels come from
 * plotToPixels, called in the same frame as the item so that both use the same limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotItems.h"
#include "gui/plot/PlotState.h"
#include "tests/gui/plot/PlotFrames.h"

namespace {

namespace plot = gui::plot;
using plottest::Pointer;

// Copies of the legend's text, colours and rectangles, so that a test can compare them after later
// frames have changed the plot's state. The same index in the three vectors means the same entry.
struct Legend {
    std::vector<std::string> names;
    std::vector<ImU32> colors;
    std::vector<ImRect> rects;
    ImRect area;
};

Legend legendOf(const plot::detail::PlotState& s) {
    Legend l;
    // An entry holds its text as a span of the shared `legendText`, so each name is rebuilt from a
    // begin and an end pointer.
    for (const auto& e : s.legend) {
        l.names.emplace_back(plot::detail::spanBegin(s.legendText, e.text),
                             plot::detail::spanEnd(s.legendText, e.text));
        l.colors.push_back(e.color);
        l.rects.push_back(e.rect);
    }
    l.area = s.area;
    return l;
}

// Vertices an item wrote into the window's draw list.
struct Written {
    // Copied rather than pointed to, since later items can make the draw list's buffer move and
    // the next frame resets it.
    std::vector<ImDrawVert> vertices;
};

class Items : public ::testing::Test {
protected:
    // One frame of plot "p" over [0, 10] x [0, 10] unless `setup` says otherwise.
    void frame(const Pointer& p, const std::function<void()>& items, const std::function<void()>& setup = {}) {
        frames.frame(p, [&] {
            // When no plot begins, setup, items and endPlot are all skipped, since only an open
            // plot may be ended.
            if (!plot::beginPlot("p", ImVec2(-1, 400))) return;
            // An omitted `setup` is an empty function and gives the default limits. A lambda that
            // does nothing still counts as set, so `[] {}` leaves the axes without limits and the
            // new plot fits itself.
            if (setup) {
                setup();
            } else {
                plot::setupAxisLimits(plot::Axis_X, 0, 10, plot::Cond_Always);
                plot::setupAxisLimits(plot::Axis_Y, 0, 10, plot::Cond_Always);
            }
            items();
            plot::endPlot();
        });
    }
    // The vertices `item` adds to the draw list.
    static Written capture(const std::function<void()>& item) {
        ImDrawList* dl = plot::plotDrawList();
        // The size before the call marks where the item's vertices start. The data pointer is read
        // only after the call, because growing the buffer may move it.
        const int before = dl->VtxBuffer.Size;
        item();
        Written w;
        w.vertices.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
        return w;
    }
    // Takes the first stored plot, so at least one frame must have run, and the test must keep to
    // a single plot id.
    plot::detail::PlotState& state() { return plot::detail::plots().states.begin()->second; }

    plottest::PlotFrames frames;
};

// Starts from the first vertex rather than an empty rectangle at the origin, which would stretch
// the box to (0, 0). `first + count` must not exceed the size of `v`.
ImRect bounds(const std::vector<ImDrawVert>& v, size_t first, size_t count) {
    ImRect r(v[first].pos, v[first].pos);
    for (size_t i = first; i < first + count; ++i) r.Add(v[i].pos);
    return r;
}

TEST_F(Items, TheLegendSitsTopRightAndAClickHidesAndShowsAnItem) {
    const double xs[] = {1, 2}, a[] = {1, 1}, b[] = {20, 30};
    bool hidden = false, known = false;
    auto items = [&] {
        plot::plotLine("a", xs, a, 2);
        // Asked before "b" is plotted, so the first frame reports it as unknown, and later frames
        // report what earlier ones left behind.
        hidden = plot::itemHidden("b", &known);
        plot::plotLine("b", xs, b, 2);
    };
    auto fitting = [] { plot::setupAxes(nullptr, nullptr, plot::AxisFlags_AutoFit, plot::AxisFlags_AutoFit); };
    frame(Pointer{}, items, fitting);
    EXPECT_FALSE(known);
    frame(Pointer{}, items, fitting);
    EXPECT_TRUE(known);
    EXPECT_FALSE(hidden);
    Legend l = legendOf(state());
    ASSERT_EQ(l.names, (std::vector<std::string>{"a", "b"}));
    // An entry's right edge lies the sum of both paddings inside the plot area's right edge, to
    // within a pixel.
    const float pad = plot::style().legendPadding.x + plot::style().legendInnerPadding.x;
    EXPECT_NEAR(l.rects[0].Max.x, l.area.Max.x - pad, 1.0f);
    EXPECT_NEAR(l.rects[0].Min.y, l.area.Min.y + plot::style().legendPadding.y + plot::style().legendInnerPadding.y,
                1.0f);
    EXPECT_LT(l.rects[0].Max.y, l.rects[1].Min.y);

    const ImVec2 onB = l.rects[1].GetCenter();
    // The same click is made twice: the first round hides "b" and the second, starting from that
    // state, shows it again.
    for (const bool expectHidden : {true, false}) {
        frame(Pointer{onB}, items, fitting);
        for (int held = 0; held < 4; ++held) frame(Pointer{onB, true}, items, fitting);  // a press lasts
        frame(Pointer{onB}, items, fitting);                                             // released: toggled
        frame(Pointer{}, items, fitting);
        EXPECT_EQ(hidden, expectHidden);
        // One more frame gives the automatic fit a full frame of items with the new visibility to
        // work from.
        frame(Pointer{}, items, fitting);
        // Its entry stays; the fit leaves the hidden item out.
        EXPECT_EQ(legendOf(state()).names.size(), 2u);
        // With "b" hidden, only the constant 1 of "a" is fitted, and a single value is widened by
        // half a unit to 1.5. With both shown, the top is the 30 of "b".
        EXPECT_EQ(state().axes[plot::Axis_Y].max, expectHidden ? 1.5 : 30.0);
    }
}

TEST_F(Items, NamesFromOutsideAreShownVerbatimAndKeptApart) {
    const double xs[] = {1, 2}, ys[] = {1, 2};
    // Each flag starts at the opposite of its expected value, so a call that left it untouched
    // would fail the test.
    bool knownKey = false, knownOther = true, knownLabel = false;
    auto items = [&] {
        // With a key set, the whole label is shown, "##" included, and the key tells items apart:
        // one label under keys 7 and 8 gives two entries. Without a key, "##" ends the visible
        // text, and a label that starts with it gets no entry.
        for (const unsigned key : {7u, 8u}) {
            plot::setNextItemKey(key);
            plot::plotLine("50% ##x", xs, ys, 2);
        }
        plot::plotLine("##no entry", xs, ys, 2);
        plot::plotLine("shown##id", xs, ys, 2);
        plot::plotLine("shown##id", xs, ys, 2);  // the same item again
        plot::itemHiddenByKey(7, &knownKey);
        plot::itemHiddenByKey(9, &knownOther);
        plot::itemHidden("shown##id", &knownLabel);
    };
    frame(Pointer{}, items);
    frame(Pointer{}, items);
    EXPECT_EQ(legendOf(state()).names, (std::vector<std::string>{"50% ##x", "50% ##x", "shown"}));
    EXPECT_TRUE(knownKey);
    EXPECT_FALSE(knownOther);
    EXPECT_TRUE(knownLabel);
}

TEST_F(Items, HiddenStateCanBeImposedEveryFrameOrOnlyAtFirst) {
    const double xs[] = {1, 2}, ys[] = {1, 2};
    bool hidden = false;
    auto submit = [&](bool hide, plot::Cond cond) {
        frame(Pointer{}, [&] {
            plot::hideNextItem(hide, cond);
            plot::plotLine("x", xs, ys, 2);
            // Read after the line is plotted in the same frame, so the result already includes
            // what the condition did.
            hidden = plot::itemHidden("x");
        });
    };
    submit(true, plot::Cond_Once);
    EXPECT_TRUE(hidden);
    submit(false, plot::Cond_Once);  // known already: Once changes nothing
    EXPECT_TRUE(hidden);
    submit(false, plot::Cond_Always);
    EXPECT_FALSE(hidden);
}

TEST_F(Items, AutomaticColoursFollowTheColormapInArrivalOrder) {
    const ImVec4 three[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    plot::setStyleColormap(plot::addColormap("rgb", three, 3, true));
    const double xs[] = {1, 2}, ys[] = {1, 2};
    frame(Pointer{}, [&] {
        // Four items share three colours, so "d" wraps round to the first one.
        for (const char* name : {"a", "b", "c", "d"}) plot::plotLine(name, xs, ys, 2);
    });
    const std::vector<ImU32> expected = {ImGui::GetColorU32(three[0]), ImGui::GetColorU32(three[1]),
                                         ImGui::GetColorU32(three[2]), ImGui::GetColorU32(three[0])};
    EXPECT_EQ(legendOf(state()).colors, expected);
    // Each keeps its entry whatever the order; a line style colours one frame only.
    frame(Pointer{}, [&] {
        plot::plotLine("c", xs, ys, 2);
        plot::setNextLineStyle(ImVec4(1, 1, 1, 1));
        plot::plotLine("a", xs, ys, 2);
        plot::plotLine("b", xs, ys, 2);
    });
    // The legend follows this frame's order and lists only this frame's items, so "d" is gone. "c"
    // and "b" keep the colours of their first arrival, while "a" shows the white set for this
    // frame.
    EXPECT_EQ(legendOf(state()).colors, (std::vector<ImU32>{expected[2], IM_COL32_WHITE, expected[1]}));
}

TEST(PlotItems, LinesOfManyVerticesStayWithinSixteenBitIndices) {
    for (const bool vertexOffsets : {true, false}) {
        SCOPED_TRACE(vertexOffsets ? "renderer with vertex offsets" : "renderer without");
        // Each round needs its own context, because the constructor sets the back end flag.
        plottest::PlotFrames own(vertexOffsets);
        const int n = 5000;
        std::vector<double> xs(n), ys(n);
        for (int i = 0; i < n; ++i) {
            xs[i] = 10.0 * i / (n - 1);
            // The values stay between 1 and 9, inside the limits of 0 to 10, so no part of a line
            // is out of view.
            ys[i] = 5 + 4 * std::sin(i * 1.7);
        }
        size_t vertices = 0;
        own.frame(Pointer{}, [&] {
            ASSERT_TRUE(plot::beginPlot("many", ImVec2(-1, -1)));
            plot::setupAxisLimits(plot::Axis_X, 0, 10, plot::Cond_Always);
            plot::setupAxisLimits(plot::Axis_Y, 0, 10, plot::Cond_Always);
            // 30 lines of 5000 points make 150000 points, far more than the 65536 vertices that a
            // 16-bit index can tell apart.
            for (int k = 0; k < 30; ++k) {
                plot::setNextLineStyle(plot::kAutoColor, 3.0f);
                plot::plotLine(("line " + std::to_string(k)).c_str(), xs.data(), ys.data(), n);
            }
            plot::endPlot();
            vertices = static_cast<size_t>(ImGui::GetWindowDrawList()->VtxBuffer.Size);
        });
        // Every index of every command, offset by the command's vertex offset, names a vertex.
        const ImDrawData* data = ImGui::GetDrawData();
        size_t checked = 0;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                for (unsigned int i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
                    ASSERT_LT(list->IdxBuffer[static_cast<int>(i)] + cmd.VtxOffset,
                              static_cast<unsigned>(list->VtxBuffer.Size));
                    ++checked;
                }
            }
        }
        // Without this, the loops above would also pass on an empty draw list.
        EXPECT_GT(checked, 0u);
        // With vertex offsets the list may outgrow 65536 vertices, since each command counts from
        // its own offset. Without them the total must stay below that, yet above 30000 to show
        // that lines were still drawn in number.
        if (vertexOffsets) {
            EXPECT_GT(vertices, 100000u);
        } else {
            EXPECT_LT(vertices, 65536u);
            EXPECT_GT(vertices, 30000u);
        }
    }
}

TEST_F(Items, BarsAreCentredOnTheirXWithOneWidth) {
    const double xs[] = {1, 2, 3}, hs[] = {2, -1, 4};
    Written w;
    ImVec2 lowLeft, highRight;
    frame(Pointer{}, [&] {
        w = capture([&] { plot::plotBars("bars", xs, hs, 3, 0.5); });
        // The first bar is centred on x = 1 with width 0.5, so it runs from 0.75 to 1.25, and from
        // the base at 0 up to its height of 2.
        lowLeft = plot::plotToPixels(0.75, 0);
        highRight = plot::plotToPixels(1.25, 2);
    });
    ASSERT_GE(w.vertices.size(), 4u);
    const ImRect first = bounds(w.vertices, 0, 4);  // the first bar's fill
    EXPECT_FLOAT_EQ(first.Min.x, lowLeft.x);
    EXPECT_FLOAT_EQ(first.Max.x, highRight.x);
    // Screen y grows downwards, so the bar's base is the rectangle's Max.y and its top is Min.y.
    EXPECT_FLOAT_EQ(first.Max.y, lowLeft.y);
    EXPECT_FLOAT_EQ(first.Min.y, highRight.y);

    // The fit of a new plot spans the bars' edges and reaches 0.
    plot::detail::plots().states.clear();
    frame(
        Pointer{}, [&] { plot::plotBars("bars", xs, hs, 3, 0.5); }, [] {});
    const auto& axes = state().axes;
    // Half a bar width is added at both ends: 1 - 0.25 and 3 + 0.25.
    EXPECT_DOUBLE_EQ(axes[plot::Axis_X].min, 0.75);
    EXPECT_DOUBLE_EQ(axes[plot::Axis_X].max, 3.25);
    EXPECT_DOUBLE_EQ(axes[plot::Axis_Y].min, -1);
    EXPECT_DOUBLE_EQ(axes[plot::Axis_Y].max, 4);
}

TEST_F(Items, HeatmapRowZeroIsAtTheBottomInThePushedColormap) {
    const float values[] = {0.0f, 0.25f,  // row 0, lowest y
                            1.0f, NAN};   // row 1; its second cell stays empty
    Written w;
    float middle = 0;
    frame(Pointer{}, [&] {
        plot::pushColormap(plot::Colormap_Viridis);
        w = capture([&] { plot::plotHeatmap("##map", values, 2, 2, 0, 1, {0, 0}, {10, 10}); });
        plot::popColormap();
        // Two rows over 0 to 10 meet at y = 5, so this pixel row separates them.
        middle = plot::plotToPixels(0, 5).y;
    });
    ASSERT_EQ(w.vertices.size(), 12u);  // three cells
    const struct {
        float t;
        bool bottom;
    } cells[] = {{0.0f, true}, {0.25f, true}, {1.0f, false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ImRect r = bounds(w.vertices, 4 * i, 4);
        EXPECT_EQ(r.GetCenter().y > middle, cells[i].bottom);
        // The scale runs from 0 to 1, so a cell's value is also its position in the colormap. The
        // map is named here because the pushed one was popped inside the frame.
        EXPECT_EQ(w.vertices[4 * i].col, ImGui::GetColorU32(plot::sampleColormap(cells[i].t, plot::Colormap_Viridis)));
    }
    EXPECT_LT(bounds(w.vertices, 0, 4).Max.x, bounds(w.vertices, 4, 4).Max.x);
}

TEST_F(Items, AnImagePutsUv0AtItsTopLeft) {
    Written w;
    ImVec2 topLeft;
    frame(Pointer{}, [&] {
        w = capture([&] {
            plot::plotImage("##img", reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7)), {2, 1}, {8, 9},
                            ImVec2(0, 1), ImVec2(1, 0));
        });
        // The image covers x from 2 to 8 and y from 1 to 9, and plot y grows upwards, so its top
        // left is (2, 9).
        topLeft = plot::plotToPixels(2, 9);
    });
    ASSERT_EQ(w.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(w.vertices[0].pos.x, topLeft.x);
    EXPECT_FLOAT_EQ(w.vertices[0].pos.y, topLeft.y);
    EXPECT_EQ(w.vertices[0].uv.x, 0.0f);
    EXPECT_EQ(w.vertices[0].uv.y, 1.0f);
    // The second corner's uv has y = 0, so v falls from 1 at the top to 0 at the bottom.
    EXPECT_EQ(w.vertices[2].uv.y, 0.0f);
}

TEST_F(Items, HiddenItemsDrawNothingAndOutOfViewPointsAreSkipped) {
    // The third point, at x = 50, lies outside the default view of 0 to 10.
    const double xs[] = {1, 5, 50}, ys[] = {1, 5, 5};
    Written hiddenLine, scatter, shaded, vlines;
    frame(Pointer{}, [&] {
        plot::hideNextItem();
        hiddenLine = capture([&] { plot::plotLine("hidden", xs, ys, 3); });
        plot::setNextMarkerStyle(plot::Marker_Square, 3);
        scatter = capture([&] { plot::plotScatter("dots", xs, ys, 3); });
        shaded = capture([&] { plot::plotShaded("band", xs, xs, ys, 2); });
        vlines = capture([&] { plot::plotVLines("marks", xs, 3); });
    });
    EXPECT_TRUE(hiddenLine.vertices.empty());
    // Two squares drawn (fill and outline each), the one at x = 50 left out.
    Written one;
    frame(Pointer{}, [&] {
        plot::setNextMarkerStyle(plot::Marker_Square, 3);
        one = capture([&] { plot::plotScatter("dots", xs, ys, 1); });
    });
    // The frame with one point gives the vertex count of a single marker, so the test need not
    // know how many a square's fill and outline take.
    EXPECT_EQ(scatter.vertices.size(), 2 * one.vertices.size());
    EXPECT_EQ(shaded.vertices.size(), 4u);  // one segment, edges not crossing
    ASSERT_FALSE(vlines.vertices.empty());
    EXPECT_EQ(vlines.vertices.size() % 2, 0u);
}

}  // namespace
