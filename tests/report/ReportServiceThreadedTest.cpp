// The report service with its worker: producers on several threads, coalescing, the limit, shut-down
// draining every job, and jobs that throw on the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "report/ReportService.h"
#include "tests/report/ReportServiceSupport.h"
#include "tests/report/ReportTestFiles.h"

namespace {

namespace fs = std::filesystem;
using kvtest::takeLog;

// Counts the lines that begin with prefix. The same text further inside a line does not count.
size_t count(const std::vector<std::string>& log, const std::string& prefix) {
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class ReportServiceThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::emptyReportQueue();
        before = report::reportQueueStats();
    }
    void TearDown() override {
        // The worker has to stop first, since the queue cannot be emptied from this thread while
        // it runs. Tests that have already shut it down are fine, because a second call does
        // nothing.
        report::shutdownReportService();
        kvtest::emptyReportQueue();
    }
    uint64_t coalesced() const { return report::reportQueueStats().coalesced - before.coalesced; }
    uint64_t dropped() const { return report::reportQueueStats().dropped - before.dropped; }

    kvtest::TempDir dir;
    report::ReportQueueStats before;
};

TEST_F(ReportServiceThreaded, ProducersOnSeveralThreadsGetEveryJobFiledOnce) {
    report::startReportService();
    EXPECT_TRUE(report::reportQueueStats().running);
    EXPECT_FALSE(report::processOneTriggerReport()) << "the worker owns the queue";
    constexpr int kThreads = 4, kEpisodes = 6;
    std::vector<std::thread> producers;
    // t is captured by value because the loop changes it while the threads run. Threads 0 and 2
    // file into r0, threads 1 and 3 into r1, so each report gets jobs from two producers.
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int e = 0; e < kEpisodes; ++e) {
                const std::string name = "ep_" + std::to_string(t) + "_" + std::to_string(e);
                // The same episode twice in a row: merged unless the worker took the first already.
                for (int repeat = 0; repeat < 2; ++repeat)
                    report::enqueueReportEpisode(kvtest::smallEpisode(dir.path(), name),
                                                 kvtest::reportNamed("r" + std::to_string(t % 2)));
                report::enqueueTriggerReport((dir.path() / ("missing_" + name)).string(), kvtest::reportNamed("r"));
            }
        });
    for (std::thread& p : producers) p.join();
    // Comes after the joins, so nothing can be queued any more, and it returns once the queue is
    // drained. From here on the counters and the log are final.
    report::shutdownReportService();
    EXPECT_FALSE(report::reportQueueStats().running);
    EXPECT_EQ(report::reportQueueStats().pending, 0u);
    // Waiting jobs with equal keys merge, so at most 4 * 6 * 2 = 48 different jobs can wait at
    // once, below the limit of 64.
    EXPECT_EQ(dropped(), 0u);

    const std::vector<std::string> log = takeLog();
    const size_t accepted = size_t(kThreads * kEpisodes * 3);
    // There are 4 * 6 * 3 = 72 calls. How many of the 24 repeats merge depends on timing, so the
    // number of jobs lies between 48 and 72 and is worked out from the counter.
    const size_t jobs = accepted - size_t(coalesced());
    EXPECT_EQ(count(log, "I 报告开始生成："), jobs);
    const size_t done = count(log, "I 报告生成完成：");
    EXPECT_EQ(count(log, "F 报告生成失败：r（既不是目录，也不是目录里的文件："), size_t(kThreads * kEpisodes));
    EXPECT_EQ(done + size_t(kThreads * kEpisodes), jobs) << "one completion or failure per job";
    EXPECT_EQ(count(log, "F "), size_t(kThreads * kEpisodes));
    // Reports of one name were generated one after another into their directory.
    EXPECT_EQ(kvtest::eventsFiled(dir.path() / "Reports" / "r0") + kvtest::eventsFiled(dir.path() / "Reports" / "r1"),
              done);
    // Each of the 24 episodes is filed at least once, and a second time if the worker took the
    // first job before the repeat arrived.
    EXPECT_GE(done, size_t(kThreads * kEpisodes));
}

TEST_F(ReportServiceThreaded, TheLimitHoldsAgainstProducersOnThreadsAndShutDownDrainsTheRest) {
    constexpr int kThreads = 4, kJobs = 30;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int j = 0; j < kJobs; ++j)
                report::enqueueTriggerReport(
                    (dir.path() / ("missing_" + std::to_string(t) + "_" + std::to_string(j))).string(),
                    kvtest::reportNamed("r"));
        });
    // No worker has been started yet, so nothing leaves the queue except by the limit: of 120 jobs
    // 64 stay and 56 are dropped. Which ones go depends on how the threads interleave, so the
    // warnings are counted and not compared.
    for (std::thread& p : producers) p.join();
    EXPECT_EQ(report::reportQueueStats().pending, report::kReportQueueLimit);
    EXPECT_EQ(dropped(), uint64_t(kThreads * kJobs) - report::kReportQueueLimit);
    EXPECT_EQ(count(takeLog(), "W 报告队列已满，丢弃最早任务：r（"),
              size_t(kThreads * kJobs) - report::kReportQueueLimit);

    // Started and at once shut down, the worker still runs every queued job.
    report::startReportService();
    // The shutdown has to run the 64 waiting jobs before it returns. The log was emptied by the
    // check above, so the counts below belong to this run alone.
    report::shutdownReportService();
    EXPECT_EQ(report::reportQueueStats().pending, 0u);
    const std::vector<std::string> log = takeLog();
    EXPECT_EQ(count(log, "I 报告开始生成：r（事件 内存源）"), report::kReportQueueLimit);
    EXPECT_EQ(count(log, "F 报告生成失败：r（"), report::kReportQueueLimit);
}

TEST_F(ReportServiceThreaded, AJobThatThrowsOnTheWorkerEndsAloneAndTheNextIsFiled) {
    kvtest::g_throwWhat = kvtest::Throw::BadAlloc;
    // The hook is set before the worker starts and cleared after it has stopped, so it never
    // changes while another thread may be calling it.
    korvessan::g_translator = kvtest::throwingTranslator;
    report::enqueueReportEpisode(kvtest::refusedLayoutEpisode(dir.path()), kvtest::reportNamed("r"));
    report::startReportService();
    report::shutdownReportService();
    korvessan::g_translator = nullptr;
    report::enqueueReportEpisode(kvtest::smallEpisode(dir.path(), "next"), kvtest::reportNamed("r"));
    // Starts the service a second time after a shutdown, which must work, as must filing into the
    // report whose last job threw.
    report::startReportService();
    report::shutdownReportService();
    const std::vector<std::string> log = takeLog();
    // The whole log is compared, in order: the failed job has a start and a failure line but no
    // completion, and the next one is not affected.
    EXPECT_EQ(log, (std::vector<std::string>{"I 报告开始生成：r（事件 refused）", "F 报告生成失败：r（std::bad_alloc）",
                                             "I 报告开始生成：r（事件 next）", "I 报告生成完成：r"}));
    EXPECT_EQ(kvtest::eventsFiled(dir.path() / "Reports" / "r"), 1u);
}

}  // namespace
