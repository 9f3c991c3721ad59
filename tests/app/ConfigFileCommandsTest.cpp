/*
 * Drives the load, save and save-as commands without real dialogs or a real configuration. A test
 * queues the dialog's answer, starts a command and polls it, and then looks at three results: the
 * backend's state, the message shown to the user and the operation log. Loading goes through the
 * backend in two steps, read and then applyRead, so each can be made to fail alone. The log is a
 * process-wide singleton, which the fixture empties before each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/ConfigFileCommands.h"
#include "app/services/OperationLog.h"
#include "tests/app/ScriptedFileDialogs.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the configuration document and the tab bar: files are whole texts.
class FakeBackend : public ConfigFileBackend {
public:
    std::string currentPath() const override { return path; }
    bool fromRecording() const override { return recording; }
    // Lower-cases the extension before comparing, so wave_000.DAT leads to wave_000.json; other
    // paths come back unchanged. The cast to unsigned char is needed because tolower is undefined
    // for negative values.
    std::string configSidecarFor(const std::string& p) const override {
        const fs::path f(p);
        std::string ext = f.extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return ext == ".dat" ? fs::path(f).replace_extension(".json").string() : p;
    }
    // The first line of the file steers the result: "bad" fails as a parse error, "recording"
    // marks the file as a recording, and other text is simply kept for applyRead.
    bool read(const std::string& p, std::string& error, std::string& notes, bool& fromRec) override {
        std::ifstream in(p);
        std::getline(in, readText);
        if (readText == "bad") {
            error = "JSON 解析失败";
            return false;
        }
        notes = readNotes;
        fromRec = readText == "recording";
        return true;
    }
    // Works on the text kept by the last read, so read has to come first. A refusal returns before
    // applied changes, which lets tests see that the old configuration stayed.
    bool applyRead(std::string& error, std::string& notes) override {
        if (refuseApply) {
            error = "运行中不能应用新配置，请先点击停止";
            return false;
        }
        applied = readText;
        notes = applyNotes;
        return true;
    }
    bool writeCollected(const std::string& p, std::string& error) override {
        std::ofstream out(p);
        if (!out) {
            error = "打不开配置文件写入：" + p;
            return false;
        }
        out << applied;
        written.push_back(p);
        return true;
    }
    // A recording sets the flag but leaves path alone, so the current file remains the one a later
    // save-as starts from or a normal load replaces.
    void noteLoaded(const std::string& p, bool fromRec) override {
        recording = fromRec;
        if (!fromRec) path = p;
    }
    size_t canvasCount() const override { return 2; }
    size_t panelCount() const override { return 5; }

    std::string path, readText, readNotes, applyNotes, applied = "defaults";
    bool recording = false, refuseApply = false;
    std::vector<std::string> written;
};

class ConfigCommands : public ::testing::Test {
protected:
    ConfigCommands() : dir(fs::temp_directory_path() / ("kv-cfgcmd-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
        // Only the path is set; the file itself does not exist until a test saves to it.
        backend.path = file("current.json");
        OperationLog::Instance().Clear();
    }
    ~ConfigCommands() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::string put(const std::string& name, const std::string& text) const {
        std::ofstream(file(name)) << text;
        return file(name);
    }
    // Plays one whole load: the queued answer is picked up by the poll after the start. An empty
    // list stands for a cancelled dialog.
    void load(std::vector<std::string> chosen) {
        dialogs.answer(std::move(chosen));
        commands.startLoad(backend);
        commands.poll(backend);
    }
    // The tests count on each call returning just the entries added since the call before, which
    // is why at(0) is the newest event after earlier reads.
    std::deque<LogEntry> log() {
        std::deque<LogEntry> entries;
        OperationLog::Instance().Fetch(entries, 100);
        return entries;
    }

    fs::path dir;
    kvtest::ScriptedFileDialogs dialogs;
    FakeBackend backend;
    // Built from dialogs, so it must stay declared after it: members are initialised in
    // declaration order.
    ConfigFileCommands commands{dialogs};
};

TEST_F(ConfigCommands, LoadDialogStartsBesideTheCurrentFile) {
    load({});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const platform::DialogRequest& r = dialogs.requests[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, "加载配置");
    EXPECT_EQ(r.startDir, dir.string());
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].pattern, "*.json");
    EXPECT_EQ(r.filters[1].pattern, "*.dat");
    EXPECT_EQ(commands.fileMessage(), "未选择文件，未做任何更改。");
    EXPECT_TRUE(log().empty());

    // The folder of the current file does not exist, so the dialog falls back to the working
    // directory.
    backend.path = "/no/such/folder/cfg.json";
    load({});
    EXPECT_EQ(dialogs.requests[1].startDir, fs::current_path().string());
}

TEST_F(ConfigCommands, ShardDataFileLoadsItsDescription) {
    // The user picks the data file, but only its description exists on disk, which shows that the
    // data file itself is not opened.
    put("wave_000.json", "recording");
    load({file("wave_000.DAT")});
    EXPECT_EQ(backend.applied, "recording");
    EXPECT_TRUE(backend.recording);
    EXPECT_EQ(backend.path, file("current.json")) << "a recording never becomes the current file";
    EXPECT_EQ(commands.fileMessage(), "已加载录波文件里的配置：" + file("wave_000.json") +
                                          "（当前配置文件保持不变；如需保留，请使用「另存为…」）");
    const auto entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].text.find("（2 个画布 / 5 栏）"), std::string::npos) << entries[0].text;

    // Saving now writes nothing and warns; saving as makes a file of its own.
    commands.save(backend);
    EXPECT_TRUE(backend.written.empty());
    EXPECT_EQ(commands.fileMessage(),
              "当前配置来自录波文件，不会写回录波；如需保留，请用「另存为…」保存为独立的配置文件。");
    EXPECT_EQ(log().at(0).level, LogLevel::Warn);
    // A name without an extension gets .json, and the new file then becomes the current one and
    // ends the recording state.
    dialogs.answer({file("mine")});
    commands.startSaveAs(backend);
    commands.poll(backend);
    EXPECT_EQ(backend.written, std::vector<std::string>{file("mine.json")});
    EXPECT_EQ(backend.path, file("mine.json"));
    EXPECT_FALSE(backend.recording);
    EXPECT_EQ(commands.fileMessage(), "已另存：" + file("mine.json"));
}

TEST_F(ConfigCommands, MissingDescriptionChangesNothing) {
    load({file("wave_001.dat")});
    EXPECT_EQ(backend.applied, "defaults");
    EXPECT_EQ(commands.fileMessage(), "未找到包含配置的 JSON 文件：" + file("wave_001.json"));
    const auto entries = log();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warn);
    // rfind with start position 0 finds a match at the beginning or nowhere, so this is a test for
    // a prefix.
    EXPECT_EQ(
        entries[0].text.rfind("选了 " + file("wave_001.dat") + "，但旁边那份 " + file("wave_001.json") + " 不存在", 0),
        0u);
}

TEST_F(ConfigCommands, FailuresKeepTheNotesOfTheLastGoodLoad) {
    backend.applyNotes = "谐波阶数降为 50";
    load({put("good.json", "good")});
    EXPECT_EQ(commands.applyNotes(), "谐波阶数降为 50");
    EXPECT_EQ(backend.path, file("good.json"));
    EXPECT_EQ(commands.fileMessage(), "已加载：" + file("good.json"));
    // Discards the entries of the good load so that at(0) below belongs to the failed one.
    log();

    load({put("bad.json", "bad")});
    EXPECT_EQ(commands.fileMessage(), "加载失败：JSON 解析失败");
    EXPECT_EQ(log().at(0).text, "配置加载失败：" + file("bad.json") + "（JSON 解析失败）");
    // This time read succeeds and applyRead refuses. The log wording differs from a read failure,
    // while the notes, the applied text and the path still come from good.json.
    backend.refuseApply = true;
    load({put("other.json", "other")});
    EXPECT_EQ(commands.fileMessage(), "加载失败：运行中不能应用新配置，请先点击停止");
    EXPECT_EQ(log().at(0).text, "配置未整套生效（这一套维持原样）：运行中不能应用新配置，请先点击停止");
    EXPECT_EQ(commands.applyNotes(), "谐波阶数降为 50");
    EXPECT_EQ(backend.applied, "good");
    EXPECT_EQ(backend.path, file("good.json"));

    // A successful load replaces the notes even when it has none, so the old ones disappear.
    backend.refuseApply = false;
    backend.applyNotes.clear();
    load({put("clean.json", "clean")});
    EXPECT_EQ(commands.applyNotes(), "");
}

TEST_F(ConfigCommands, ReadNotesAreLoggedAsOneWarning) {
    backend.readNotes = "缺少「触发录波」段，已用默认值";
    load({put("partial.json", "partial")});
    const auto entries = log();
    // The warning from reading comes before the line that reports success, since reading happens
    // before the configuration takes effect.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, LogLevel::Warn);
    EXPECT_EQ(entries[0].text, "缺少「触发录波」段，已用默认值");
    EXPECT_EQ(entries[1].text, "配置已整套生效：" + file("partial.json") + "（2 个画布 / 5 栏）");
}

TEST_F(ConfigCommands, SaveAndSaveAs) {
    commands.save(backend);
    EXPECT_EQ(backend.written, std::vector<std::string>{file("current.json")});
    EXPECT_EQ(commands.fileMessage(), "已存：" + file("current.json"));
    EXPECT_EQ(log().at(0).text, "配置已存：" + file("current.json") + "（2 个画布 / 5 栏）");

    dialogs.answer({file("kept.cfg")});
    commands.startSaveAs(backend);
    commands.poll(backend);
    EXPECT_EQ(backend.written.back(), file("kept.cfg")) << "another extension is kept";
    EXPECT_TRUE(dialogs.requests.back().save);
    EXPECT_EQ(dialogs.requests.back().title, "另存配置文件");

    dialogs.answer({});
    commands.startSaveAs(backend);
    commands.poll(backend);
    EXPECT_EQ(commands.fileMessage(), "未选择文件，未写入任何内容。");

    // The folder is missing, so the backend cannot open the file. The current path must stay at
    // the last file really written, kept.cfg.
    dialogs.answer({file("no-dir/x.json")});
    commands.startSaveAs(backend);
    commands.poll(backend);
    EXPECT_EQ(commands.fileMessage(), "另存失败：打不开配置文件写入：" + file("no-dir/x.json"));
    EXPECT_EQ(backend.path, file("kept.cfg"));
}

TEST_F(ConfigCommands, AnInWindowDialogFinishesInALaterFrame) {
    put("later.json", "later");
    // The 2 makes the dialog stay open for two polls. Nothing is applied during them, and the
    // third poll delivers the answer and ends the busy state.
    dialogs.answer({file("later.json")}, 2);
    commands.startLoad(backend);
    EXPECT_TRUE(commands.busy());
    commands.poll(backend);
    commands.poll(backend);
    EXPECT_EQ(backend.applied, "defaults");
    commands.poll(backend);
    EXPECT_FALSE(commands.busy());
    EXPECT_EQ(backend.applied, "later");
}

}  // namespace
