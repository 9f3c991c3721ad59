/*
 * Checks how a recording gets its place on disk: a user's prefix is turned into a single folder
 * name, a time stamp is formatted, a free directory is claimed and shard files are named and
 * recognised. The naming functions are checked against tables, while the claims work on real
 * temporary directories. Claiming must stay exclusive between processes too, which the last test
 * tries with forked children.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "dsp/recording/RecordingDir.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// An unsuitable byte becomes one underscore, so the seven characters "/../../" give seven of them.
// Underscores at the end are then removed, while leading ones stay if something follows, and a
// name with nothing left becomes "record".
TEST(RecordingDir, PrefixesStayOneNameInsideTheBaseFolder) {
    struct Case {
        std::string prefix, name;
    };
    const Case cases[] = {
        {"../", "record"},
        {"a b.c", "a_b_c"},
        {"", "record"},
        {"___", "record"},
        {"x/../../etc", "x_______etc"},
        {std::string("ab\0cd", 5), "ab_cd"},  // NUL would cut the path short
        {"t\tl\nr\r\"*:<>?\\|", "t_l_r"},
        {"测量_01_", "测量_01"},
        {"\x01\x7f", "\x01\x7f"},  // other control bytes stay
    };
    for (const Case& c : cases) EXPECT_EQ(dsp::sanitizeRecordingPrefix(c.prefix), c.name) << c.prefix;
}

TEST(RecordingDir, StampsAndShardNames) {
    const std::string stamp = dsp::recordingStamp(std::chrono::system_clock::now());
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.\d{3})"))) << stamp;
    // Date and time take 10 + 1 + 8 = 19 characters, so the rest is the milliseconds, padded to
    // three digits.
    const auto when = std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(42);
    EXPECT_EQ(dsp::recordingStamp(when).substr(19), ".042");
    EXPECT_EQ(dsp::shardFileName(0, ".dat"), "/wave_000.dat");
    EXPECT_EQ(dsp::shardFileName(999, ".json"), "/wave_999.json");
    // Three digits are a minimum width; larger numbers grow and are not cut.
    EXPECT_EQ(dsp::shardFileName(1000, ".dat"), "/wave_1000.dat");
}

// Reads back the names that shardFileName builds, here without the leading slash. Padding may
// vary, but case, prefix and ending must match exactly, and a number beyond 32 bits is refused,
// not wrapped round to 0.
TEST(RecordingDir, ShardFileNamesAndTheirNumbers) {
    struct Case {
        const char* name;
        bool shard;
        uint32_t number;
    };
    const Case cases[] = {
        {"wave_007.json", true, 7},
        {"wave_7.json", true, 7},
        {"wave_0007.dat", true, 7},
        {"wave_1000.dat", true, 1000},
        {"wave_4294967295.json", true, 4294967295u},
        {"wave_4294967296.json", false, 0},
        {"wave_99999999999999999999.dat", false, 0},
        {"wave_7.JSON", false, 0},
        {"wave_.json", false, 0},
        {"wave_7a.json", false, 0},
        {"wave_7.json.bak", false, 0},
        {"wave_7", false, 0},
        {"wave_-7.dat", false, 0},
        {"Wave_7.dat", false, 0},
        {"xwave_7.dat", false, 0},
        {"wave_7.tmp", false, 0},
    };
    for (const Case& c : cases) {
        // A marker value that shows the output stays untouched when the name is no shard file.
        uint32_t number = 12345;
        EXPECT_EQ(dsp::shardIndexOfFile(c.name, number), c.shard) << c.name;
        EXPECT_EQ(number, c.shard ? c.number : 12345u) << c.name;
    }
}

// The plain name is tried first, then the endings -2, -3 and so on up to -1000.
TEST(RecordingDir, ClaimsTheNextFreeNameAndRefusesWhenAllAreTaken) {
    kvtest::TempDir dir("kv-recdir");
    const std::string base = dir / "new/base";  // missing folders are created
    std::string path, error;
    ASSERT_TRUE(dsp::claimRecordingDir(base, "run_x", "run x", path, error)) << error;
    EXPECT_EQ(path, base + "/run_x");
    std::ofstream(base + "/run_x-2");  // a file takes a name too
    ASSERT_TRUE(dsp::claimRecordingDir(base, "run_x", "run x", path, error)) << error;
    EXPECT_EQ(path, base + "/run_x-3");
    EXPECT_TRUE(fs::is_directory(path));

    // Together with the plain name, the file -2 and the directory -3, this uses up all names the
    // claim may try.
    for (int k = 4; k <= 1000; ++k) fs::create_directory(base + "/run_x-" + std::to_string(k));
    path = "unchanged";
    EXPECT_FALSE(dsp::claimRecordingDir(base, "run_x", "run x", path, error));
    // The message shows the prefix as the user typed it, "run x", not the cleaned folder name.
    EXPECT_EQ(error, "建录波目录失败：「run x_时间戳」这个命名在同毫秒里已经排不下了");
    EXPECT_EQ(path, "unchanged");
}

TEST(RecordingDir, AnUnusableBaseFolderGivesTheSystemsText) {
    kvtest::TempDir dir("kv-recdir");
    std::ofstream(dir / "file");
    std::string path, error;
    EXPECT_FALSE(dsp::claimRecordingDir(dir / "file/base", "run", "run", path, error));
    EXPECT_EQ(error, "建录波目录失败：Not a directory");
}

TEST(RecordingDir, ProcessesClaimingOneNameAtOnceNeverShareADirectory) {
    kvtest::TempDir dir("kv-recdir");
    constexpr int kProcesses = 8;
    int pipes[kProcesses][2];
    pid_t children[kProcesses];
    for (int i = 0; i < kProcesses; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        // The child reports through its pipe, as its gtest results would not reach the parent, and
        // leaves by _exit so that it neither runs the parent's exit handlers nor returns into the
        // test and removes the shared directory.
        if (children[i] == 0) {
            std::string path, error;
            const bool ok = dsp::claimRecordingDir(dir.path(), "same", "same", path, error);
            const std::string out = ok ? path : "failed: " + error;
            ssize_t ignored = ::write(pipes[i][1], out.data(), out.size());
            (void)ignored;
            ::_exit(0);
        }
        ::close(pipes[i][1]);
    }
    std::set<std::string> claimed;
    for (int i = 0; i < kProcesses; ++i) {
        char buffer[512];
        // One read is enough, because the child sends its short path in a single write. The parent
        // has closed its own write end, so a child that died silently gives 0 and no hang.
        const ssize_t n = ::read(pipes[i][0], buffer, sizeof buffer);
        ::close(pipes[i][0]);
        ::waitpid(children[i], nullptr, 0);
        ASSERT_GT(n, 0);
        claimed.insert(std::string(buffer, size_t(n)));
    }
    // The set merges equal paths, so two processes given the same directory would leave fewer than
    // eight entries.
    EXPECT_EQ(claimed.size(), size_t(kProcesses));
    for (const std::string& path : claimed) EXPECT_TRUE(fs::is_directory(path)) << path;
}

}  // namespace
