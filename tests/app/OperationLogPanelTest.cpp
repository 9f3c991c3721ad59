/*
 * Tests how the operation log panel collects, filters, copies and clears its entries. Entries
 * reach the panel either straight from add() or from the process-wide OperationLog, which Draw
 * empties into the panel. Draw also works out the filtered flag and the visible list, so a test
 * changes a filter, draws a frame and then looks at the result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/services/LangCatalog.h"
#include "app/OperationLogPanel.h"
#include "tests/support/HeadlessImGui.h"

namespace {

class OperationLogPanelTest : public ::testing::Test {
protected:
    OperationLogPanelTest() {
        panel.Init(2000);
        drawFrame();  // takes the clear that Init leaves for the first fetch
    }

    // Writes past the process log, so level and time are exactly those given and VisibleText can
    // be compared in full.
    void add(LogLevel level, const char* text, const char* time = "12:00:00.000") {
        panel.entries.push_back(LogEntry{level, time, text});
    }
    // One frame with the panel drawn into a window, as main does.
    void drawFrame() {
        imgui.beginFrame();
        ImGui::Begin("host");
        panel.Draw("操作日志", ImVec2(0, 300));
        ImGui::End();
        imgui.endFrame();
    }

    kvtest::HeadlessImGui imgui;
    OperationLogPanel panel;
};

TEST_F(OperationLogPanelTest, KeywordMatchesWithoutAsciiCaseButNotTheLevelTag) {
    std::strcpy(panel.filter, "warn");
    EXPECT_TRUE(panel.MatchFilter("a WARNing"));
    EXPECT_FALSE(panel.MatchFilter("配置加载失败"));
    std::strcpy(panel.filter, "配置");
    EXPECT_TRUE(panel.MatchFilter("配置加载失败"));
    panel.filter[0] = '\0';
    EXPECT_TRUE(panel.MatchFilter("anything"));

    // The entry's tag would read WARN, but its text doesn't contain the keyword, so it stays
    // hidden.
    add(LogLevel::Warn, "no keyword here");
    std::strcpy(panel.filter, "warn");
    drawFrame();
    EXPECT_TRUE(panel.filtered);
    EXPECT_TRUE(panel.visible.empty());
}

TEST_F(OperationLogPanelTest, CopiedTextFollowsTheFilters) {
    add(LogLevel::Info, "一", "10:00:00.001");
    add(LogLevel::Warn, "two");
    add(LogLevel::Fail, "three");
    add(static_cast<LogLevel>(7), "seven", "10:00:00.004");
    drawFrame();
    EXPECT_FALSE(panel.filtered);
    EXPECT_EQ(panel.VisibleText(),
              "10:00:00.001 [INFO] 一\n12:00:00.000 [WARN] two\n12:00:00.000 [FAIL] three\n"
              "10:00:00.004 [????] seven\n");

    panel.showInfo = false;
    panel.showFail = false;
    drawFrame();
    EXPECT_TRUE(panel.filtered);
    EXPECT_EQ(panel.VisibleText(), "12:00:00.000 [WARN] two\n10:00:00.004 [????] seven\n");
    EXPECT_TRUE(panel.IsVisible(static_cast<LogLevel>(7)));
}

TEST_F(OperationLogPanelTest, DrawDrainsTheProcessLogAndMeasuresTheCollapsedHeader) {
    OperationLog::Instance().Add(LogLevel::Info, "from elsewhere");
    drawFrame();
    ASSERT_EQ(panel.entries.size(), 1u);
    EXPECT_EQ(panel.entries[0].text, "from elsewhere");
    EXPECT_FALSE(panel.expanded);
    EXPECT_FLOAT_EQ(panel.collapsedHeight, ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().WindowPadding.y);

    panel.expanded = true;
    drawFrame();
    EXPECT_TRUE(panel.expanded);  // the header keeps the state it is given
}

TEST_F(OperationLogPanelTest, InitAndClearEmptyThePanelAndThePendingEntries) {
    add(LogLevel::Info, "shown");
    // This entry is still waiting in the process log. Clear must drop it as well, or the next Draw
    // would bring it into the emptied panel.
    OperationLog::Instance().Add(LogLevel::Info, "pending");
    panel.Clear();
    EXPECT_TRUE(panel.entries.empty());
    drawFrame();
    EXPECT_TRUE(panel.entries.empty());

    OperationLog::Instance().Add(LogLevel::Info, "pending again");
    panel.Init(5);
    drawFrame();
    EXPECT_TRUE(panel.entries.empty());
    // Seven entries, "0" to "6", meet a limit of five: the oldest two go and "2" becomes the
    // first.
    for (int i = 0; i < 7; ++i) OperationLog::Instance().AddF(LogLevel::Info, "%d", i);
    drawFrame();
    ASSERT_EQ(panel.entries.size(), 5u);
    EXPECT_EQ(panel.entries.front().text, "2");
}

}  // namespace
