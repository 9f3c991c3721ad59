/*
 * Checks two steps of a page's frame: freeze requests from a canvas or its plots are merged into
 * the canvas's frozen state, and the plots then get their follow, snapshot and time origin values
 * from that state and from whether data is running or played back.
 */
#include <gtest/gtest.h>

#include "app/services/OperationLog.h"
#include "gui/canvas/PageFlags.h"
#include "gui/canvas/PanelKinds.h"

namespace {

TEST(PageFlags, FreezeRequestsFlipOnceAndPlotsFollowTheirCanvas) {
    gui::CanvasHost host;
    gui::addCanvas(host);
    gui::addCanvas(host);
    std::string error;
    ASSERT_TRUE(gui::addPanel(host, 0, gui::PanelKind::Plot, error));
    ASSERT_TRUE(gui::addPanel(host, 0, gui::PanelKind::Plot, error));
    ASSERT_TRUE(gui::addPanel(host, 1, gui::PanelKind::Plot, error));
    // The canvas's toggle and a plot's request in the same frame flip once.
    host.canvases[0].freezeToggle = true;
    host.canvases[0].panels[1].wave.freezeRequest = true;
    gui::applyFreezeRequests(host, false);
    EXPECT_TRUE(host.canvases[0].frozen);
    EXPECT_FALSE(host.canvases[1].frozen);
    EXPECT_FALSE(host.canvases[0].freezeToggle);
    EXPECT_FALSE(host.canvases[0].panels[1].wave.freezeRequest);

    // While data runs, the frozen canvas stops following and asks for a snapshot; the other canvas
    // keeps following.
    gui::applyPlotFlags(host, true, false, 0.0);
    EXPECT_FALSE(host.canvases[0].panels[0].wave.followLatest);
    EXPECT_TRUE(host.canvases[0].panels[0].wave.snapshotOnFreeze);
    EXPECT_TRUE(host.canvases[1].panels[0].wave.followLatest);
    gui::applyPlotFlags(host, false, false, 0.0);  // stopped: nothing moves
    EXPECT_FALSE(host.canvases[1].panels[0].wave.followLatest);
    EXPECT_FALSE(host.canvases[1].panels[0].wave.snapshotOnFreeze);
    gui::applyPlotFlags(host, false, true, 42.0);  // playback
    EXPECT_TRUE(host.canvases[1].panels[0].wave.followLatest);
    EXPECT_FALSE(host.canvases[1].panels[0].wave.snapshotOnFreeze);
    EXPECT_EQ(host.canvases[1].panels[0].wave.timeOrigin, 42.0);

    // The same toggle undoes the freeze; the request was cleared above, so it has to be set again.
    host.canvases[0].freezeToggle = true;
    gui::applyFreezeRequests(host, true);
    EXPECT_FALSE(host.canvases[0].frozen);
}

}  // namespace
