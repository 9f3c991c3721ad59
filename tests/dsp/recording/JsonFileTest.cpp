/*
 * Checks JSON file writing, reading and merging against real files in a temporary directory,
 * through return codes and the exact text left on disk. A write answers 2 when it creates the
 * file, 0 when it replaces one and 3 when it fails; a read answers 0, 1 for a missing file and 3
 * for content it cannot use. The last test forks a child that kills itself at a chosen step of a
 * write, then reads in the parent what survived.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dsp/recording/JsonFile.h"
#include "platform/FileFaults.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(JsonFile, WriteAtomicCreatesReplacesAndRefuses) {
    kvtest::TempDir dir("kv-jsonfile");
    const std::string target = dir / "a/b/wave_000.json";  // folders created on the way
    // The JSON library keeps object keys sorted by their bytes, so "name" comes out first in the
    // expected text although it is listed second here.
    const json first = {{"录波", {{"版本", 2}}}, {"name", "通道"}};
    EXPECT_EQ(dsp::JsonFile::write_atomic(target, first), 2);
    EXPECT_EQ(kvtest::fileText(target), "{\n    \"name\": \"通道\",\n    \"录波\": {\n        \"版本\": 2\n    }\n}");
    EXPECT_EQ(dsp::JsonFile::write_atomic(target, json{{"x", 1}}), 0);
    EXPECT_EQ(kvtest::fileText(target), "{\n    \"x\": 1\n}");
    EXPECT_FALSE(fs::exists(target + ".tmp"));

    // Text that is not UTF-8 cannot be written: the old file stays.
    EXPECT_EQ(dsp::JsonFile::write_atomic(target, json{{"x", "\xff"}}), 3);
    EXPECT_EQ(kvtest::fileText(target), "{\n    \"x\": 1\n}");

    fs::create_directory(dir / "folder");
    EXPECT_EQ(dsp::JsonFile::write_atomic(dir / "folder", first), 3);
    EXPECT_FALSE(fs::exists(dir / "folder.tmp"));
    kvtest::writeText(dir / "plain", "x");
    EXPECT_EQ(dsp::JsonFile::write_atomic(dir / "plain/doc.json", first), 3);  // the parent is a file
}

TEST(JsonFile, ReadFileCodes) {
    kvtest::TempDir dir("kv-jsonfile");
    // Parsing stops after the first complete value, so the words behind it do not spoil this file:
    // it reads with code 0.
    kvtest::writeText(dir / "trailing.json", "{\"a\": [1, 2]}\nnot json at all {{{");
    kvtest::writeText(dir / "garbage.json", "not json");
    kvtest::writeText(dir / "latin1.json", "{\"a\": \"caf\xe9\"}");
    // A hundred nested arrays are well-formed JSON, so code 3 for this file comes from the depth
    // alone.
    kvtest::writeText(dir / "deep.json", std::string(100, '[') + std::string(100, ']'));
    fs::create_directory(dir / "folder");
    struct Case {
        std::string name;
        int code;
    };
    for (const Case& c : {Case{"missing.json", 1}, Case{"folder", 3}, Case{"garbage.json", 3}, Case{"latin1.json", 3},
                          Case{"deep.json", 3}, Case{"trailing.json", 0}}) {
        SCOPED_TRACE(c.name);
        // A failed read must leave the caller's document as it was; this marker shows whether it
        // was touched.
        json document = "untouched";
        EXPECT_EQ(dsp::JsonFile::read_file(dir / c.name, document), c.code);
        const json expected = c.code == 0 ? json{{"a", {1, 2}}} : json("untouched");
        EXPECT_EQ(document, expected);
    }
}

TEST(JsonFile, CheckOrOverwriteMergesObjectsAndReplacesTheRest) {
    kvtest::TempDir dir("kv-jsonfile");
    const std::string path = dir / "settings.json";
    EXPECT_EQ(dsp::JsonFile::check_or_overwrite_file(path, json{{"b", {{"x", 1}, {"y", 2}}}, {"c", 5}, {"keep", true}}),
              2);
    // Objects merge level by level: b.x stays 1 while b.y goes from 2 to 3. An array is no object,
    // so c changes from 5 to [7, 8] whole.
    EXPECT_EQ(dsp::JsonFile::check_or_overwrite_file(path, json{{"b", {{"y", 3}}}, {"c", {7, 8}}}), 0);
    json document;
    ASSERT_EQ(dsp::JsonFile::read_file(path, document), 0);
    EXPECT_EQ(document, json({{"b", {{"x", 1}, {"y", 3}}}, {"c", {7, 8}}, {"keep", true}}));

    // A valid root that is not an object has nothing to merge into and is replaced; text that does
    // not parse, as further down, is kept and answered with 3.
    kvtest::writeText(path, "[1, 2]");
    EXPECT_EQ(dsp::JsonFile::check_or_overwrite_file(path, json{{"z", 1}}), 0);
    ASSERT_EQ(dsp::JsonFile::read_file(path, document), 0);
    EXPECT_EQ(document, json({{"z", 1}}));

    kvtest::writeText(path, "broken");
    EXPECT_EQ(dsp::JsonFile::check_or_overwrite_file(path, json{{"z", 1}}), 3);
    EXPECT_EQ(kvtest::fileText(path), "broken");
}

// Set in the child after the fork, so the parent's copy and its own writes are unaffected.
platform::FileStep g_killAt;
int killAtStep(platform::FileStep step, const std::string&, uint64_t) {
    // SIGKILL cannot be caught, so no destructor or exit handler tidies up. Returning 0 for the
    // other steps lets the write go on to the chosen one.
    if (step == g_killAt) ::raise(SIGKILL);
    return 0;
}

TEST(JsonFile, AWriterKilledBetweenItsStepsLeavesTheOldOrTheNewFileWhole) {
    kvtest::TempDir dir("kv-jsonfile");
    const std::string target = dir / "wave_000.json";
    const json oldDoc = {{"录波", {{"raw_bytes", 1}}}};
    const json newDoc = {{"录波", {{"raw_bytes", 2}, {"padding", std::string(200000, 'p')}}}};
    using Step = platform::FileStep;
    for (Step step :
         {Step::RemoveLeftover, Step::CreateTemp, Step::WriteTemp, Step::SyncTemp, Step::Rename, Step::SyncFolder}) {
        SCOPED_TRACE(int(step));
        // Puts the old document back before each step; the code is 2 in the first round and 0
        // later, so only failure is excluded.
        ASSERT_NE(dsp::JsonFile::write_atomic(target, oldDoc), 3);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = step;
            platform::setFileFaultHook(killAtStep);
            dsp::JsonFile::write_atomic(target, newDoc);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that did not reach the chosen step would exit normally with 0 and fail here.
        ASSERT_TRUE(WIFSIGNALED(status));
        json document;
        ASSERT_EQ(dsp::JsonFile::read_file(target, document), 0);
        // The hook runs before its step: a kill at Rename still leaves the old document, and only
        // SyncFolder comes after the new one is in place.
        EXPECT_EQ(document, step == Step::SyncFolder ? newDoc : oldDoc);
    }
    // A temporary file left by a killed writer is no obstacle to the next one.
    EXPECT_EQ(dsp::JsonFile::write_atomic(target, newDoc), 0);
    EXPECT_FALSE(fs::exists(target + ".tmp"));
}

}  // namespace
