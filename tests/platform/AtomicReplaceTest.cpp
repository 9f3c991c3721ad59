/*
 * Real files in a temporary folder show that replaceFileAtomically() puts either the whole old or
 * the whole new text under the target name. It writes to the target name plus ".tmp" and renames
 * that over the target. Failures are injected through a global hook that is asked at each step:
 * failStep() compares the step with g_failing and returns an error number, or zero to let it go
 * on. A test therefore sets g_failing before the call and has to clear the hook afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AtomicReplace.h"
#include "platform/FileFaults.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

platform::FileStep g_failing;
int failStep(platform::FileStep step, const std::string&, uint64_t) { return step == g_failing ? ENOSPC : 0; }

struct HookGuard {
    // Runs on every way out of the test, so the failing hook cannot leak into later ones.
    ~HookGuard() { platform::setFileFaultHook(nullptr); }
};

TEST(AtomicReplace, CreatesOrReplacesAndLeavesNoTemporaryFile) {
    kvtest::TempDir dir("kv-replace");
    const std::string target = dir / "doc.json";
    std::string error;
    // The rounds build on each other: the first creates the file, the second replaces it with no
    // content, and the third grows it to 100,000 bytes.
    for (const std::string& text : {std::string("first"), std::string(), std::string(100000, 'x')}) {
        ASSERT_TRUE(platform::replaceFileAtomically(target, text, error)) << error;
        EXPECT_EQ(kvtest::fileText(target), text);
        EXPECT_FALSE(fs::exists(target + ".tmp"));
    }
}

TEST(AtomicReplace, RemovesALeftoverAndNeverWritesThroughAPlantedLink) {
    kvtest::TempDir dir("kv-replace");
    const std::string target = dir / "doc.json";
    const std::string victim = dir / "victim";
    kvtest::writeText(victim, "precious");
    std::string error;
    // A link planted under the temporary name, pointing at another file.
    ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
    // The link itself is removed before the temporary file is created. Opening the name as it
    // stood would write into the victim, and renaming it would turn the target into a link.
    ASSERT_TRUE(platform::replaceFileAtomically(target, "new", error)) << error;
    EXPECT_EQ(kvtest::fileText(target), "new");
    EXPECT_EQ(kvtest::fileText(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(target));

    // A leftover of a crash.
    kvtest::writeText(target + ".tmp", "half writ");
    // An existing temporary file neither blocks the call nor adds its bytes to the result.
    ASSERT_TRUE(platform::replaceFileAtomically(target, "newer", error)) << error;
    EXPECT_EQ(kvtest::fileText(target), "newer");
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST(AtomicReplace, AFailedStepKeepsTheOldFileAndRemovesTheTemporaryOne) {
    kvtest::TempDir dir("kv-replace");
    const std::string target = dir / "doc.json";
    HookGuard guard;
    platform::setFileFaultHook(failStep);
    using Step = platform::FileStep;
    // All of these steps come no later than the rename, so the target still has its old text when
    // one fails. It is written afresh each round to keep the rounds independent.
    for (Step step : {Step::RemoveLeftover, Step::CreateTemp, Step::WriteTemp, Step::SyncTemp, Step::Rename}) {
        SCOPED_TRACE(int(step));
        kvtest::writeText(target, "old");
        g_failing = step;
        std::string error;
        EXPECT_FALSE(platform::replaceFileAtomically(target, "new", error));
        EXPECT_EQ(error, "No space left on device");
        EXPECT_EQ(kvtest::fileText(target), "old");
        EXPECT_FALSE(fs::exists(target + ".tmp"));
    }
    // The folder's sync comes after the move: the new content is in place, the failure still reported.
    g_failing = Step::SyncFolder;
    std::string error;
    // A false result therefore does not prove that the old content is still there.
    EXPECT_FALSE(platform::replaceFileAtomically(target, "new", error));
    EXPECT_EQ(kvtest::fileText(target), "new");
}

TEST(AtomicReplace, RefusesADirectoryOrAMissingFolderAsTarget) {
    kvtest::TempDir dir("kv-replace");
    fs::create_directory(dir / "folder");
    std::string error;
    EXPECT_FALSE(platform::replaceFileAtomically(dir / "folder", "x", error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_FALSE(fs::exists(dir / "folder.tmp"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // The parent folder is not created on demand; the caller has to make it first.
    EXPECT_FALSE(platform::replaceFileAtomically(dir / "missing/doc.json", "x", error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
