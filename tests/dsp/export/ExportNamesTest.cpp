/*
 * Checks the rules that turn user text, paths and channel names into file names, CSV fields and
 * COMTRADE names. Most tests run a helper over inputs paired with the exact expected text. The
 * last two need real files, folders and a symbolic link, which each makes in its own temporary
 * folder, so no test depends on another.
 */
#include <gtest/gtest.h>

#include "dsp/export/ExportCore.h"
#include "dsp/export/ExportNames.h"
#include "tests/support/TempDir.h"

namespace {

// Forbidden and control characters become one underscore each, then dots and spaces at the end go.
// "..." has nothing left and falls back to "export"; leading dots stay, as in ".._.._etc".
TEST(ExportNames, BaseNamesBecomeOneEntryOfAFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "export"},
        {"run 1. . ", "run 1"},
        {"a:b", "a_b"},
        {"...", "export"},
        {"电压录波", "电压录波"},
        {"<>:\"/\\|?*", "_________"},
        {"../../etc", ".._.._etc"},
        {"tab\there\x01\x7f", "tab_here_\x7f"},
        {"=SUM(A1)", "=SUM(A1)"},  // spreadsheet formulas stay: the user documentation warns of them
    };
    for (const auto& [name, cleaned] : cases) EXPECT_EQ(dsp::sanitizeBase(name), cleaned) << name;
}

// A shard's path stands for the folder above it. An empty or ".." last part counts as "export"
// before the suffix is added. The space of "a:b " survives because the suffix follows it.
TEST(ExportNames, TheDefaultBaseNameIsTheRecordingFolders) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/trigger_2026-01-01_12-00-00.000", "trigger_2026-01-01_12-00-00.000_export"},
        {"/data/trigger_2026-01-01_12-00-00.000/wave_003.json", "trigger_2026-01-01_12-00-00.000_export"},
        {"/data/rec/wave_000.dat", "rec_export"},
        {"/data/rec/wave_000.JSON", "wave_000.JSON_export"},  // the extension is compared case for case
        {"wave_000.json", "wave_000.json_export"},            // no folder above it
        {"/data/rec/", "export_export"},
        {"/data/..", "export_export"},
        {"", "export_export"},
        {"/data/a:b ", "a_b _export"},
    };
    for (const auto& [path, base] : cases) EXPECT_EQ(dsp::defaultExportBaseName(path), base) << path;
}

// "CH" numbers count from 1 and "D" numbers from 0. An index past the names gives the bare number.
TEST(ExportNames, ColumnAndChannelNames) {
    const std::vector<std::string> names = {"", "Ub", "Ua"};
    EXPECT_EQ(dsp::channelName(names, 0, "CH"), "CH1");
    EXPECT_EQ(dsp::channelName(names, 2, "CH"), "CH3 Ua");
    EXPECT_EQ(dsp::channelName(names, 7, "CH"), "CH8");
    EXPECT_EQ(dsp::channelName(names, 1, "D"), "D1 Ub");
    EXPECT_EQ(dsp::channelName({}, 0, "D"), "D0");

    EXPECT_EQ(dsp::csvField("a,b", ','), "\"a,b\"");
    EXPECT_EQ(dsp::csvField("a,b", ';'), "a,b");
    EXPECT_EQ(dsp::csvField("say \"hi\"", ';'), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(dsp::csvField("two\nlines", ','), "\"two\nlines\"");
    EXPECT_EQ(dsp::csvField("cr\r", ','), "\"cr\r\"");

    // A refused name is replaced whole by the fallback, not cleaned character by character.
    EXPECT_EQ(dsp::comtradeName("Ua", "CH1"), "Ua");
    EXPECT_EQ(dsp::comtradeName("Bay 7~", "x"), "Bay 7~");
    for (const char* refused : {"", "电压", "a,b", "tab\t", "\x7f"})
        EXPECT_EQ(dsp::comtradeName(refused, "CH2"), "CH2");
}

TEST(ExportNames, UniqueBaseTakesTheFirstFreeCandidate) {
    kvtest::TempDir dir("kv-names");
    EXPECT_EQ(dsp::uniqueBase(dir.path(), "B", {".cfg", ".dat"}), "B");
    kvtest::writeText(dir / "B.dat", "");
    kvtest::writeText(dir / "B_2.cfg", "");
    EXPECT_EQ(dsp::uniqueBase(dir.path(), "B", {".cfg", ".dat"}), "B_3");
    EXPECT_EQ(dsp::uniqueBase(dir.path(), "B", {".csv"}), "B");
    EXPECT_EQ(dsp::uniqueBase(dir.path(), "B", {}), "B");
    // Any nonzero flag selects, so the 7 counts like a 1.
    EXPECT_EQ(dsp::selectedIndices({0, 1, 0, 7, 1}), (std::vector<uint32_t>{1, 3, 4}));
}

TEST(ExportNames, AFoldersNameAsTheFileSystemResolvesIt) {
    kvtest::TempDir dir("kv-names");
    std::filesystem::create_directory(dir / "rec_01");
    std::filesystem::create_directory_symlink(dir / "rec_01", dir / "link");
    for (const std::string& path : {dir / "rec_01", dir / "rec_01/", dir / "rec_01/.", dir / "link/"})
        EXPECT_EQ(dsp::folderName(path), "rec_01") << path;
}

}  // namespace
