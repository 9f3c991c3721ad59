/*
 * Checks how log entries pass from the shared OperationLog into a viewer's own deque: Add and AddF
 * leave them pending, and Fetch moves them over and trims the deque to a maximum. Clear also
 * reaches the viewer, but only at its next Fetch.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/services/OperationLog.h"

namespace {

class OperationLogTest : public ::testing::Test {
protected:
    // The log is one instance for the whole process, so entries left by an earlier test are
    // dropped first.
    OperationLogTest() { log.Clear(); }
    OperationLog& log = OperationLog::Instance();
    std::deque<LogEntry> viewer;
};

TEST_F(OperationLogTest, EntriesKeepLevelTimeAndFormattedText) {
    log.AddF(LogLevel::Warn, "配置加载失败：%s（%d）", "a.json", 7);
    log.Add(static_cast<LogLevel>(7), "odd level");
    log.Fetch(viewer, 10);
    ASSERT_EQ(viewer.size(), 2u);
    EXPECT_EQ(viewer[0].level, LogLevel::Warn);
    EXPECT_EQ(viewer[0].text, "配置加载失败：a.json（7）");
    EXPECT_TRUE(std::regex_match(viewer[0].time, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)"))) << viewer[0].time;
    EXPECT_STREQ(logLevelTag(viewer[1].level), "[????]");
    EXPECT_STREQ(logLevelTag(LogLevel::Info), "[INFO]");
    EXPECT_STREQ(logLevelTag(LogLevel::Fail), "[FAIL]");
}

TEST_F(OperationLogTest, FormattedTextIsCutAt2047Bytes) {
    const std::string longText(3000, 'x');
    log.AddF(LogLevel::Info, "%s", longText.c_str());
    log.Fetch(viewer, 10);
    ASSERT_EQ(viewer.size(), 1u);
    EXPECT_EQ(viewer[0].text, std::string(2047, 'x'));
}

// Of the entries 0 to 2499 the oldest 500 are dropped, so the front is "500".
TEST_F(OperationLogTest, FetchKeepsTheNewestUpToTheMaximum) {
    for (int i = 0; i < 2500; ++i) log.AddF(LogLevel::Info, "%d", i);
    log.Fetch(viewer, 2000);
    ASSERT_EQ(viewer.size(), 2000u);
    EXPECT_EQ(viewer.front().text, "500");
    EXPECT_EQ(viewer.back().text, "2499");
    log.Fetch(viewer, 2000);  // nothing pending: unchanged
    EXPECT_EQ(viewer.size(), 2000u);
}

// "before" is already in the viewer and "dropped" is still pending when Clear runs; both must be
// gone after the next fetch.
TEST_F(OperationLogTest, ClearEmptiesPendingEntriesAndTheNextViewer) {
    log.Add(LogLevel::Info, "before");
    log.Fetch(viewer, 10);
    log.Add(LogLevel::Info, "dropped");
    log.Clear();
    log.Add(LogLevel::Info, "after");
    log.Fetch(viewer, 10);
    ASSERT_EQ(viewer.size(), 1u);
    EXPECT_EQ(viewer[0].text, "after");
    log.Add(LogLevel::Info, "next");
    log.Fetch(viewer, 10);  // the clear was taken by the fetch before
    EXPECT_EQ(viewer.size(), 2u);
}

}  // namespace
