/*
 * Checks the measurement table at three depths: binding many signals at once, turning one row into
 * cell texts, and the drawn panel itself. The first two tests call the model functions directly on
 * plain values. The fixture tests keep panel, store, context and feed as members and run the
 * drawing function frame by frame, so what one frame stores in the panel is what the next one
 * starts from.
 */
#include <gtest/gtest.h>

#include <limits>

#include "PanelFrames.h"
#include "StoreFixtures.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/panels/MeasureView.h"

namespace {

using namespace panelstest;
using Col = gui::MeasureCol;

// Has no rows yet: the bulk test counts on all eight being free, and the refresh test on a table
// with nothing to refresh.
gui::Panel measurePanel() {
    gui::Panel panel;
    panel.id = "panel_3";
    panel.kind = gui::PanelKind::Measure;
    panel.title = "测量表 3";
    return panel;
}

std::vector<uint16_t> rowsOf(const gui::Panel& panel) {
    std::vector<uint16_t> ids;
    for (const gui::MeasureEntry& row : panel.measure.rows) ids.push_back(row.channel);
    return ids;
}

// "全选" with more signals than free rows binds in list order until the table is full; every refusal
// replaces the one before and the pass goes on.
TEST(MeasureBulkBind, FillsInListOrderAndKeepsTheLastRefusal) {
    gui::Panel panel = measurePanel();
    std::vector<gui::SignalOption> signals;
    for (uint16_t id = 0; id < 10; ++id) signals.push_back({true, id, "CH" + std::to_string(id + 1)});
    std::string refusal;
    // True goes with a refusal, not with a change: Invert and Clear below alter the rows and
    // return false. Ids 8 and 9 are turned away here.
    EXPECT_TRUE(gui::measureBulkBind(panel, signals, gui::BulkBind::SelectAll, refusal));
    EXPECT_EQ(refusal, "一张表最多 8 行：再多每行就挤到看不清了。先删一行，或再开一张表。");
    EXPECT_EQ(rowsOf(panel), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // Ids 0 to 7 leave the table and 8 and 9 enter it, so both fit, and the old refusal text is
    // emptied.
    EXPECT_FALSE(gui::measureBulkBind(panel, signals, gui::BulkBind::Invert, refusal));
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(rowsOf(panel), (std::vector<uint16_t>{8, 9}));

    EXPECT_FALSE(gui::measureBulkBind(panel, signals, gui::BulkBind::Clear, refusal));
    EXPECT_TRUE(panel.measure.rows.empty());
    EXPECT_FALSE(gui::measureBulkBind(panel, {}, gui::BulkBind::SelectAll, refusal));
}

TEST(MeasureCells, ADigitalRowHasOnlyItsLevelAndDuty) {
    gui::MeasureEntry bit;
    bit.analog = false;
    bit.valid = true;
    bit.level = true;
    bit.dutyValid = true;
    bit.duty = 25;
    bit.freqNote = "数字位这一版不测频率（过零法只对模拟量）";
    gui::MeasureEntry low = bit;
    low.level = false;
    gui::MeasureEntry wave;
    wave.valid = true;
    wave.last = 1.5;
    wave.min = -2;
    wave.max = 2;
    wave.peakToPeak = 4;
    wave.mean = 0.25;
    wave.rms = 1.41421;
    wave.freqValid = true;
    wave.frequency = 50.0004;
    wave.period = 0.02;
    gui::MeasureEntry stale;  // not refreshed since it was added
    stale.reason = "刚加进来，等下一次刷新";
    struct Case {
        const gui::MeasureEntry* row;
        std::vector<const char*> texts;  // one per column code, null for "—"
    };
    // With two digits 1.41421 gives 1.41 and 50.0004 gives 50.00. Code 0 is the last value of an
    // analog row but the level of a digital one; the duty at code 6 carries a percent sign.
    const Case cases[] = {
        {&bit, {"1", nullptr, nullptr, nullptr, nullptr, nullptr, "25.00%", nullptr, nullptr, nullptr, nullptr}},
        {&low, {"0", nullptr, nullptr, nullptr, nullptr, nullptr, "25.00%", nullptr, nullptr, nullptr, nullptr}},
        {&wave, {"1.50", "-2.00", "2.00", "4.00", "0.25", "1.41", nullptr, "50.00", "0.02", nullptr, nullptr}},
        {&stale, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        for (uint8_t code = 0; code <= 10; ++code) {
            // A text no cell produces, so a true result without a written text fails.
            std::string text = "left over";
            const bool shown = gui::measureCellText(*c.row, Col(code), 2, text);
            EXPECT_EQ(shown, c.texts[code] != nullptr) << int(code);
            // The null check keeps a mismatch reported above from comparing a string with a null
            // pointer.
            if (shown && c.texts[code]) {
                EXPECT_EQ(text, c.texts[code]) << int(code);
            }
        }
    }
}

class MeasureView : public ::testing::Test {
protected:
    MeasureView() {
        // 5000 samples at 1000 per second are five seconds of data and fit the 16384-sample
        // window. Slot 1 gets none.
        store.configure(2, 8, 1 << 14);
        pushSamples(store, 0, 5000, [](uint64_t i) { return double(i % 100); });
        pushWords(store, 5000, [](uint64_t i) { return uint64_t((i / 10) % 2); });
    }
    std::function<void()> drawer(bool editable = true) {
        // Captures the fixture by pointer, so changes a test makes between frames reach the next
        // draw; the function must not outlive the fixture.
        return [this, editable] { gui::drawMeasurePanel(panel, host, store, context, feed, 300, editable); };
    }

    gui::CanvasHost host;
    gui::Panel panel = measurePanel();
    dsp::ChannelStore store;
    dsp::RunContext context = appliedContext(1000, 2, 8);
    gui::MeterFeed feed;
    PanelFrames frames_;
};

// An empty table is never refreshed; a row makes the next frame refresh, and refreshes then come
// 1 / refreshHz apart, at least every 2 s.
TEST_F(MeasureView, RefreshesOnlyWithRowsAndAtTheRate) {
    frames_.frames(30, drawer());
    EXPECT_EQ(panel.measure.nextRefreshAt, 0.0);
    EXPECT_FALSE(panel.measure.rangeOk);

    std::string message;
    ASSERT_TRUE(gui::setBinding(panel, {true, 0, "CH1"}, true, message)) << message;
    // The newest-samples scope needs neither a screen range nor cursors from the feed, which stays
    // at its defaults here.
    panel.measure.scope = gui::MeterScope::Tail;
    frames_.frame(drawer());
    EXPECT_TRUE(panel.measure.rows[0].valid) << panel.measure.rows[0].reason;
    struct Case {
        double hz, period;
    };
    // 0.1 Hz would mean 10 s, and a rate that is not a number has no period; both end at 2 s.
    for (const Case& c :
         {Case{2, 0.5}, Case{10, 0.1}, Case{0.1, 2}, Case{std::numeric_limits<double>::quiet_NaN(), 2}}) {
        panel.measure.refreshHz = c.hz;
        // Drops the deadline left by the previous case, so the new rate applies from the first
        // frame.
        panel.measure.nextRefreshAt = 0;
        PanelFrames::expectSpacing(frames_.refreshTimes(60 * 5, drawer(), panel.measure.nextRefreshAt), c.period);
    }
}

TEST_F(MeasureView, TheFeedIsCopiedAndATailBelowTheSmallestWindowIsRaised) {
    feed.screenFrom = 10;
    feed.screenTo = 20;
    feed.cursorsOn = true;
    // The cursors arrive reversed, 9 before 3, and are stored in ascending order.
    feed.cursorFrom = 9;
    feed.cursorTo = 3;
    feed.frozen = true;
    panel.measure.scope = gui::MeterScope::Tail;
    panel.measure.tailMs = -4;
    // The table has no rows in this test, so copying the feed and raising the tail do not wait for
    // a refresh.
    frames_.frame(drawer());
    const gui::MeasureTable& t = panel.measure;
    EXPECT_EQ(t.tailMs, 0.05);
    EXPECT_EQ(t.screenFrom, 10u);
    EXPECT_EQ(t.screenTo, 20u);
    EXPECT_TRUE(t.frozen);
    EXPECT_TRUE(t.cursorsOn);
    EXPECT_EQ(t.cursorFrom, 3u);
    EXPECT_EQ(t.cursorTo, 9u);
}

// Dear ImGui 1.86 lets a value typed after Ctrl+click pass the drag limits; the field stores it
// clamped to 0.5 .. 10.
TEST_F(MeasureView, ATypedRefreshRateIsClamped) {
    struct Case {
        const char* typed;
        double stored;
    };
    for (const Case& c : {Case{"50", 10.0}, Case{"0.1", 0.5}, Case{"3", 3.0}}) {
        frames_.frame(drawer());
        const ImGuiStyle& style = ImGui::GetStyle();
        // The rate field follows the 120-pixel scope combo on the toolbar line.
        const ImVec2 field(style.WindowPadding.x + 120 + style.ItemSpacing.x + 55,
                           style.WindowPadding.y + ImGui::GetFrameHeight() / 2);
        // Ctrl+click turns the drag field into a text field. Ctrl goes up before typing because
        // Dear ImGui drops typed characters while it is held.
        ImGui::GetIO().KeyCtrl = true;
        frames_.click(field, drawer());
        ImGui::GetIO().KeyCtrl = false;
        ImGui::GetIO().AddInputCharactersUTF8(c.typed);  // the text field starts with all selected
        frames_.frame(drawer());
        frames_.click(ImVec2(600, 500), drawer());  // elsewhere: the field lets go
        EXPECT_EQ(panel.measure.refreshHz, c.stored) << c.typed;
    }
}

}  // namespace
