/*
 * Checks the shared log while other threads write to it: entries must survive concurrent fetches,
 * and a clear must not swallow what is added after it.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/services/OperationLog.h"

namespace {

TEST(OperationLogThreaded, EntriesFromManyThreadsAreNeitherLostNorDuplicated) {
    OperationLog& log = OperationLog::Instance();
    log.Clear();
    std::deque<LogEntry> viewer;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) log.AddF(LogLevel::Info, "%d-%d", t, i);
        });
    // These fetches overlap the writers and may take any share of the entries; the one after the
    // joins collects the rest. The maximum is far above 2000, so nothing is trimmed.
    for (int round = 0; round < 50; ++round) log.Fetch(viewer, 100000);
    for (std::thread& w : writers) w.join();
    log.Fetch(viewer, 100000);
    std::set<std::string> texts;
    for (const LogEntry& e : viewer) texts.insert(e.text);
    // 4 threads with 500 entries each make 2000. The set shows that they are also 2000 different
    // texts.
    EXPECT_EQ(viewer.size(), 2000u);
    EXPECT_EQ(texts.size(), 2000u);
}

TEST(OperationLogThreaded, EntriesAddedAfterAClearAppearOnTheNextFetch) {
    OperationLog& log = OperationLog::Instance();
    std::deque<LogEntry> viewer{LogEntry{LogLevel::Info, "00:00:00.000", "old"}};
    std::atomic<bool> cleared{false};
    std::thread writer([&] {
        while (!cleared.load()) log.Add(LogLevel::Info, "racing");
        log.Add(LogLevel::Info, "after the clear");
    });
    log.Clear();
    // Set only once Clear has returned, so the writer's last entry surely comes after the clear.
    cleared = true;
    writer.join();
    log.Fetch(viewer, 100000);
    ASSERT_FALSE(viewer.empty());
    EXPECT_NE(viewer.front().text, "old");
    EXPECT_EQ(viewer.back().text, "after the clear");
}

}  // namespace
