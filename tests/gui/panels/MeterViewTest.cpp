/*
 * Draws a row of meter cells through gui::drawMeterPanel in headless ImGui frames and checks cell
 * sizes, refresh times, the settings popup and signals dropped on a cell. The fixture binds four
 * cells to the four channels of a small store, and drawer() wraps the draw call so that
 * PanelFrames can run it inside a frame. Results are read back from panel.meter and host, which
 * the draw call updates, so a test has to run a frame before it looks at them. The digit-size
 * formula is tested on its own, without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PanelFrames.h"
#include "StoreFixtures.h"
#include "app/Theme.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/SignalDrag.h"
#include "gui/panels/MeterView.h"

namespace {

using namespace panelstest;

class MeterView : public ::testing::Test {
protected:
    // The content region is 400 wide: room for four cells, but not for eight that are 60 wide.
    MeterView() : frames_(400) {
        store.configure(4, 8, 1 << 14);
        // Sample i has the value i, so the newest of the 5000 is 4999 and a cell's text shows
        // which sample it read.
        for (uint16_t slot = 0; slot < 4; ++slot) pushSamples(store, slot, 5000, [](uint64_t i) { return double(i); });
        context.analogNames = {"Ua", "Ub", "Uc", "Ia"};
        panel.id = "panel_7";
        panel.kind = gui::PanelKind::MeterRow;
        std::string note;
        gui::meterResize(panel.meter, 4, note);
        for (uint16_t i = 0; i < 4; ++i) {
            panel.meter.cells[i].channel = i;
            panel.meter.cells[i].scope = gui::MeterScope::Tail;
        }
    }

    void draw(float height = 200, bool editable = true) {
        gui::drawMeterPanel(panel, host, store, context, feed, height, editable);
    }
    // The closure copies its two arguments but reaches panel and feed through this, so changes a
    // test makes between frames show in the next one.
    std::function<void()> drawer(float height = 200, bool editable = true) {
        return [this, height, editable] { draw(height, editable); };
    }

    gui::CanvasHost host;
    gui::Panel panel;
    dsp::ChannelStore store;
    dsp::RunContext context = appliedContext(1000, 4, 8);
    gui::MeterFeed feed;
    PanelFrames frames_;
};

TEST(MeterCells, DigitsShrinkToFitAShortCellAndATallerOneOnlyAddsSpace) {
    const gui::MeterCellMetrics m;  // a 14 px font: digits from 19.6 to 44.8 px
    const float full = gui::meterFullCellHeight(m);
    EXPECT_NEAR(gui::meterCellDigitSize(full, m), 3.2f * 14, 1e-3) << "the biggest digits";
    EXPECT_NEAR(gui::meterCellDigitSize(full + 100, m), 3.2f * 14, 1e-3) << "no bigger in a taller cell";
    // The full height is the least one that still gives the largest digits, so ten pixels less
    // must already shrink them.
    EXPECT_LT(gui::meterCellDigitSize(full - 10, m), 3.2f * 14);
    // A cell too short for the smallest size of the formula: the digits take what the label and
    // note lines leave, so that nothing overflows the cell.
    for (const float height : {90.0f, 75.0f, 65.0f}) {
        const float digits = gui::meterCellDigitSize(height, m);
        EXPECT_LE(digits + 2 * m.windowPaddingY + 2 * m.lineWithSpacing, height + 1e-3) << height;
        EXPECT_GT(digits, 0) << height;
    }
}

TEST_F(MeterView, EightCellsInANarrowPanelKeepTheirWidthAndRunPastItsEdge) {
    std::string note;
    gui::meterResize(panel.meter, 8, note);
    frames_.frames(2, drawer());
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    for (size_t i = 0; i < 8; ++i) {
        const gui::MeterCell& cell = panel.meter.cells[i];
        // Eight cells of 60 take 480 plus seven gaps, more than the 400 there are, so the width
        // holds at 60 instead of shrinking further.
        EXPECT_EQ(cell.rect[2], 60.0f) << i;
        EXPECT_NEAR(cell.rect[0], panel.meter.cells[0].rect[0] + float(i) * (60 + spacing), 0.5f) << i;
    }
    const gui::MeterCell& last = panel.meter.cells[7];
    EXPECT_GT(last.rect[0] + last.rect[2], 400.0f);

    // Four cells share the width.
    gui::meterResize(panel.meter, 4, note);
    frames_.frames(2, drawer());
    // Four cells have three gaps between them, and what the gaps leave is split evenly.
    EXPECT_NEAR(panel.meter.cells[0].rect[2], (400 - 3 * spacing) / 4, 0.5f);
    EXPECT_NEAR(panel.meter.cells[0].rect[3], 200 - ImGui::GetFrameHeightWithSpacing(), 0.5f);
}

// Nothing is recomputed while the row is too low or has no cells; at the height it needs again the
// next frame refreshes.
TEST_F(MeterView, ATooLowRowShowsNoCellsAndDoesNotRefresh) {
    float rowHeight = 0;
    // Read inside a frame, because ImGui derives this height from the current font, which is set
    // up when a frame begins.
    frames_.frame([&] { rowHeight = ImGui::GetFrameHeightWithSpacing(); });
    // One pixel below the least height that shows cells.
    frames_.frames(5, drawer(rowHeight + gui::kMeterMinCellHeight - 1));
    EXPECT_EQ(panel.meter.nextRefreshAt, 0.0);
    EXPECT_FALSE(panel.meter.cells[0].hasValue);
    EXPECT_EQ(panel.meter.cells[0].rect[2], 0.0f) << "no cell was drawn";

    // Swapping in a default row leaves the panel with no cells; the second swap brings the bound
    // cells back for the last part.
    gui::MeterRow empty;
    std::swap(empty, panel.meter);
    frames_.frames(3, drawer());
    EXPECT_EQ(panel.meter.nextRefreshAt, 0.0);
    std::swap(empty, panel.meter);

    // Exactly the least height counts as high enough, and a single frame has to both draw and
    // refresh.
    frames_.frame(drawer(rowHeight + gui::kMeterMinCellHeight));
    EXPECT_GT(panel.meter.nextRefreshAt, 0.0);
    EXPECT_TRUE(panel.meter.cells[0].hasValue);
    EXPECT_EQ(panel.meter.cells[0].text, "4999.000");
}

// Refreshes come `1 / refreshHz` apart, at least every 5 s, whatever a layout stored.
TEST_F(MeterView, RefreshesFollowTheRateWithAFloorOfOneIn5Seconds) {
    struct Case {
        double hz, period;
    };
    // 0.1 Hz would mean 10 s and is held to 5; a rate of 0 or NaN gives no usable period and must
    // end at 5 as well.
    const Case cases[] = {{2, 0.5}, {0.5, 2}, {0.1, 5}, {0, 5}, {std::numeric_limits<double>::quiet_NaN(), 5}};
    for (const Case& c : cases) {
        panel.meter.refreshHz = c.hz;
        // Makes a refresh due at once; otherwise the case would first wait out the time scheduled
        // by the one before.
        panel.meter.nextRefreshAt = 0;
        // 660 frames are 11 s at 60 frames per second. nextRefreshAt is passed by reference, so
        // the helper sees it move while the frames run.
        const std::vector<double> at = frames_.refreshTimes(60 * 11, drawer(), panel.meter.nextRefreshAt);
        // The first frame counts too: 2 Hz gives 22 + 1 = 23 refreshes, a 5 s period 2 + 1 = 3.
        // The tolerance of one allows for refreshes that wait for the next frame and so drift
        // later.
        EXPECT_NEAR(double(at.size()), std::floor(11 / c.period) + 1, 1) << c.hz;
        PanelFrames::expectSpacing(at, c.period);
    }
}

TEST_F(MeterView, TheFeedIsCopiedWithTheCursorPairInOrder) {
    feed.screenFrom = 100;
    feed.screenTo = 900;
    feed.frozen = true;
    feed.cursorsOn = true;
    feed.cursorFrom = 700;  // handed over the wrong way round
    feed.cursorTo = 300;
    frames_.frame(drawer());
    const gui::MeterRow& row = panel.meter;
    EXPECT_EQ(row.screenFrom, 100u);
    EXPECT_EQ(row.screenTo, 900u);
    EXPECT_TRUE(row.frozen);
    EXPECT_TRUE(row.cursorsOn);
    EXPECT_EQ(row.cursorFrom, 300u);
    EXPECT_EQ(row.cursorTo, 700u);
}

// The settings popup opens right below its button and remembers its identity.
TEST_F(MeterView, TheSettingsPopupOpensBelowItsButton) {
    frames_.frame(drawer());
    const gui::Rect4 button = panel.meterButtonRect;
    ASSERT_GT(button[2], 0);
    // The button's place is known only after the frame above has drawn it.
    frames_.click(ImVec2(button[0] + button[2] / 2, button[1] + button[3] / 2), drawer());
    frames_.frame(drawer());
    ASSERT_NE(panel.meter.cells.size(), 0u);
    ImGuiWindow* popup = nullptr;
    // The id alone is not enough, since ImGui keeps the windows of closed popups in this list;
    // Active means it was drawn in the latest frame.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->PopupId == panel.meterPopupId && w->Active) popup = w;
    ASSERT_NE(popup, nullptr) << "the popup is not open";
    // Ordinary windows have a PopupId of 0, so an id that was never stored could match one of them
    // in the search above.
    EXPECT_NE(panel.meterPopupId, 0u);
    EXPECT_EQ(popup->Pos.x, button[0]);
    EXPECT_EQ(popup->Pos.y, button[1] + button[3] + ImGui::GetStyle().ItemSpacing.y);
}

// Drags a payload from a button in another window onto cell `index` and releases it there.
class MeterDrop : public MeterView {
protected:
    // Plays a whole drag in the order ImGui needs: hover the source, press, move with the button
    // held, release. The first two frames lay out the cells, so that their rectangles give the
    // point to drop on.
    void dragOnto(size_t index, const void* bytes, int size, bool editable) {
        frames_.frames(2, drawer(200, editable));
        const gui::Rect4& r = panel.meter.cells[index].rect;
        // (560, 560) lies on the 120 x 120 button of the window placed at (500, 500), clear of the
        // canvas on the left.
        const ImVec2 cell(r[0] + r[2] / 2, r[1] + r[3] / 2), source(560, 560);
        // Passed as `extra`, so it is drawn after the canvas in the same frame. It has to be
        // submitted throughout the drag, or the source would vanish.
        const auto sourceWindow = [&] {
            ImGui::SetNextWindowPos(ImVec2(500, 500));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("signals");
            ImGui::Button("signal", ImVec2(120, 120));
            if (ImGui::BeginDragDropSource()) {
                ImGui::SetDragDropPayload(gui::kSignalDragType, bytes, size_t(size));
                ImGui::EndDragDropSource();
            }
            ImGui::End();
        };
        frames_.frame(drawer(200, editable), source, false, sourceWindow);
        frames_.frame(drawer(200, editable), source, false, sourceWindow);  // the window is there to be hovered
        frames_.frame(drawer(200, editable), source, true, sourceWindow);
        frames_.frame(drawer(200, editable), cell, true, sourceWindow);
        // The drag starts in the frame before, after the canvas was drawn, so this is the first
        // frame in which the cell can see the payload. ImGui delivers on release only to a target
        // that accepted the payload in the previous frame.
        frames_.frame(drawer(200, editable), cell, true, sourceWindow);
        ImVec4 highlight = gui::col(gui::Role::Selection);
        // 56 of 255 as a fraction, which converts back to the byte 56; the search compares colours
        // exactly.
        highlight.w = 56.0f / 255.0f;
        // Has to be read before the release, because the next frame replaces the draw data.
        hoverHighlight = PanelFrames::drewColour(ImGui::GetColorU32(highlight));
        frames_.frame(drawer(200, editable), cell, false, sourceWindow);
        frames_.frame(drawer(200, editable), cell, false, sourceWindow);
    }
    void dragSignal(size_t index, bool analog, uint16_t id, bool editable) {
        gui::SignalDrag payload;
        gui::makeSignalDrag({analog, id, ""}, payload);
        const auto bytes = gui::signalDragBytes(payload);
        dragOnto(index, bytes.data(), int(bytes.size()), editable);
    }
    // Set by the latest dragOnto: whether the highlight colour was drawn while the button was
    // still down.
    bool hoverHighlight = false;
};

TEST_F(MeterDrop, ADroppedSignalRebindsTheCellAndSaysSo) {
    // Channels count from 0 but the notice from 1, so channel 3 is reported as CH4, with the
    // fourth name in the context.
    dragSignal(1, true, 3, true);
    EXPECT_TRUE(hoverHighlight) << "the hovered cell lights up before the drop";
    EXPECT_EQ(host.notice, "本格改为 CH4 Ia");
    EXPECT_EQ(panel.meter.cells[1].channel, 3);
    EXPECT_EQ(panel.meter.cells[0].channel, 0) << "only the cell under the pointer";

    // Dropping the same signal again changes nothing and gets its own notice.
    dragSignal(1, true, 3, true);
    EXPECT_EQ(host.notice, "该格已绑定此信号");

    dragSignal(2, false, 1, false);  // while acquiring
    EXPECT_EQ(host.notice, gui::gateWhy());
    // The refused signal was a digital one with id 1, so both the kind and the channel must be
    // unchanged.
    EXPECT_TRUE(panel.meter.cells[2].analog);
    EXPECT_EQ(panel.meter.cells[2].channel, 2);

    // The payload has the right drag type but not the content of a signal, so it reaches the cell
    // and is turned down there.
    const uint8_t junk[5] = {1, 2, 3, 4, 5};
    dragOnto(2, junk, 5, true);
    EXPECT_EQ(host.notice, "拖入的内容不是有效信号。");
    EXPECT_EQ(panel.meter.cells[2].channel, 2);
}

}  // namespace
