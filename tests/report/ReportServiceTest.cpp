// The report queue without its worker: acceptance, keys, coalescing, the limit of 64, running jobs on
// the calling thread and jobs that throw.
#include <gtest/gtest.h>

#include "ReportServiceSupport.h"
#include "ReportTestFiles.h"
#include "report/ReportService.h"
#include "report/TriggerReport.h"

namespace {

namespace fs = std::filesystem;
using kvtest::takeLog;

// The queue, its counters and the operation log belong to the whole process, so each test starts
// and ends by emptying them. The merge and drop counters keep running totals, so the helpers
// subtract the values saved in SetUp.
class ReportQueue : public ::testing::Test {
protected:
    void SetUp() override {
        // Jobs can be run from the test thread only while no worker is running. With a worker
        // active, the emptying below would stop at once and leave jobs behind.
        ASSERT_FALSE(report::reportQueueStats().running);
        kvtest::emptyReportQueue();
        before = report::reportQueueStats();
    }
    // Runs before the members are destroyed, so jobs left over still find the temporary directory
    // they refer to.
    void TearDown() override { kvtest::emptyReportQueue(); }

    size_t pending() const { return report::reportQueueStats().pending; }
    uint64_t coalesced() const { return report::reportQueueStats().coalesced - before.coalesced; }
    uint64_t dropped() const { return report::reportQueueStats().dropped - before.dropped; }

    kvtest::TempDir dir;
    report::ReportQueueStats before;
};

TEST_F(ReportQueue, OnlyJobsWithASwitchANameAndASourceAreTaken) {
    auto snapshot = std::make_shared<dsp::TriggerEpisodeSnapshot>();
    const dsp::TriggerReportConfig on = kvtest::reportNamed("r");
    dsp::TriggerReportConfig off = on, unnamed = on;
    off.interactiveEnabled = false;
    unnamed.name.clear();
    report::enqueueTriggerReport(snapshot, off);
    report::enqueueTriggerReport(snapshot, unnamed);
    // The pointer type is spelled out because a bare nullptr would not choose between the
    // overloads for a snapshot and for a directory string.
    report::enqueueTriggerReport(std::shared_ptr<const dsp::TriggerEpisodeSnapshot>(), on);
    report::enqueueTriggerReport(std::string(), on);
    report::enqueueReportEpisode(nullptr, on);
    EXPECT_EQ(pending(), 0u);
    EXPECT_TRUE(takeLog().empty());
    // The + turns each captureless lambda into a plain function pointer. Two lambdas have
    // different types, and the braced list needs one common type.
    for (const auto change : {+[](dsp::TriggerReportConfig& c) { c.enabled = true; },
                              +[](dsp::TriggerReportConfig& c) { c.staticEnabled = true; }}) {
        dsp::TriggerReportConfig config = off;
        change(config);
        // Each round has one switch on, and either is enough for the job to be taken. The key
        // leaves the switches out, so the second call merges into the first job instead of adding
        // another.
        report::enqueueTriggerReport(snapshot, config);
    }
    EXPECT_EQ(pending(), 1u) << "both switches name the same job";
    EXPECT_EQ(coalesced(), 1u);
}

TEST_F(ReportQueue, JobsForOneEpisodeAndReportNameMergeKeepingTheLastSourceAndSettings) {
    for (const char* note : {"first", "second", "third"}) {
        dsp::TriggerReportConfig config = kvtest::reportNamed("r");
        config.note = note;
        // The third episode has 60 frames and the others 40, so the sample count in the index file
        // shows which source survived the merge, as the note shows which settings did.
        report::enqueueReportEpisode(kvtest::smallEpisode(dir.path(), "ep_1", std::string(note) == "third" ? 60 : 40),
                                     config);
    }
    EXPECT_EQ(pending(), 1u);
    EXPECT_EQ(coalesced(), 2u);
    ASSERT_TRUE(report::processOneTriggerReport());
    EXPECT_TRUE(takeLog().empty()) << "a job run here logs only failures";
    const fs::path reportDir = dir.path() / "Reports" / "r";
    // The index file is a script with the JSON between "] = " and the closing lines. With "] = "
    // at 30 and the ending at 90, the text starts at 34 and has 90 - 30 - 4 = 56 characters.
    const nlohmann::json index = nlohmann::json::parse([&] {
        const std::string text = kvtest::readFile(reportDir / "assets" / "curves" / "E0001.js");
        return text.substr(text.find("] = ") + 4, text.rfind(";\n})();") - text.find("] = ") - 4);
    }());
    EXPECT_EQ(index["meta"]["sample_count"], 60) << "the last episode";
    EXPECT_EQ(nlohmann::json::parse(kvtest::readFile(reportDir / "report.json"))["events"][0]["note"], "third");

    // Taken out, its key is free: the same episode again is a new job. Another report name and the
    // directory of the episode are jobs of their own; so are its directory and its snapshot.
    const auto episode = kvtest::smallEpisode(dir.path(), "ep_1");
    report::enqueueReportEpisode(episode, kvtest::reportNamed("r"));
    report::enqueueReportEpisode(episode, kvtest::reportNamed("other"));
    report::enqueueTriggerReport((dir.path() / "ep_1").string(), kvtest::reportNamed("r"));
    auto snapshot = std::make_shared<dsp::TriggerEpisodeSnapshot>();
    snapshot->baseDir = dir.path().string();
    snapshot->episodeName = "ep_2";
    report::enqueueTriggerReport(snapshot, kvtest::reportNamed("r"));
    report::enqueueTriggerReport((dir.path() / "ep_2").string(), kvtest::reportNamed("r"));
    EXPECT_EQ(pending(), 5u);
    // Still the two merges from the loop above: none of the five new jobs shares a key with
    // another.
    EXPECT_EQ(coalesced(), 2u);
}

TEST_F(ReportQueue, SixtyFiveJobsLeaveTheLatestSixtyFourAndOneWarning) {
    // Episodes whose report directory cannot be made: each job fails at once with a line of its own.
    kvtest::writeFile(dir.path() / "file", "x");
    // A regular file used as save directory: no folder can be created beneath it.
    const fs::path blocked = dir.path() / "file";
    // The bound is inclusive, so 65 jobs are queued. The last one, r64, exceeds the limit and
    // pushes out the oldest, r0.
    for (int i = 0; i <= 64; ++i)
        report::enqueueReportEpisode(kvtest::smallEpisode(blocked, "ep_" + std::to_string(i)),
                                     kvtest::reportNamed("r" + std::to_string(i)));
    EXPECT_EQ(pending(), report::kReportQueueLimit);
    EXPECT_EQ(dropped(), 1u);
    // The key is the save directory, the episode name and the report name joined by line breaks,
    // and the warning prints it as it is.
    const std::string firstKey = blocked.string() + "\nep_0\nr0";
    EXPECT_EQ(takeLog(), std::vector<std::string>{"W 报告队列已满，丢弃最早任务：r0（" + firstKey + "）"});
    // Starts at 1 because r0 was dropped. The jobs must come out in the order they went in, each
    // with a failure line naming its own report.
    for (int i = 1; i <= 64; ++i) {
        ASSERT_TRUE(report::processOneTriggerReport());
        const std::vector<std::string> log = takeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("F 报告生成失败：r" + std::to_string(i) + "（建报告锁目录失败：", 0), 0u) << log[0];
    }
    EXPECT_FALSE(report::processOneTriggerReport());
    // A job whose episode cannot be built is used up here without a line.
    report::enqueueTriggerReport((dir.path() / "missing").string(), kvtest::reportNamed("r"));
    // True means that a job was taken from the queue, not that a report was made. With the worker
    // running, a missing directory does leave a failure line, as the last test here shows.
    EXPECT_TRUE(report::processOneTriggerReport());
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(ReportQueue, AJobThatThrowsEndsAloneAndItsTransactionRollsBack) {
    struct Case {
        kvtest::Throw what;
        const char* text;
    };
    std::string error;
    // Files event 1 directly, without the queue, so that there is a committed ledger and a set of
    // curve files to compare with after each failed job.
    ASSERT_TRUE(report::generateTriggerReport(kvtest::smallEpisode(dir.path(), "ok"), kvtest::reportNamed("r"), error))
        << error;
    const fs::path reportDir = dir.path() / "Reports" / "r";
    const std::string ledger = kvtest::readFile(reportDir / "report.json");
    for (const Case& c : {Case{kvtest::Throw::BadAlloc, "std::bad_alloc"},
                          Case{kvtest::Throw::FileSystem, "scripted: Input/output error"},
                          Case{kvtest::Throw::JsonType, "type must be string, but is number"}}) {
        SCOPED_TRACE(c.text);
        kvtest::g_throwWhat = c.what;
        report::enqueueReportEpisode(kvtest::refusedLayoutEpisode(dir.path()), kvtest::reportNamed("r"));
        // The hook is in place just for the call that runs the job, and is removed before the
        // checks, because any other translated text would make it throw as well.
        korvessan::g_translator = kvtest::throwingTranslator;
        EXPECT_TRUE(report::processOneTriggerReport());
        korvessan::g_translator = nullptr;
        const std::vector<std::string> log = takeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("F 报告生成失败：r（", 0), 0u) << log[0];
        EXPECT_NE(log[0].find(c.text), std::string::npos) << log[0];
        // The ledger bytes and the list of curve files are those of event 1, so the failed job
        // left neither an entry nor a stray file.
        EXPECT_EQ(kvtest::readFile(reportDir / "report.json"), ledger);
        EXPECT_EQ(kvtest::entriesOf(reportDir / "assets" / "curves"),
                  "E0001.js E0001_ch000.js E0001_ch001.js E0001_dig.js");
    }
    // The directory is free again: the next job files event 2.
    report::enqueueReportEpisode(kvtest::smallEpisode(dir.path(), "next"), kvtest::reportNamed("r"));
    EXPECT_TRUE(report::processOneTriggerReport());
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(kvtest::eventsFiled(reportDir), 2u);
}

TEST_F(ReportQueue, RunningHereNeedsAQueuedJobAndAStoppedWorker) {
    EXPECT_FALSE(report::processOneTriggerReport());
    report::enqueueTriggerReport((dir.path() / "missing").string(), kvtest::reportNamed("r"));
    report::startReportService();
    // False whether or not the worker has already taken the job: while it runs, the queue is not
    // served from other threads.
    EXPECT_FALSE(report::processOneTriggerReport());
    report::shutdownReportService();
    report::shutdownReportService();  // a second call does nothing
    EXPECT_EQ(pending(), 0u);
    // Read after the shutdown, which waits for the queued job, so both lines are there. The start
    // line comes from the worker; a job run on the test thread writes none.
    const std::vector<std::string> log = takeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "I 报告开始生成：r（事件 内存源）");
    EXPECT_EQ(log[1].rfind("F 报告生成失败：r（既不是目录，也不是目录里的文件：", 0), 0u) << log[1];
}

}  // namespace
