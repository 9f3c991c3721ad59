/*
 * Creates files through OutputFile, writes to them and compares the contents on disk. create
 * replaces an existing file but does not follow a link, while createNew insists on a free name.
 * Failures come back as false with a message, and from the two creating calls also with an errno.
 * The last part injects a write error through the global fault hook.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/FileFaults.h"
#include "platform/OutputFile.h"
#include "tests/support/TempDir.h"

namespace {

int failSecondWrite(platform::FileStep step, const std::string&, uint64_t) {
    // Only write steps are counted, since && stops before the increment for other steps. The count
    // is not reset, so exactly one write fails in the life of the process.
    static int writes = 0;
    return step == platform::FileStep::WriteOutput && ++writes == 2 ? EIO : 0;
}

TEST(OutputFile, TruncatesWritesAndSyncs) {
    kvtest::TempDir dir("kv-output");
    const std::string path = dir / "wave_000.dat";
    // The old text is longer than the new one, so without truncation its tail would remain after
    // "abcde".
    std::ofstream(path) << "an older recording";
    platform::OutputFile file;
    std::string error;
    int code = 0;
    ASSERT_TRUE(file.create(path, error, code)) << error;
    ASSERT_TRUE(file.write("abc", 3, error));
    // Unbuffered: the bytes are in the file before it is synced or closed.
    EXPECT_EQ(kvtest::fileText(path), "abc");
    ASSERT_TRUE(file.write("de", 2, error));
    EXPECT_TRUE(file.syncData(error));
    EXPECT_EQ(file.size(), 5u);
    EXPECT_TRUE(file.close(error));
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.close(error));  // harmless twice
    EXPECT_EQ(kvtest::fileText(path), "abcde");
}

TEST(OutputFile, RefusesALinkAndReportsFailedWrites) {
    kvtest::TempDir dir("kv-output");
    std::ofstream(dir / "victim") << "precious";
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
    platform::OutputFile file;
    std::string error;
    int code = 0;
    EXPECT_FALSE(file.create(dir / "link", error, code));
    // ELOOP is what open reports for a symbolic link under O_NOFOLLOW. The link's target exists
    // and could be written, so the check on its text shows that it was not touched.
    EXPECT_EQ(code, ELOOP);
    EXPECT_EQ(kvtest::fileText(dir / "victim"), "precious");
    EXPECT_FALSE(file.create(dir / "missing/x.dat", error, code));
    EXPECT_EQ(code, ENOENT);
    EXPECT_EQ(error, "No such file or directory");

    // A new file: nothing of its name may exist, not even a link.
    EXPECT_FALSE(file.createNew(dir / "victim", error, code));
    EXPECT_EQ(code, EEXIST);
    EXPECT_FALSE(file.createNew(dir / "link", error, code));
    EXPECT_EQ(code, EEXIST);
    EXPECT_EQ(kvtest::fileText(dir / "victim"), "precious");
    ASSERT_TRUE(file.createNew(dir / "fresh", error, code)) << error;
    EXPECT_TRUE(file.write("ab", 2, error));
    EXPECT_TRUE(file.close(error));
    EXPECT_EQ(kvtest::fileText(dir / "fresh"), "ab");

    // The hook is set after the earlier writes, so they do not count: "ab" is the first write it
    // sees and "cd" the second, which gets EIO.
    platform::setFileFaultHook(failSecondWrite);
    ASSERT_TRUE(file.create(dir / "x.dat", error, code));
    EXPECT_TRUE(file.write("ab", 2, error));
    EXPECT_FALSE(file.write("cd", 2, error));
    EXPECT_EQ(error, "Input/output error");
    platform::setFileFaultHook(nullptr);
}

}  // namespace
