/*
 * Checks with made-up clock values that a notice is moved out of the host's slot, stays readable
 * for a while and gives way to a newer one.
 */
#include <gtest/gtest.h>

#include "gui/canvas/HostNotice.h"

namespace {

TEST(HostNotice, ShownForSecondsOrUntilTheNextOne) {
    gui::CanvasHost host;
    EXPECT_EQ(gui::takeNotice(host, 0.0), "");
    host.notice = "一个画布最多 6 个面板";
    EXPECT_EQ(gui::takeNotice(host, 10.0), "一个画布最多 6 个面板");
    EXPECT_EQ(host.notice, "") << "taken from the one-shot slot";
    EXPECT_EQ(gui::takeNotice(host, 11.0), "一个画布最多 6 个面板") << "still readable a second later";
    EXPECT_EQ(gui::takeNotice(host, 13.9), "一个画布最多 6 个面板");
    host.notice = "拖入的内容不是有效信号。";
    EXPECT_EQ(gui::takeNotice(host, 13.95), "拖入的内容不是有效信号。") << "a new notice replaces it";
    // The new notice restarts the clock: taken at 13.95, it still shows 3.95 seconds later and is
    // gone after 4.
    EXPECT_EQ(gui::takeNotice(host, 17.9), "拖入的内容不是有效信号。");
    EXPECT_EQ(gui::takeNotice(host, 17.95), "");
}

}  // namespace
