// The data-source section without a window: the open-recording action through a stand-in dialog, what
// opening a recording does to the folder and the log, whole runs and single shards.
#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FileDialogs.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "gui/tabs/TabItemHWCfg.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/support/HeadlessImGui.h"
#include "tests/support/LoggedLines.h"

namespace {

namespace fs = std::filesystem;

// Answers each dialog with the next queued answer (an empty list cancels), one frame after it opened.
class QueuedDialogs : public gui::FileDialogs {
public:
    // Only records the request and marks a dialog as open, which lets a test inspect the start
    // folder, title and filters before any answer exists.
    void open(const platform::DialogRequest& request) override {
        requests.push_back(request);
        pending = true;
    }
    bool poll(std::vector<std::string>& chosen) override {
        // Without a queued answer the dialog stays open and pending is kept, so a test may queue
        // its answer after startOpenRecording and before the next frame.
        if (!pending || answers.empty()) return false;
        pending = false;
        chosen = answers.front();
        answers.pop_front();
        return true;
    }
    std::vector<platform::DialogRequest> requests;
    std::deque<std::vector<std::string>> answers;
    bool pending = false;
};

class DataSource : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running side by side apart, and
    // whatever an earlier process with the same id left there is removed before use.
    DataSource() : dir_(fs::temp_directory_path() / ("kv-hwsource-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The tab keeps a plain pointer, so dialogs is declared before tab and is destroyed after
        // it.
        tab.dialogs = &dialogs;
        // Drops what was logged while the members were built, since the tests compare the whole
        // log.
        kvtest::takeLoggedLines();
    }
    ~DataSource() override { fs::remove_all(dir_); }

    // One frame of the tab inside a tab bar.
    void frame() {
        imgui.beginFrame();
        ImGui::Begin("main");
        if (ImGui::BeginTabBar("bar")) {
            // Show also collects the answer of an open dialog, so one frame after queuing a path
            // is enough to open the recording.
            tab.Show(engine, source, doc, {}, {}, {});
            ImGui::EndTabBar();
        }
        ImGui::End();
        imgui.endFrame();
    }

    // Returns the folder of the new recording. A small shardBytes splits the 1000 frames over
    // several files.
    std::string recording(uint64_t shardBytes) {
        readertest::RecordingSettings settings;
        settings.shardBytes = shardBytes;
        return readertest::record(dir_.string(), readertest::virtualStream(readertest::countingLayout(), 1000),
                                  settings);
    }

    // Directory iteration has no defined order, so the smallest path is searched for; zero-padded
    // numbers as in wave_000.json make text order the shard order. The result is empty if the
    // folder holds no .json file.
    static std::string firstDescription(const std::string& rec) {
        std::string first;
        for (const auto& entry : fs::directory_iterator(rec))
            if (entry.path().extension() == ".json" && (first.empty() || entry.path().string() < first))
                first = entry.path().string();
        return first;
    }

    kvtest::HeadlessImGui imgui;
    dsp::AcquisitionEngine engine;
    SourceState source;
    gui::ConfigDoc doc;
    QueuedDialogs dialogs;
    TabItemHWCfg tab;
    fs::path dir_;
};

TEST_F(DataSource, ACancelledDialogKeepsTheSourceAndTheFolder) {
    // This folder is never created, which forces the start folder to fall back to the working
    // folder while recordDir itself must stay as set.
    tab.recordDir = (dir_ / "gone").string();
    tab.startOpenRecording();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].startDir, fs::current_path().string()) << "a missing folder starts in \".\"";
    EXPECT_EQ(dialogs.requests[0].title, "选择本次录制的元数据（wave_NNN.json）");
    ASSERT_EQ(dialogs.requests[0].filters.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].filters[0].pattern, "*.json");
    // An empty list still makes poll return true: the dialog has ended, but nothing was chosen.
    dialogs.answers.push_back({});
    frame();
    EXPECT_EQ(kvtest::takeLoggedLines(), (std::vector<std::string>{"[INFO] 未选择录制文件，保持当前源"}));
    EXPECT_EQ(tab.recordDir, (dir_ / "gone").string());
    EXPECT_FALSE(source.isFileSource());
}

TEST_F(DataSource, TheChosenFolderIsKeptEvenWhenTheOpenFails) {
    // Neither the folder nor the file exists, so the open must fail, yet the parent folder of the
    // path is still remembered.
    const std::string missing = (dir_ / "elsewhere" / "wave_000.json").string();
    EXPECT_FALSE(tab.openRecordingPath(engine, source, missing, {}, {}));
    EXPECT_EQ(tab.recordDir, (dir_ / "elsewhere").string());
    const std::vector<std::string> logged = kvtest::takeLoggedLines();
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 tests for a prefix, leaving the reason after it free to vary.
    EXPECT_EQ(logged[0].rfind("[FAIL] 打开录制失败：", 0), 0u) << logged[0];
    EXPECT_FALSE(source.lastError.empty()) << "shown as 打开失败 in the section";
}

TEST_F(DataSource, AWholeRunOrOneShard) {
    const std::string rec = recording(8000);
    const std::string first = firstDescription(rec);
    tab.startOpenRecording();
    EXPECT_EQ(dialogs.requests[0].startDir, fs::current_path().string());
    dialogs.answers.push_back({first});
    frame();
    ASSERT_TRUE(source.isFileSource()) << source.lastError;
    // This is a reference into source, not a copy, so its checks have to come before the second
    // open below changes the index.
    const dsp::FileIndex& whole = source.source.index;
    EXPECT_GT(whole.runs[whole.currentRun].shardCount, 1u);
    EXPECT_FALSE(whole.singleShard);
    EXPECT_EQ(tab.recordDir, rec);
    const std::string name = fs::path(rec).filename().string();
    EXPECT_EQ(kvtest::takeLoggedLines(), (std::vector<std::string>{"[INFO] 已打开录制：" + name + "（所在的整段）"}));
    frame();  // the section over the open recording

    // The option is read when a recording is opened. The path is the same as before, so the drop
    // to one shard comes from this flag alone.
    tab.onlySelectedShard = true;
    ASSERT_TRUE(tab.openRecordingPath(engine, source, first, {}, {}));
    const dsp::FileIndex& one = source.source.index;
    EXPECT_EQ(one.runs[one.currentRun].shardCount, 1u);
    EXPECT_TRUE(one.singleShard);
    EXPECT_EQ(kvtest::takeLoggedLines(), (std::vector<std::string>{"[INFO] 已打开录制：" + name + "（仅选中的分片）"}));
    frame();

    // The next dialog starts in the recording's folder.
    tab.startOpenRecording();
    EXPECT_EQ(dialogs.requests.back().startDir, rec);
}

}  // namespace
