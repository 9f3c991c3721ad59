/*
 * Exercises report writes on real folders, with and without a transaction. While a scoped
 * transaction is installed, the free read and write functions work on its staged files, and the
 * report directory changes only at the commit; without one, a write replaces its target directly
 * through a temporary file. A lock file beside the directory keeps other processes out, which the
 * tests check with forked children. Failed, abandoned and killed commits are followed by a look at
 * what is left on disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "report/ReportPathKey.h"
#include "report/ReportTransaction.h"
#include "tests/platform/FakeProgramDir.h"
#include "tests/report/ReportTestFiles.h"

namespace {

namespace fs = std::filesystem;
using kvtest::readFile;
using kvtest::writeFile;

class ReportTransaction : public ::testing::Test {
protected:
    kvtest::TempDir tmp;
    // Built from `tmp`, so it must stay declared after it. The folder itself is not created here;
    // tests start with no report directory unless they write into it.
    const fs::path dir = tmp.path() / "Reports" / "r1";
};

TEST_F(ReportTransaction, StagedFilesAreVisibleOnlyThroughTheTransactionUntilTheCommit) {
    writeFile(dir / "a.txt", "old a");
    std::string error;
    {
        // From here to the end of the block the free functions below stage into this transaction
        // instead of writing to the directory.
        report::ScopedReportTransaction txn(dir, error);
        ASSERT_TRUE(txn.installed()) << error;
        ASSERT_TRUE(report::reportWriteTextAtomic(dir / "a.txt", "first", error)) << error;
        ASSERT_TRUE(report::reportWriteTextAtomic(dir / "sub" / "b.txt", "b", error)) << error;
        // Staged again under another spelling: one stage, the new content, its first place.
        ASSERT_TRUE(report::reportWriteTextAtomic(dir / "sub" / ".." / "a.txt", "second", error)) << error;
        EXPECT_EQ(report::reportReadText(dir / "a.txt"), "second");
        // Staged files are found by the normalized path, so "./a.txt" and "a.txt" are the same
        // entry.
        EXPECT_EQ(txn.transaction().stagedText(dir / "./a.txt"), "second");
        EXPECT_TRUE(report::reportPathExists(dir / "sub" / "b.txt"));
        EXPECT_FALSE(txn.transaction().hasStaged(dir / "A.txt"));  // letter case matters
        EXPECT_EQ(report::reportReadText(dir / "missing.txt"), "");
        // Read straight from disk, past the transaction: the old content must still be there.
        EXPECT_EQ(readFile(dir / "a.txt"), "old a");
        EXPECT_FALSE(fs::exists(dir / "sub" / "b.txt"));
        ASSERT_TRUE(txn.commit(error)) << error;
        // A transaction commits once; the second call is refused and must leave the committed
        // files alone.
        EXPECT_FALSE(txn.commit(error));
        EXPECT_EQ(error, "报告事务状态错误");
    }
    EXPECT_EQ(readFile(dir / "a.txt"), "second");
    EXPECT_EQ(readFile(dir / "sub" / "b.txt"), "b");
    // Beside the directory only the lock file stays, named by the hash of the directory's key.
    EXPECT_EQ(kvtest::entriesOf(dir.parent_path()), ".report-lock-" + report::reportDirHash(dir) + ".lock r1");
    EXPECT_EQ(report::reportReadText(dir / "a.txt"), "second");
}

TEST_F(ReportTransaction, LockNamesDependOnlyOnTheDirectoryKey) {
    // The hashes are fixed numbers because processes exclude each other only if each of them
    // derives the same lock name for a directory.
    EXPECT_EQ(report::reportPathHash(""), 0x553e93901e462a6eULL);
    EXPECT_EQ(report::reportPathHash("a"), 0x454ddee488c1ed6bULL);
    EXPECT_EQ(report::reportPathHash("/tmp/Reports/x"), 0x54f3dd372c231837ULL);
    EXPECT_EQ(report::reportPathHash("/报告/Reports/触发"), 0xdb75b72425ff27f1ULL);
    // Dot parts, parent steps and the final slash go before hashing, so different spellings of a
    // directory share one lock.
    EXPECT_EQ(report::pathKey("/tmp/Reports/./y/../x/"), "/tmp/Reports/x");
    // The hexadecimal part is the hash of "/tmp/Reports/x" checked above.
    EXPECT_EQ(report::reportLockPath("/tmp/Reports/x"), fs::path("/tmp/Reports/.report-lock-54f3dd372c231837.lock"));
    EXPECT_NE(report::pathKey("/tmp/Reports/X"), report::pathKey("/tmp/Reports/x"));
}

TEST_F(ReportTransaction, AnAbandonedTransactionChangesNothing) {
    writeFile(dir / "kept.txt", "kept");
    std::string error;
    {
        // The block ends without a commit, so the destructor has to drop both stages.
        report::ScopedReportTransaction txn(dir, error);
        ASSERT_TRUE(txn.installed()) << error;
        ASSERT_TRUE(report::reportWriteTextAtomic(dir / "kept.txt", "new", error));
        ASSERT_TRUE(report::reportWriteTextAtomic(dir / "fresh.txt", "new", error));
    }
    EXPECT_EQ(readFile(dir / "kept.txt"), "kept");
    EXPECT_FALSE(fs::exists(dir / "fresh.txt"));
    // The stage directory is gone as well; the lock file remains.
    EXPECT_EQ(kvtest::entriesOf(dir.parent_path()), ".report-lock-" + report::reportDirHash(dir) + ".lock r1");

    report::ReportWriteTransaction empty(dir, error);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.commit(error));  // no stages: nothing to do
    EXPECT_EQ(kvtest::entriesOf(dir), "kept.txt");
}

TEST_F(ReportTransaction, TargetsOutsideTheReportDirectoryAreRefused) {
    std::string error;
    report::ScopedReportTransaction txn(dir, error);
    ASSERT_TRUE(txn.installed()) << error;
    // The second path begins with the same text as the directory, "r1" against "r1x", so comparing
    // plain string prefixes would let it in. The directory itself is no valid target either.
    for (const fs::path& outside :
         {dir / ".." / "r2" / "x.txt", fs::path(dir.string() + "x") / "a", dir, dir / "..", tmp.path() / "x.txt"}) {
        EXPECT_FALSE(report::reportWriteTextAtomic(outside, "x", error)) << outside;
        // The message shows the path as the caller spelled it, not its normalized form.
        EXPECT_EQ(error, "报告文件不在报告目录里：" + outside.string());
    }
    // The refusal comes before any folder is made for the target.
    EXPECT_FALSE(fs::exists(tmp.path() / "Reports" / "r2"));
    EXPECT_FALSE(fs::exists(tmp.path() / "x.txt"));
}

TEST_F(ReportTransaction, AFailedReplacementPutsBackWhatTheCommitReplaced) {
    writeFile(dir / "one.txt", "old one");
    writeFile(dir / "three.txt", "old three");
    std::string error;
    {
        report::ReportWriteTransaction txn(dir, error);
        ASSERT_TRUE(txn.ok()) << error;
        // zero.txt does not exist yet, so undoing its replacement means deleting it, while one.txt
        // needs its old content back.
        ASSERT_TRUE(txn.stageText(dir / "zero.txt", "new zero", error));
        ASSERT_TRUE(txn.stageText(dir / "one.txt", "new one", error));
        ASSERT_TRUE(txn.stageText(dir / "two", "new two", error));
        ASSERT_TRUE(txn.stageText(dir / "three.txt", "new three", error));
        // Made only after staging, when "two" was still free, so the failure comes during the
        // commit, after the earlier targets.
        writeFile(dir / "two" / "inside.txt", "a directory where a file goes");
        EXPECT_FALSE(txn.commit(error));
        // 21 is EISDIR on Linux: a file cannot be renamed over a directory.
        EXPECT_EQ(error, "报告文件原子替换失败：" + (dir / "two").string() + "（21）");
        EXPECT_FALSE(fs::exists(dir / "zero.txt"));
        EXPECT_EQ(readFile(dir / "one.txt"), "old one");
        EXPECT_EQ(readFile(dir / "three.txt"), "old three");
        // What the commit restored stays as it is now.
        writeFile(dir / "one.txt", "edited after the failure");
    }
    // The destructor must not roll back a second time, or it would overwrite this edit with "old
    // one".
    EXPECT_EQ(readFile(dir / "one.txt"), "edited after the failure");
    EXPECT_EQ(readFile(dir / "three.txt"), "old three");
    EXPECT_EQ(readFile(dir / "two" / "inside.txt"), "a directory where a file goes");
}

TEST_F(ReportTransaction, WritesWithoutATransactionGoThroughATemporaryFile) {
    std::string error;
    ASSERT_TRUE(report::reportWriteTextAtomic(dir / "x.txt", "x", error)) << error;
    // The generator is handed the temporary file's path, not the target's, and its result decides
    // whether the target is replaced.
    ASSERT_TRUE(report::reportWriteGenerated(
        dir / "g.bin", [](const fs::path& file, std::string&) { return (std::ofstream(file) << "gen").good(); },
        error));
    EXPECT_EQ(readFile(dir / "x.txt"), "x");
    EXPECT_EQ(readFile(dir / "g.bin"), "gen");
    // Exactly the two targets: no temporary file is left beside them.
    EXPECT_EQ(kvtest::entriesOf(dir), "g.bin x.txt");

    // A generator that fails leaves neither the target nor its temporary file.
    EXPECT_FALSE(report::reportWriteGenerated(
        dir / "bad.bin",
        [](const fs::path& file, std::string& e) {
            std::ofstream(file) << "half";
            e = "generator failed";
            return false;
        },
        error));
    // The generator's own message reaches the caller unchanged.
    EXPECT_EQ(error, "generator failed");
    writeFile(tmp.path() / "file", "a file, not a folder");
    EXPECT_FALSE(report::reportWriteTextAtomic(tmp.path() / "file" / "x.txt", "x", error));
    // Only the start of the message is compared, as the rest depends on the path and the system's
    // error.
    EXPECT_EQ(error.rfind("写报告暂存文件失败：", 0), 0u) << error;
    EXPECT_EQ(kvtest::entriesOf(dir), "g.bin x.txt");

    // The lock would belong in "file", which is not a folder, so the transaction never opens.
    // Staging and committing must then fail with their own messages.
    report::ReportWriteTransaction closed(tmp.path() / "file" / "r", error);
    EXPECT_FALSE(closed.ok());
    EXPECT_EQ(error.rfind("建报告锁目录失败：", 0), 0u) << error;
    EXPECT_FALSE(closed.stageText(tmp.path() / "file" / "r" / "a", "x", error));
    EXPECT_EQ(error, "报告事务不可用");
    EXPECT_FALSE(closed.commit(error));
    EXPECT_EQ(error, "报告事务状态错误");
}

TEST_F(ReportTransaction, ATargetWhoseStateCannotBeReadIsNotStaged) {
    // The child may not look into "locked": it must not take the file there as new, since the
    // rollback would then delete it.
    writeFile(dir / "locked" / "kept.txt", "kept");
    // Must come before the rights are taken away: the child needs to own the tree to create its
    // lock and stages there.
    kvtest::handToUnprivileged(tmp.path());
    fs::permissions(dir / "locked", fs::perms::none);
    // Each exit code names the step that went wrong; 0 means the write was refused for the
    // expected reason, the failed backup.
    const int code = kvtest::runInChild(
        [&] {
            std::string error;
            report::ScopedReportTransaction txn(dir, error);
            if (!txn.installed()) return 2;
            if (report::reportWriteTextAtomic(dir / "locked" / "kept.txt", "new", error)) return 3;
            return error.rfind("备份报告文件失败：", 0) == 0 ? 0 : 4;
        },
        true);
    EXPECT_EQ(code, 0);
    // Given back so that the check below can look into the folder.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(readFile(dir / "locked" / "kept.txt"), "kept");
}

TEST_F(ReportTransaction, AnotherProcessIsRefusedAtOnceWithoutTouchingTheHolder) {
    // Forked before the holder opens, the child's counter equals ours, so its stage directory
    // gets the holder's name: being refused, it must not remove a directory it did not make.
    kvtest::WaitingChild child([&] {
        // Runs only once the parent calls run(), so the time spent waiting for that is not
        // measured.
        const auto start = std::chrono::steady_clock::now();
        std::string childError;
        {
            report::ReportWriteTransaction second(dir, childError);
            if (second.ok()) return 2;
        }
        if (childError != "报告目录正被另一进程写入，请稍后重试") return 3;
        // A lock attempt that waited for the holder would take longer than this, since the parent
        // holds it until the child has ended.
        return std::chrono::steady_clock::now() - start < std::chrono::seconds(1) ? 0 : 4;
    });
    std::string error;
    report::ReportWriteTransaction holder(dir, error);
    ASSERT_TRUE(holder.ok()) << error;
    ASSERT_TRUE(holder.stageText(dir / "a.txt", "held", error));
    // The child tries while the holder has a staged file; the commit after it succeeds only if
    // that stage survived.
    EXPECT_EQ(child.run(), 0);
    ASSERT_TRUE(holder.commit(error)) << error;
    EXPECT_EQ(readFile(dir / "a.txt"), "held");
}

TEST_F(ReportTransaction, AHolderKilledMidCommitReleasesTheLockAndLeavesEachFileOldOrNew) {
    // Different letters and lengths, so a partly written or mixed file matches neither text.
    const std::string oldText(200000, 'o'), newText(300000, 'n');
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(dir / name, oldText);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        bool told = false;
        for (;;) {  // commits forever, alternating old and new, until killed
            for (const std::string* text : {&newText, &oldText}) {
                std::string error;
                report::ScopedReportTransaction txn(dir, error);
                if (!txn.installed()) ::_exit(2);
                for (const char* name : {"a.txt", "b.txt", "c.txt"})
                    if (!report::reportWriteTextAtomic(dir / name, *text, error)) ::_exit(3);
                if (!told) {
                    // Sent once, after the first three files are staged and just before their
                    // commit.
                    told = ::write(ready[1], "r", 1) == 1;
                }
                if (!txn.commit(error)) ::_exit(4);
            }
        }
    }
    ::close(ready[1]);
    char c = 0;
    // Waits for that byte, so the kill cannot come before the child has begun its work.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // Time for the child to go through commits; the kill then lands at an arbitrary point in one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Fails if the child ended by itself with one of its error codes, as then nothing was
    // interrupted.
    ASSERT_TRUE(WIFSIGNALED(status));

    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const std::string text = readFile(dir / name);
        // The promise holds for each file alone: after a kill, one may be new while another is
        // still old.
        EXPECT_TRUE(text == oldText || text == newText) << name << " holds " << text.size() << " bytes";
    }
    std::string error;
    // The dead child's lock must not block a new transaction, even though its lock file is still
    // there.
    report::ReportWriteTransaction after(dir, error);
    EXPECT_TRUE(after.ok()) << error;
}

TEST_F(ReportTransaction, OpeningADirectoryCreatesItAndHandsOnlyFoldersToTheOpener) {
    kvtest::FakeProgramDir fakes;
    const std::string out = fakes.dir() + "/opened.txt";
    fakes.add("xdg-open", "printf '%s\\n' \"$@\" > " + out + ".tmp && mv " + out + ".tmp " + out);
    platform::ChildProgram opener;
    std::string error;
    EXPECT_FALSE(report::openReportDirectory("", opener, error));
    EXPECT_EQ(error, "报告目录为空");
    ASSERT_TRUE(report::openReportDirectory(dir.string(), opener, error)) << error;
    EXPECT_TRUE(fs::is_directory(dir));
    // A single line proves that the opener got the folder as its only argument.
    EXPECT_EQ(kvtest::FakeProgramDir::waitForFile(out), dir.string() + "\n");
    int code = -2;
    // Waits at most 500 x 10 ms, five seconds, so an opener that hangs fails the test instead of
    // blocking it.
    for (int i = 0; i < 500 && !opener.finished(code); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(code, 0);
    // A file is never handed on: the opener would start a program or a desktop entry.
    writeFile(dir / "program.desktop", "[Desktop Entry]\n");
    EXPECT_FALSE(report::openReportDirectory((dir / "program.desktop").string(), opener, error));
    EXPECT_EQ(error, "系统没能打开报告目录");
    writeFile(tmp.path() / "file", "x");
    // A folder cannot be created below a regular file, so the call fails before the opener is
    // reached.
    EXPECT_FALSE(report::openReportDirectory((tmp.path() / "file" / "r").string(), opener, error));
    EXPECT_EQ(error.rfind("建报告目录失败：", 0), 0u) << error;
}

}  // namespace
