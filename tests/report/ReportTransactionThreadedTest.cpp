/*
 * Opens transactions on report directories from two threads, using files in a temporary folder. On
 * one directory the second thread has to wait until the first transaction is committed, and then
 * reads what it wrote; on two sibling directories both can be open at once. A write counts only
 * after installed() is true, and commit() makes it visible to the other thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "report/ReportTransaction.h"
#include "tests/report/ReportTestFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(ReportTransactionThreaded, ASecondThreadWaitsForTheFirstTransactionAndSeesItsFiles) {
    kvtest::TempDir tmp;
    const fs::path dir = tmp.path() / "Reports" / "r";
    std::string error;
    std::atomic<bool> secondOpened{false};
    std::string seen, secondError;
    // Declared outside the block so that the join comes after the first transaction has ended;
    // joining inside would wait on a thread that is itself waiting.
    std::thread second;
    {
        report::ScopedReportTransaction first(dir, error);
        ASSERT_TRUE(first.installed()) << error;
        ASSERT_TRUE(report::reportWriteTextAtomic(dir / "ledger.txt", "first", error));
        second = std::thread([&] {
            report::ScopedReportTransaction txn(dir, secondError);
            secondOpened = txn.installed();
            // Staged content is per thread: this one reads the committed file.
            seen = report::reportReadText(dir / "ledger.txt");
            if (secondOpened) {
                report::reportWriteTextAtomic(dir / "ledger.txt", seen + "+second", secondError);
                txn.commit(secondError);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A thread that starts late cannot fail this check, since the flag is false then too.
        EXPECT_FALSE(secondOpened.load());
        ASSERT_TRUE(first.commit(error)) << error;
    }
    second.join();
    EXPECT_TRUE(secondOpened.load()) << secondError;
    EXPECT_EQ(seen, "first");
    EXPECT_EQ(kvtest::readFile(dir / "ledger.txt"), "first+second");
}

TEST(ReportTransactionThreaded, DirectoriesOfTheSameParentRunInParallel) {
    kvtest::TempDir tmp;
    std::string error;
    // Stays open until the test ends, so the join below would hang if sibling directories shared
    // one lock.
    report::ScopedReportTransaction held(tmp.path() / "Reports" / "a", error);
    ASSERT_TRUE(held.installed()) << error;
    bool otherOpened = false;
    std::thread other([&] {
        std::string e;
        report::ScopedReportTransaction txn(tmp.path() / "Reports" / "b", e);
        otherOpened = txn.installed() && report::reportWriteTextAtomic(tmp.path() / "Reports" / "b" / "x", "x", e) &&
                      txn.commit(e);
    });
    other.join();
    EXPECT_TRUE(otherOpened);
}

}  // namespace
