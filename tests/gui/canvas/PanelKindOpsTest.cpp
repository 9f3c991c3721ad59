/*
 * Checks the table through which the host reaches a panel kind's functions. It starts empty,
 * setPanelKindOps fills one entry, and a caller looks up the entry by the panel's kind and tests a
 * pointer for null before calling it.
 */
#include <gtest/gtest.h>

#include "gui/canvas/PanelKindOps.h"

namespace {

int g_drawn = 0;

void drawCounting(gui::Panel& panel, const gui::PanelFrame& frame) {
    ++g_drawn;
    panel.bodyHeightPx = frame.bodyHeight;
}

void statsOfTraces(const gui::Panel& panel, const dsp::ChannelStore&, const dsp::RunContext&,
                   std::vector<report::ChannelStat>& rows) {
    for (const gui::TraceBind& trace : panel.wave.traces) {
        report::ChannelStat row;
        row.panel = panel.title;
        row.channel = trace.name;
        rows.push_back(row);
    }
}

TEST(PanelKindOps, TheHostReachesAKindOnlyThroughWhatWasInstalled) {
    // Runs past the eight kinds: 8 and 9 have no entry, yet the lookup must return empty
    // operations instead of reading outside the table.
    for (uint32_t kind = 0; kind < 10; ++kind) {
        const gui::PanelKindOps& ops = gui::panelKindOps(gui::PanelKind(kind));
        EXPECT_EQ(ops.draw, nullptr) << kind;
        EXPECT_EQ(ops.toolbar, nullptr) << kind;
        EXPECT_EQ(ops.bind, nullptr) << kind;
        EXPECT_EQ(ops.snapshotStats, nullptr) << kind;
    }
    gui::PanelKindOps plot;
    plot.draw = drawCounting;
    plot.snapshotStats = statsOfTraces;
    gui::setPanelKindOps(gui::PanelKind::Plot, plot);
    gui::setPanelKindOps(gui::PanelKind(8), plot);  // outside the table: ignored

    gui::Panel panel;
    panel.title = "曲线 1";
    panel.wave.traces = {{0, "CH1"}, {2, "CH3"}};
    gui::PanelFrame frame;
    frame.bodyHeight = 120;
    // The test never sets the panel's kind, so this relies on Plot being the default.
    const gui::PanelKindOps& ops = gui::panelKindOps(panel.kind);
    ASSERT_NE(ops.draw, nullptr);
    ops.draw(panel, frame);
    EXPECT_EQ(g_drawn, 1);
    EXPECT_EQ(panel.bodyHeightPx, 120.0f);
    std::vector<report::ChannelStat> rows;
    ops.snapshotStats(panel, dsp::ChannelStore(), dsp::RunContext(), rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].channel, "CH3");
    EXPECT_EQ(gui::panelKindOps(gui::PanelKind::Spectro).draw, nullptr);
    EXPECT_EQ(gui::panelKindOps(gui::PanelKind(8)).draw, nullptr);

    // The table outlives the test, so the entry is emptied again; otherwise the loop at the top
    // would fail on a second run in the same process.
    gui::setPanelKindOps(gui::PanelKind::Plot, gui::PanelKindOps());
    EXPECT_EQ(gui::panelKindOps(gui::PanelKind::Plot).draw, nullptr);
}

}  // namespace
