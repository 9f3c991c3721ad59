// The configuration document: whole files read and written, all or nothing, with their exact sentences.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "dsp/core/JsonText.h"
#include "gui/config/ConfigDoc.h"
#include "tests/gui/config/ProfileCheck.h"
#include "tests/support/PngPeer.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Python's own parser: strict JSON (no NaN or Infinity), keys sorted by their UTF-8 bytes at every level,
// no BOM, carriage return or final line break, text as raw UTF-8, and the very text Python writes for the
// same document with an indent of 2.
const char* const kStrictCheck = R"(
import json, re, sys
raw = open(sys.argv[1], 'rb').read()
assert not raw.startswith(b'\xef\xbb\xbf') and b'\r' not in raw and not raw.endswith(b'\n')
text = raw.decode('utf-8')
def refuse(c): raise ValueError(c)
def ordered(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys, key=lambda k: k.encode('utf-8')), keys
    return dict(pairs)
doc = json.loads(text, parse_constant=refuse, object_pairs_hook=ordered)
assert not re.search(r'\\u(?!00[01])', text)  # only control characters escaped
assert json.dumps(doc, indent=2, ensure_ascii=False, sort_keys=True) == text
print(doc['硬件配置']['communication']['comm_rate'].__class__.__name__)
)";

// Changes a value in two different sections, so a failed load that had already overwritten either
// of them is noticed.
gui::Profile sentinel() {
    gui::Profile p;
    p.hardware.analogCount = 77;
    p.trigger.namePrefix = "untouched";
    return p;
}

// A default profile as a file gives it back: the name lists fitted to the counts.
gui::Profile defaultsAsRead() {
    gui::Profile p;
    gui::fitChannelNames(p.hardware);
    return p;
}

class ConfigDocFile : public ::testing::Test {
protected:
    // Writes the bytes unchanged, in binary mode. The stream is a temporary that closes at the end
    // of its statement, so the file is complete before the path is returned.
    std::string put(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    kvtest::TempDir dir{"kv-configdoc"};
};

TEST_F(ConfigDocFile, TheDefaultFileIsTheGoldenOneStrictSortedAndReadsBack) {
    const std::string path = dir / "sub/folder/DefaultCfg.json";  // folders made on the way
    // Starts with text so that the check below proves a successful write clears it. The notes and
    // the recording flag get wrong starting values for the same reason.
    std::string error = "stale";
    ASSERT_TRUE(gui::ConfigDoc::writeToFile(path, gui::Profile(), error)) << error;
    EXPECT_EQ(error, "");
    const std::string text = kvtest::fileText(path);
    // Compared byte for byte: any change to a default, a key or the number format has to be made
    // in the golden file too.
    EXPECT_EQ(text, kvtest::fileText(KV_SOURCE_DIR "/tests/gui/config/golden/default_config.json"));
    std::string kind;
    // A failed assertion in the script ends Python with a nonzero exit code, so 0 means that every
    // check in it passed.
    EXPECT_EQ(kvtest::runPeer({"/usr/bin/python3", "-c", kStrictCheck, path}, &kind), 0);
    EXPECT_EQ(kind, "float\n");  // 1000.0, not 1000

    // Reading into a profile that already differs proves that values are replaced, not merely left
    // at their defaults.
    gui::Profile read = sentinel();
    std::string notes = "stale";
    bool fromRecording = true;
    ASSERT_TRUE(gui::ConfigDoc::readFromFile(path, read, error, notes, &fromRecording)) << error;
    EXPECT_FALSE(fromRecording);
    EXPECT_EQ(notes, "");
    EXPECT_TRUE(kvtest::sameProfile(read, defaultsAsRead()));
}

// Goes from profile to file, back to a profile and to a second file. Comparing the two files as
// well catches formatting that depends on anything but the profile, which sameProfile cannot see.
TEST_F(ConfigDocFile, EverySectionSurvivesARoundTripAndASecondWriteIsByteIdentical) {
    const gui::Profile rich = kvtest::richProfile();
    std::string error, notes;
    ASSERT_TRUE(gui::ConfigDoc::writeToFile(dir / "a.json", rich, error)) << error;
    EXPECT_EQ(kvtest::runPeer({"/usr/bin/python3", "-c", kStrictCheck, dir / "a.json"}), 0);
    gui::Profile read;
    ASSERT_TRUE(gui::ConfigDoc::readFromFile(dir / "a.json", read, error, notes)) << error;
    EXPECT_EQ(notes, "");
    EXPECT_TRUE(kvtest::sameProfile(read, rich));
    EXPECT_EQ(read.trigger.baseDir, rich.trigger.baseDir);  // byte-exact, NUL included
    ASSERT_TRUE(gui::ConfigDoc::writeToFile(dir / "b.json", read, error)) << error;
    EXPECT_EQ(kvtest::fileText(dir / "a.json"), kvtest::fileText(dir / "b.json"));

    // The compact text of recordings reads the same.
    std::string compact;
    ASSERT_TRUE(gui::ConfigDoc::toJsonText(rich, compact, error));
    // Line breaks inside strings are escaped in JSON, so a raw one could come only from
    // indentation.
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    json document;
    ASSERT_TRUE(dsp::parseJson(compact, document, error));
    gui::Profile fromText;
    ASSERT_TRUE(gui::ConfigDoc::fromJson(document, fromText, error, notes)) << error;
    EXPECT_TRUE(kvtest::sameProfile(fromText, rich));
}

// A shard description is a normal configuration document with one more key, "录波". The sections
// load as usual and the key just raises the flag.
TEST_F(ConfigDocFile, AShardDescriptionLoadsLikeAFileAndAnOldOneIsRefusedAsRecording) {
    json shard;
    gui::ConfigDoc::toJson(kvtest::richProfile(), shard);
    shard["录波"] = {{"shard", 3}};
    const std::string withConfig = put("wave_003.json", shard.dump());
    gui::Profile read;
    std::string error, notes;
    bool fromRecording = false;
    ASSERT_TRUE(gui::ConfigDoc::readFromFile(withConfig, read, error, notes, &fromRecording)) << error;
    EXPECT_TRUE(fromRecording);
    EXPECT_TRUE(kvtest::sameProfile(read, kvtest::richProfile()));

    const std::string old = put("wave_001.json", R"({"录波": {"shard": 1}})");
    read = sentinel();
    // Reset so that the check below proves the flag is set even when the load fails. The caller
    // can then tell an old recording from an unrelated file, although the error sentence is the
    // same.
    fromRecording = false;
    EXPECT_FALSE(gui::ConfigDoc::readFromFile(old, read, error, notes, &fromRecording));
    EXPECT_TRUE(fromRecording);
    EXPECT_EQ(error,
              "这份文件里一段配置都没有：既不是本程序的配置文件，也不是带配置的录波随片 "
              "JSON（旧版本录制的文件里没有这几段）");
    EXPECT_TRUE(kvtest::sameProfile(read, sentinel()));
}

TEST_F(ConfigDocFile, AbsentSectionsGiveDefaultsAndOneNoteEachInOrder) {
    json document;
    gui::ConfigDoc::toJson(kvtest::richProfile(), document);
    document.erase("硬件配置");
    document.erase("派生信号");
    document.erase("触发录波");
    // Starts from the rich profile so that an absent section is seen to go back to defaults
    // instead of keeping what the caller had.
    gui::Profile read = kvtest::richProfile();
    std::string error, notes;
    // A BOM in front is skipped.
    ASSERT_TRUE(
        gui::ConfigDoc::readFromFile(put("layout_only.json", "\xEF\xBB\xBF" + document.dump()), read, error, notes))
        << error;
    EXPECT_EQ(notes,
              "文件里没有「硬件配置」段，采集参数恢复为程序默认值（虚拟硬件 / 4 路模拟 / Int16 / 1000.000000 帧每秒）；"
              "文件里没有「派生信号」段，该配置不含派生通道（如需保留当前派生通道，请用「另存为…」保存当前配置）；"
              "文件里没有「触发录波」段，触发源恢复为「未配置」（启用触发前需在当前配置上重新配置）");
    // Three sections at their defaults and the layout from the file: the one section still present
    // is not affected by those missing.
    gui::Profile expected;
    expected.layout = kvtest::richProfile().layout;
    EXPECT_TRUE(kvtest::sameProfile(read, expected));

    // A refused section keeps the notes gathered before it, and the profile.
    const gui::Profile before = read;
    // Sections are handled in the order hardware, derived, trigger. The first two are absent and
    // leave their notes before the unknown version 9 stops the load.
    EXPECT_FALSE(gui::ConfigDoc::fromJson(json{{"触发录波", {{"version", 9}}}}, read, error, notes));
    EXPECT_EQ(error, "触发录波段解析失败：这一段是 v9，程序只认 v1 ~ v3（用当前版本重存一次）");
    EXPECT_EQ(notes.rfind("文件里没有「硬件配置」段", 0), 0u);
    EXPECT_NE(notes.find("；文件里没有「派生信号」段"), std::string::npos);
    EXPECT_TRUE(kvtest::sameProfile(read, before));

    // An empty object counts as a present section, so the hardware produces no note of absence.
    ASSERT_TRUE(gui::ConfigDoc::fromJson(json{{"硬件配置", json::object()}}, read, error, notes));
    // The full-width semicolon between notes takes 3 bytes in UTF-8, so adding 3 to its position
    // lands on the first byte of the last note.
    EXPECT_EQ(notes.substr(notes.rfind("；") + 3),
              "文件里没有「画布布局」段，本页恢复为程序默认布局（空画布，首条曲线由程序预选）");
}

// One row per file-level error and per class of section message; the whole load is refused with the
// exact sentence and the profile passed in stays as it was.
TEST_F(ConfigDocFile, BadFilesAreRefusedWholeWithTheirSentence) {
    json valid;
    gui::ConfigDoc::toJson(gui::Profile(), valid);
    // Replaces one section of an otherwise valid document, so the error can come from that section
    // alone.
    const auto with = [&](const char* key, json section) {
        json document = valid;
        document[key] = std::move(section);
        return document.dump();
    };
    json hardware = valid["硬件配置"];
    hardware["serial"]["port"] = "tty S1";
    json badGroup = valid["派生信号"];
    badGroup["power_analysis"] = json::array({{{"id", "pa"}, {"version", 1}}});
    const std::string missing = dir / "none.json";
    const std::string bad = dir / "bad.json";
    // The message contains the path, so the rows with text must all be written to bad.json for the
    // sentence to match.
    const std::string notJson = "配置文件不是合法的 JSON：" + bad;
    struct Row {
        std::string text;  // empty: the file does not exist
        std::string error;
        bool whole;  // else the error starts with it (the rest is another reader's sentence)
    };
    // The first rows fail before any section is read. Comments, trailing text and 70 nested arrays
    // are refused as bad JSON, the last although its brackets balance. The later rows break one
    // section each. The trigger version 4294967299 is 2^32 + 3: cut down to 32 bits it would
    // become 3, an accepted version, so it has to be checked at full width.
    const std::vector<Row> rows = {
        {"", "找不到配置文件：" + missing, true},
        {" ", notJson, true},
        {R"({"硬件配置": {}} // note)", notJson, true},
        {R"({"硬件配置": {}} {})", notJson, true},
        {std::string(70, '[') + std::string(70, ']'), notJson, true},
        {"[1, 2]", "配置文件顶层必须是对象", true},
        {R"({"other": 1})",
         "这份文件里一段配置都没有：既不是本程序的配置文件，也不是带配置的录波随片 "
         "JSON（旧版本录制的文件里没有这几段）",
         true},
        {with("硬件配置", 3), "硬件配置段解析失败：「硬件配置」段必须是 JSON 对象", true},
        {with("硬件配置", hardware),
         "硬件配置段解析失败：serial.port 是 tty S1，不像一个串口：要的是 /dev 下的终端设备（/dev/ttyUSB0）", true},
        {with("派生信号", {{"version", 2}}),
         "派生信号段解析失败：缺少 channels 数组（没有派生通道时应写为空数组，而不是省略该键）", true},
        {with("派生信号", badGroup), "派生信号段解析失败：第 1 组电力分析：power_analysis 的这一组不合格：", false},
        {with("触发录波", {{"version", 4294967299ull}}),
         "触发录波段解析失败：这一段是 v4294967299，程序只认 v1 ~ v3（用当前版本重存一次）", true},
        {with("画布布局", json::array()), "画布布局段解析失败：", false},
    };
    for (const Row& row : rows) {
        const std::string path = row.text.empty() ? missing : put("bad.json", row.text);
        gui::Profile profile = sentinel();
        std::string error, notes = "kept";
        // Set to true so that each row shows it being cleared on failure too; none of these
        // documents has the "录波" key.
        bool fromRecording = true;
        EXPECT_FALSE(gui::ConfigDoc::readFromFile(path, profile, error, notes, &fromRecording)) << row.text;
        if (row.whole)
            EXPECT_EQ(error, row.error);
        else
            EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
        // A prefix match would also pass with nothing after it; the length check demands that the
        // inner reader's own sentence follows.
        if (!row.whole) {
            EXPECT_GT(error.size(), row.error.size());
        }
        EXPECT_FALSE(fromRecording);
        EXPECT_TRUE(kvtest::sameProfile(profile, sentinel())) << row.text;
        // The notes stay untouched until the text has been parsed, so a missing file or broken
        // JSON leaves the caller's string as it was.
        if (row.text.empty() || row.error == notJson) {
            EXPECT_EQ(notes, "kept");
        }
        // Reading must not rewrite or repair the file, even when it is refused.
        if (!row.text.empty()) {
            EXPECT_EQ(kvtest::fileText(path), row.text);
        }
    }
}

TEST_F(ConfigDocFile, AFailedWriteLeavesTheOldFileByteIdentical) {
    // Has to outlive every write below, so it stays a local of the test.
    kvtest::SmallDisk disk(dir / "small");
    const std::string path = dir / "small/cfg.json";
    std::string error;
    ASSERT_TRUE(gui::ConfigDoc::writeToFile(path, gui::Profile(), error)) << error;
    const std::string before = kvtest::fileText(path);
    gui::Profile big;
    // 300 × 1024 = 307,200 bytes in a single field, enough to make the write run out of room after
    // the default profile had fitted.
    big.trigger.report.note = std::string(300 * 1024, 'x');
    EXPECT_FALSE(gui::ConfigDoc::writeToFile(path, big, error));
    EXPECT_EQ(error, "写配置文件失败：" + path);
    EXPECT_EQ(kvtest::fileText(path), before);
    // Neither the damaged text nor a leftover temporary may remain: the old file keeps its bytes
    // and the .tmp beside it is gone.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // Text that is not UTF-8 (an interface description with byte 0xFF) cannot be dumped: refused, no throw.
    gui::Profile bad;
    bad.hardware.ftDevice = "FT4222\xFF";
    EXPECT_FALSE(gui::ConfigDoc::writeToFile(path, bad, error));
    EXPECT_EQ(error, "写配置文件失败：" + path);
    EXPECT_EQ(kvtest::fileText(path), before);
    // toJsonText fails on the same byte, and its output string is left alone rather than filled
    // with part of the document.
    std::string text = "kept";
    EXPECT_FALSE(gui::ConfigDoc::toJsonText(bad, text, error));
    EXPECT_EQ(text, "kept");
}

// Putting a new file straight over the link's path would turn the link into a regular file and
// leave the target old. The test therefore checks both: the link is still a link, and the target
// no longer begins with "old" but with a brace.
TEST_F(ConfigDocFile, ASymbolicLinkStaysAndItsTargetIsReplaced) {
    const std::string target = put("real.json", "old");
    fs::create_symlink(target, dir / "link.json");
    std::string error;
    ASSERT_TRUE(gui::ConfigDoc::writeToFile(dir / "link.json", gui::Profile(), error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(kvtest::fileText(target).substr(0, 1), "{");
}

TEST(ConfigDoc, SidecarsAndTheLoadedState) {
    // A final .dat in any of these spellings becomes a lower-case .json. Everything else comes
    // back unchanged: .dat in the middle of a name, a bare final dot, a dot that belongs to the
    // folder, and an empty path.
    const std::pair<std::string, std::string> paths[] = {{"/rec/wave_003.DAT", "/rec/wave_003.json"},
                                                         {"/rec/wave_003.Dat", "/rec/wave_003.json"},
                                                         {"wave.dat", "wave.json"},
                                                         {"/rec/wave_003.json", "/rec/wave_003.json"},
                                                         {"/rec/wave.dat.bak", "/rec/wave.dat.bak"},
                                                         {"/rec/wave.", "/rec/wave."},
                                                         {"/rec.old/wave_003", "/rec.old/wave_003"},
                                                         {"", ""}};
    for (const auto& [in, out] : paths) EXPECT_EQ(gui::ConfigDoc::configSidecarFor(in), out) << in;

    gui::ConfigDoc doc;
    EXPECT_EQ(doc.currentPath, "./ConfigFileFolder/DefaultCfg.json");
    // Loading from a recording raises the flag but points currentPath at the default file, so the
    // recording's own JSON does not become the current configuration file. An ordinary load then
    // clears the flag and takes its own path.
    doc.noteLoaded("/rec/wave_003.json", true);
    EXPECT_TRUE(doc.fromRecording);
    EXPECT_EQ(doc.currentPath, gui::ConfigDoc::defaultPath());
    doc.noteLoaded("/cfg/a.json", false);
    EXPECT_FALSE(doc.fromRecording);
    EXPECT_EQ(doc.currentPath, "/cfg/a.json");
    // The key's presence decides, so even a null value counts. An array that merely contains the
    // same text does not.
    EXPECT_TRUE(gui::ConfigDoc::looksLikeRecordShard(json{{"录波", nullptr}}));
    EXPECT_FALSE(gui::ConfigDoc::looksLikeRecordShard(json::array({"录波"})));
}

TEST(ConfigDoc, ARecordingsDerivedSectionAsText) {
    // Both lists start with one entry, so finding them empty after the failed parse shows that old
    // definitions are cleared instead of surviving beside an error.
    std::vector<dsp::DerivedDef> defs(1);
    std::vector<dsp::PowerGroup> groups(1);
    std::string error;
    EXPECT_FALSE(gui::ConfigDoc::derivedFromJsonText("{", defs, groups, error));
    EXPECT_EQ(error, "「派生信号」段不是合法的 JSON 文本");
    EXPECT_TRUE(defs.empty() && groups.empty());
    json section;
    // toJson writes the whole document; the derived section is then cut out and dumped on its own,
    // because derivedFromJsonText expects just that part.
    gui::ConfigDoc::toJson(kvtest::richProfile(), section);
    ASSERT_TRUE(gui::ConfigDoc::derivedFromJsonText(section["派生信号"].dump(), defs, groups, error)) << error;
    EXPECT_TRUE(dsp::sameDerivedTable(defs, kvtest::richProfile().derived));
    EXPECT_EQ(groups.size(), 1u);
    // The form without power groups gives the same kind of check. Its sentence lacks the
    // "派生信号段解析失败：" prefix that loading a whole document puts in front.
    EXPECT_FALSE(gui::ConfigDoc::derivedFromJsonText(R"({"version": 3, "channels": []})", defs, error));
    EXPECT_EQ(error, "这一段是 v3，程序只认 v1/v2（用当前版本重存一次）");
}

}  // namespace
