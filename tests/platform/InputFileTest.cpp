/*
 * Reads a small file at given offsets through InputFile and checks the errno returned by open,
 * both for a real failure and for one injected by a fault hook.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/FileFaults.h"
#include "platform/InputFile.h"
#include "tests/support/TempDir.h"

namespace {

// EMFILE, too many open files, is hard to provoke for real, so the hook returns it for the opening
// step alone.
int failOpening(platform::FileStep step, const std::string&, uint64_t) {
    return step == platform::FileStep::OpenInput ? EMFILE : 0;
}

TEST(InputFile, ReadsAtOffsetsAndStopsShortAtTheEnd) {
    kvtest::TempDir dir("kv-input");
    kvtest::writeText(dir / "data", "0123456789");
    platform::InputFile file;
    ASSERT_EQ(file.open(dir / "data"), 0);
    char buffer[8] = {};
    EXPECT_EQ(file.readAt(3, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file.readAt(7, buffer, 8), 3u);  // the file ends after "789"
    EXPECT_EQ(std::string(buffer, 3), "789");
    // An offset past the end gives zero bytes, the same answer as with no file open.
    EXPECT_EQ(file.readAt(20, buffer, 1), 0u);
    file.close();
    EXPECT_EQ(file.readAt(0, buffer, 1), 0u);  // nothing open
}

TEST(InputFile, ReportsTheErrnoOfAFailedOpen) {
    kvtest::TempDir dir("kv-input");
    platform::InputFile file;
    EXPECT_EQ(file.open(dir / "missing"), ENOENT);
    kvtest::writeText(dir / "data", "x");
    platform::setFileFaultHook(failOpening);
    EXPECT_EQ(file.open(dir / "data"), EMFILE);
    platform::setFileFaultHook(nullptr);
    // The same object can be opened after failed attempts.
    EXPECT_EQ(file.open(dir / "data"), 0);
}

}  // namespace
