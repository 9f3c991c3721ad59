/*
 * Moves files with fsyncRenameNoReplace and checks that a taken target is reported as EEXIST and
 * left untouched. The whole sequence runs twice, once with the ordinary rename and once with a
 * fault hook that refuses the no-replace flag, and both passes must give the same results.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/FileFaults.h"
#include "platform/FsyncRename.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Stands for a file system that refuses the no-replace flag.
int refuseTheFlag(platform::FileStep step, const std::string&, uint64_t) {
    // Zero lets a step go ahead; a non-zero value is the errno it fails with.
    return step == platform::FileStep::MoveNoReplace ? EINVAL : 0;
}

TEST(FsyncRenameNoReplace, MovesToAFreeNameAndNeverOverAnything) {
    for (const bool flagRefused : {false, true}) {
        SCOPED_TRACE(flagRefused);
        platform::setFileFaultHook(flagRefused ? refuseTheFlag : nullptr);
        kvtest::TempDir dir("kv-rename");
        kvtest::writeText(dir / "a.part", "new");
        EXPECT_EQ(platform::fsyncRenameNoReplace(dir / "a.part", dir / "a.csv"), 0);
        EXPECT_EQ(kvtest::fileText(dir / "a.csv"), "new");
        EXPECT_FALSE(fs::exists(dir / "a.part"));

        // A file, a folder and a dangling link at the target all stay; the source keeps its name.
        kvtest::writeText(dir / "b.part", "new");
        kvtest::writeText(dir / "file", "precious");
        fs::create_directory(dir / "folder");
        // The link's target does not exist, so a check that follows links would take this name for
        // free.
        ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "link").c_str()), 0);
        for (const char* taken : {"file", "folder", "link"}) {
            SCOPED_TRACE(taken);
            EXPECT_EQ(platform::fsyncRenameNoReplace(dir / "b.part", dir / taken), EEXIST);
            EXPECT_EQ(kvtest::fileText(dir / "b.part"), "new");
        }
        EXPECT_EQ(kvtest::fileText(dir / "file"), "precious");
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        EXPECT_EQ(platform::fsyncRenameNoReplace(dir / "missing", dir / "c.csv"), ENOENT);
    }
    // The hook is global and would otherwise stay in force for later tests in this process.
    platform::setFileFaultHook(nullptr);
}

}  // namespace
