// The configuration-file commands over the real configuration document, tab bar and engine: files are
// loaded, saved and saved-as through scripted dialogs, a recording's description lends its configuration
// without ever being overwritten, and the default file is applied at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/ConfigFileCommands.h"
#include "gui/tabs/TabBarConfigBackend.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/support/LoggedLines.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A configuration the engine takes: six analog channels, one derived signal, a trigger source, a page.
gui::Profile fileProfile(uint32_t analogCount) {
    gui::Profile p;
    p.hardware.analogCount = analogCount;
    gui::fitChannelNames(p.hardware);
    dsp::DerivedDef def;
    def.id = "twice";
    def.name = "两倍";
    def.op = "scale";
    def.k = 2.0;
    def.inputs.resize(1);
    p.derived = {def};
    p.trigger.sources.push_back({0, 1, "rising", 0.5f, false});
    p.trigger.baseDir = "/data/trig";
    p.layout.canvases.emplace_back();
    p.layout.canvases.back().id = "canvas_1";
    p.layout.canvases.back().title = "文件里的画布";
    p.layout.canvases.back().panels.resize(2);
    return p;
}

class ConfigFiles : public ::testing::Test {
protected:
    ConfigFiles() : backend(doc, *bar, engine) { kvtest::takeLoggedLines(); }

    std::string write(const std::string& name, const gui::Profile& profile) {
        std::string error;
        EXPECT_TRUE(gui::ConfigDoc::writeToFile(dir / name, profile, error)) << error;
        return dir / name;
    }
    // A real recording whose descriptions carry the configuration, as a normal recording writes them; the
    // path of its first description.
    std::string recordWith(const gui::Profile& profile) {
        std::string text, error;
        EXPECT_TRUE(gui::ConfigDoc::toJsonText(profile, text, error)) << error;
        readertest::RecordingSettings settings;
        settings.extraRootJson = text;
        return readertest::record(dir.path(), readertest::virtualStream(readertest::countingLayout(), 1000), settings) +
               "/wave_000.json";
    }
    // Runs a dialog command to its end.
    void load(const std::string& chosen) {
        dialogs.answer({chosen});
        commands.startLoad(backend);
        commands.poll(backend);
    }
    gui::Profile reread(const std::string& path) {
        gui::Profile profile;
        std::string error, notes;
        EXPECT_TRUE(gui::ConfigDoc::readFromFile(path, profile, error, notes)) << error;
        return profile;
    }

    kvtest::TempDir dir{"kv-configfiles"};
    dsp::AcquisitionEngine engine;
    std::unique_ptr<MainTabBar> bar = std::make_unique<MainTabBar>();
    gui::ConfigDoc doc;
    TabBarConfigBackend backend;
    kvtest::ScriptedFileDialogs dialogs;
    ConfigFileCommands commands{dialogs};
};

TEST_F(ConfigFiles, LoadSaveAndSaveAsGoThroughTheTabBar) {
    const std::string a = write("a.json", fileProfile(6));
    load(a);
    EXPECT_EQ(commands.fileMessage(), "已加载：" + a);
    EXPECT_EQ(doc.currentPath, a);
    EXPECT_FALSE(doc.fromRecording);
    EXPECT_EQ(bar->hwTab.applied.analogCount, 6u);
    EXPECT_EQ(engine.context().layout.analogChannels, 6u);
    ASSERT_EQ(bar->sourceTab.derivedApplied.size(), 1u);
    EXPECT_EQ(bar->sourceTab.derivedApplied[0].name, "两倍");
    EXPECT_EQ(backend.canvasCount(), 1u);
    EXPECT_EQ(backend.panelCount(), 2u);

    // Saving writes what is in force to the current file; saving-as adds ".json" and makes it current.
    bar->hwTab.applied.warmupFrames = 77;
    commands.save(backend);
    EXPECT_EQ(commands.fileMessage(), "已存：" + a);
    const gui::Profile saved = reread(a);
    EXPECT_EQ(saved.hardware.warmupFrames, 77u);
    EXPECT_EQ(saved.derived[0].k, 2.0);
    EXPECT_EQ(saved.trigger.sources.size(), 1u);
    EXPECT_EQ(saved.layout.canvases.at(0).title, "文件里的画布");
    dialogs.answer({dir / "b"});
    commands.startSaveAs(backend);
    commands.poll(backend);
    EXPECT_EQ(commands.fileMessage(), "已另存：" + (dir / "b.json"));
    EXPECT_EQ(doc.currentPath, dir / "b.json");
    EXPECT_EQ(kvtest::fileText(dir / "b.json"), kvtest::fileText(a));
}

TEST_F(ConfigFiles, ARecordingLendsItsConfigurationAndIsNeverOverwritten) {
    const std::string description = recordWith(fileProfile(2));
    ASSERT_TRUE(fs::exists(description));
    const std::string before = kvtest::fileText(description);

    // Chosen by its data file.
    const std::string data = fs::path(description).replace_extension(".dat").string();
    ASSERT_TRUE(fs::exists(data));
    load(data);
    EXPECT_EQ(commands.fileMessage(),
              "已加载录波文件里的配置：" + description + "（当前配置文件保持不变；如需保留，请使用「另存为…」）");
    EXPECT_TRUE(doc.fromRecording);
    EXPECT_EQ(doc.currentPath, gui::ConfigDoc::defaultPath());
    EXPECT_EQ(bar->hwTab.applied.analogCount, 2u);

    commands.save(backend);
    EXPECT_EQ(commands.fileMessage(),
              "当前配置来自录波文件，不会写回录波；如需保留，请用「另存为…」保存为独立的配置文件。");
    EXPECT_EQ(kvtest::fileText(description), before);
    EXPECT_FALSE(fs::exists(gui::ConfigDoc::defaultPath()));
}

TEST_F(ConfigFiles, ARefusedFileChangesNothing) {
    const std::string a = write("a.json", fileProfile(6));
    load(a);
    nlohmann::json document;
    gui::ConfigDoc::toJson(fileProfile(3), document);
    document["触发录波"]["compression_level"] = 13;
    const std::string bad = (dir / "bad.json");
    std::ofstream(bad) << document.dump();
    load(bad);
    EXPECT_EQ(commands.fileMessage(), "加载失败：触发录波段解析失败：compression_level 必须在 1 ~ 12 之间");
    EXPECT_EQ(doc.currentPath, a);
    EXPECT_EQ(bar->hwTab.applied.analogCount, 6u);
    EXPECT_EQ(backend.readProfile().hardware.analogCount, 6u);  // the profile read before stays
}

TEST_F(ConfigFiles, TheDefaultFileIsAppliedAtStartUp) {
    gui::ConfigDoc startup;
    startup.currentPath = dir / "missing.json";
    applyDefaultConfiguration(startup, *bar, engine);
    EXPECT_EQ(kvtest::takeLoggedLines(),
              std::vector<std::string>{"[INFO] 找不到配置文件：" + startup.currentPath +
                                       "（先用程序默认，要恢复上一套就在「配置(Config)」里加载）"});
    EXPECT_FALSE(bar->hwTab.appliedOnce);

    // The page was saved for other channels: the realtime tab notes it as it adopts the page, and the
    // outcome line is followed by the same note.
    startup.currentPath = write("DefaultCfg.json", fileProfile(6));
    applyDefaultConfiguration(startup, *bar, engine);
    const std::string note =
        "该文件保存时使用另一套通道配置（模拟 0 → 7，采样率 0.000000 → 1000.000000 Hz），"
        "与当前配置匹配的部分已迁移";
    const std::vector<std::string> log = kvtest::takeLoggedLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], std::string("[WARN] 布局载入有出入：").append(note));
    EXPECT_EQ(log[log.size() - 2],
              "[INFO] 启动时按配置文件恢复了这一套：" + startup.currentPath + "（6 路模拟 / 0 位数字，1 个画布 2 栏）");
    EXPECT_EQ(log.back(), std::string("[WARN] 布局搬过来的时候有出入：").append(note));
    EXPECT_EQ(bar->hwTab.applied.analogCount, 6u);
    EXPECT_EQ(startup.currentPath, dir / "DefaultCfg.json");
}

// A file without a layout: the reader's note names the missing section, and nothing says it again;
// the outcome line counts the default page the file gives.
TEST_F(ConfigFiles, AFileWithoutALayoutSaysSoOnceAndCountsTheDefaultPage) {
    gui::ConfigDoc startup;
    gui::Profile profile = fileProfile(6);
    profile.layout = gui::PageLayout{};
    nlohmann::json document;
    gui::ConfigDoc::toJson(profile, document);
    document.erase(gui::ConfigDoc::layoutSection());
    startup.currentPath = (dir / "DefaultCfg.json");
    std::ofstream(startup.currentPath) << document.dump();
    applyDefaultConfiguration(startup, *bar, engine);
    const std::vector<std::string> log = kvtest::takeLoggedLines();
    size_t missing = 0;
    for (const std::string& line : log) missing += line.find("本页恢复为程序默认布局") != std::string::npos;
    EXPECT_EQ(missing, 1u);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[INFO] 启动时按配置文件恢复了这一套：" + startup.currentPath +
                            "（6 路模拟 / 0 位数字，1 个画布 1 栏）"),
              log.end());
    EXPECT_EQ(bar->displayTab.host().canvases.size(), 1u);
}

// An episode's configuration text that cannot be written (a report name that is not UTF-8) does not stop
// the arming: the episodes go without it, and the log says so.
TEST_F(ConfigFiles, ArmingWithAConfigurationThatCannotBeWrittenGoesAheadWithoutIt) {
    kvtest::TempDir episodes;
    bar->hwTab.applyRequested = true;
    bar->sourceTab.armRequested = true;
    bar->sourceTab.triggerDraft.sources = {{0, 0, "rising", 0.0f, false}};
    bar->sourceTab.triggerDraft.report.name = "report\xFF";
    bar->sourceTab.triggerDir = episodes.path();
    bar->sourceTab.triggerRecordData = false;
    bar->carryOutRequests(engine);
    EXPECT_TRUE(engine.triggerStats().armed) << engine.lastError();
    const std::vector<std::string> log = kvtest::takeLoggedLines();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[WARN] 这次布防的配置写不出来，录下的片段不带配置：JSON 里有不是有效 UTF-8 的文本，写不出来"),
              log.end());
}

TEST_F(ConfigFiles, ARecordingOpenedAsTheSourceBringsBackItsDerivedDefinitions) {
    const std::string description = recordWith(fileProfile(2));
    ASSERT_TRUE(fs::exists(description));

    // Before anything was applied the recording plays with what is in force.
    ASSERT_TRUE(bar->hwTab.openRecordingPath(engine, bar->sourceState, description, {}, {}));
    kvtest::takeLoggedLines();
    bar->takeOverOpenedRecording(engine);
    EXPECT_EQ(kvtest::takeLoggedLines(),
              std::vector<std::string>{"[INFO] 还没应用过任何配置（硬件那一段是空的），这份录制的派生定义先不载回"});
    EXPECT_TRUE(bar->sourceTab.derivedApplied.empty());

    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(engine);
    ASSERT_TRUE(bar->hwTab.openRecordingPath(engine, bar->sourceState, description, {}, {}));
    kvtest::takeLoggedLines();
    bar->takeOverOpenedRecording(engine);
    ASSERT_EQ(bar->sourceTab.derivedApplied.size(), 1u);
    EXPECT_EQ(bar->sourceTab.derivedApplied[0].id, "twice");
    EXPECT_EQ(engine.context().derivedDefinitions, 1u);
    const std::vector<std::string> log = kvtest::takeLoggedLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(
        log.back(),
        "[INFO] 已载回这份录制当时的 1 条派生定义（原来那套已被替换；要保住自己那套，先用「配置 → 另存为」存下来）");
    bar->takeOverOpenedRecording(engine);  // the same recording: nothing again
    EXPECT_TRUE(kvtest::takeLoggedLines().empty());
}

// The hardware tab's draft starts from the default configuration file, relative to the working folder.
TEST_F(ConfigFiles, TheHardwareDraftStartsFromTheDefaultFile) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    write("ConfigFileFolder/DefaultCfg.json", fileProfile(6));
    kvtest::takeLoggedLines();
    const TabItemHWCfg tab;
    fs::current_path(before);
    EXPECT_EQ(tab.draft.analogCount, 6u);
    EXPECT_EQ(tab.draft.analogNames.size(), 6u);
    EXPECT_FALSE(tab.appliedOnce);
    EXPECT_EQ(tab.applied, gui::AppConfig());
    EXPECT_EQ(kvtest::takeLoggedLines(),
              std::vector<std::string>{"[INFO] 启动时读到草稿：./ConfigFileFolder/DefaultCfg.json"});
}

}  // namespace
