// The tab bar over a real engine: the tabs' requests, whole configurations with rollback, saving what is
// in force, and arming trigger recording.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/services/LangCatalog.h"
#include "gui/tabs/MainTabBar.h"
#include "platform/FileFaults.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/gui/tabs/EngineProbe.h"
#include "tests/support/HeadlessImGui.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PowerGroups.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

namespace {

using tabstest::logLines;

// The smallest derived signal that applies: one input and the id as its name. The channel is a
// zero-based raw index, so scaled("d2", 3) is valid with four analog channels and is trimmed with
// three.
dsp::DerivedDef scaled(const std::string& id, uint32_t channel) {
    dsp::DerivedDef def;
    def.id = id;
    def.name = id;
    def.op = "scale";
    dsp::DerivedInput input;
    input.ch = channel;
    def.inputs.push_back(input);
    return def;
}

dsp::TriggerDef analogSource(uint16_t channel) {
    dsp::TriggerDef def;
    // Kind 0 is an analog source and 1 a digital one. The channel number counts within its kind,
    // so analog 2 and digital 2 are different sources.
    def.kind = 0;
    def.channel = channel;
    def.mode = "rising";
    return def;
}

gui::AppConfig hardware(uint32_t analogCount) {
    gui::AppConfig config;
    config.analogCount = analogCount;
    // Names are fitted after the count is set, so that there is one per channel. The tests compare
    // whole configurations with what the tabs hold after an apply, and missing names would make
    // them differ.
    gui::fitChannelNames(config);
    return config;
}

gui::PageLayout pageWithCanvas(const std::string& title) {
    gui::PageLayout page;
    page.canvases.emplace_back();
    page.canvases.back().title = title;
    page.canvases.back().panels.emplace_back();  // a plot: a page without panels is refused
    return page;
}

// A page the restore refuses: its panel is of a kind the program does not know.
gui::PageLayout refusedPage() {
    gui::PageLayout page = pageWithCanvas("file");
    page.canvases.back().panels.back().kind = "nope";
    return page;
}

// The restore's refusal of refusedPage().
bool isRefusal(const std::string& error) { return error.rfind("无法识别的控件类型「nope」", 0) == 0; }

// The canvases' titles of the page on the realtime tab and of a layout.
std::vector<std::string> titles(const TabItemRealtime& tab) {
    // Tests recognise a page by its titles alone. Each page gets its own, such as "before" or
    // "file", so the list tells which one is in force.
    std::vector<std::string> out;
    for (const gui::WaveCanvas& canvas : tab.host().canvases) out.push_back(canvas.title);
    return out;
}
std::vector<std::string> titles(const gui::PageLayout& page) {
    std::vector<std::string> out;
    for (const auto& canvas : page.canvases) out.push_back(canvas.title);
    return out;
}

class TabBar : public ::testing::Test {
protected:
    TabBar() : engine(std::make_unique<dsp::AcquisitionEngine>(probe.factory())), bar(std::make_unique<MainTabBar>()) {
        // The log is one object for the whole process, and reading it empties it. This call throws
        // away what earlier tests wrote, so that a test can compare its lines exactly.
        logLines();
    }
    ~TabBar() override {
        // The order matters: first a source waiting in open is let go, then the engine is
        // destroyed while the probe its factory points to still exists. The bar, if still there,
        // goes after the engine.
        probe.release();
        engine.reset();
    }

    // Declared before the engine because the constructor hands the engine a factory that holds a
    // pointer to the probe.
    tabstest::SourceProbe probe;
    std::unique_ptr<dsp::AcquisitionEngine> engine;
    std::unique_ptr<MainTabBar> bar;
};

// With three channels, d2 reads channel 3 and is dropped, and so is the three-phase group: two
// notes. Channel 2 is now the info channel, so both analog sources on it go: two more notes.
// Analog 1 and digital bit 2 remain.
TEST_F(TabBar, AFullApplyTrimsWhatTheNewHardwareDropsAndSaysSo) {
    bar->hwTab.draft = hardware(3);
    bar->hwTab.draft.infoChannel = 2;
    bar->sourceTab.derivedDraft = {scaled("d1", 0), scaled("d2", 3)};
    bar->sourceTab.powerDraft = {kvtest::threePhaseGroup()};
    bar->sourceTab.triggerDraft.sources = {analogSource(2), analogSource(1), analogSource(2)};
    bar->sourceTab.triggerDraft.sources.push_back(analogSource(2));
    bar->sourceTab.triggerDraft.sources.back().kind = 1;  // digital bit 2 stays
    bar->hwTab.applyRequested = true;

    bar->carryOutRequests(*engine);
    EXPECT_FALSE(bar->hwTab.applyRequested);
    EXPECT_TRUE(bar->hwTab.appliedOnce);
    EXPECT_EQ(bar->hwTab.lastApplyError, "");
    ASSERT_EQ(bar->sourceTab.derivedDraft.size(), 1u);
    EXPECT_EQ(bar->sourceTab.derivedDraft[0].id, "d1");
    // The draft is trimmed along with the applied table. If it kept d2, the tab would show a
    // pending change right after a successful apply, and the next apply would trim it again.
    EXPECT_TRUE(dsp::sameDerivedTable(bar->sourceTab.derivedApplied, bar->sourceTab.derivedDraft));
    EXPECT_TRUE(bar->sourceTab.powerDraft.empty());
    EXPECT_TRUE(bar->sourceTab.powerApplied.empty());
    EXPECT_TRUE(bar->sourceTab.hasApplied);
    EXPECT_EQ(engine->context().derivedDefinitions, 1u);
    EXPECT_EQ(bar->sourceTab.triggerDraft.sources.size(), 2u);

    // Two trimmed items, then one note per pruned trigger source; the same in both tabs and the log.
    const std::vector<std::string>& notes = bar->hwTab.applyNotes;
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(bar->sourceTab.applyNotes, notes);
    const std::string pruned = "触发录波：第 2 路模拟通道被指定成信息通道了，指向它的一个触发源已删除";
    EXPECT_EQ(notes[2], pruned);
    EXPECT_EQ(notes[3], pruned);
    std::vector<std::string> log = logLines();
    // One line for the apply itself and one for each of the four notes, in the order of the notes.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].rfind("[INFO] 配置应用成功：", 0), 0u) << log[0];
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(log[i + 1], "[WARN] 下游为硬件让路：" + notes[i]);
}

TEST_F(TabBar, OutsideTextReachesTheLogAsWrittenNeverAsAFormat) {
    // A derived name from a file, dropped by the trim, lands in a note.
    bar->hwTab.draft = hardware(3);
    dsp::DerivedDef named = scaled("d2", 3);
    // The text holds printf conversions. Used as a format, %s would read an argument nobody passed
    // and %n would write through one; the name must come out letter for letter.
    named.name = "50%s%n%x";
    bar->sourceTab.derivedDraft = {named};
    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    ASSERT_EQ(bar->hwTab.applyNotes.size(), 1u);
    EXPECT_NE(bar->hwTab.applyNotes[0].find("50%s%n%x"), std::string::npos) << bar->hwTab.applyNotes[0];
    std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "[WARN] 下游为硬件让路：" + bar->hwTab.applyNotes[0]);

    // An engine refusal naming a port typed by the user, for a full apply and for a device change.
    bar->hwTab.draft.kind = dsp::DeviceKind::Serial;
    bar->hwTab.draft.serial.port = "/dev/ttyKV%s%n";
    bar->hwTab.draft.serial.baud = 921600;
    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    const std::string refusal = bar->hwTab.lastApplyError;
    EXPECT_NE(refusal.find("/dev/ttyKV%s%n"), std::string::npos) << refusal;
    EXPECT_EQ(logLines(), std::vector<std::string>{"[FAIL] 配置未被接受：" + refusal});

    // A device change is only carried out as such once a configuration is in force. The
    // pseudo-terminal gives the engine a serial port that really opens, so that this apply
    // succeeds before the port is replaced by a bad one.
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    bar->hwTab.draft.serial.port = pty.slavePath();
    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    ASSERT_EQ(bar->hwTab.applied.serial.port, pty.slavePath()) << bar->hwTab.lastApplyError;
    logLines();
    bar->hwTab.draft.serial.port = "/dev/ttyKV%s%n";
    bar->hwTab.deviceChangeRequested = true;
    bar->carryOutRequests(*engine);
    // Both ways reach the same check of the port, so the reason is word for word the one from the
    // full apply. Only the prefix of the log line tells them apart.
    EXPECT_EQ(bar->hwTab.lastApplyError, refusal);
    EXPECT_EQ(logLines(), std::vector<std::string>{"[FAIL] 设备切换未被接受：" + refusal});
}

TEST_F(TabBar, ARefusedApplyIsLoggedAndShownWhereItWasAsked) {
    const struct {
        const char* what;
        bool hardware, source, device;
        bool hwShows, sourceShows;
    } cases[] = {
        {"hardware tab", true, false, false, true, false},
        {"source tab", false, true, false, false, true},
        {"both", true, true, false, true, true},
        {"device change before any apply", false, false, true, true, false},
    };
    // The tabs are new for each case, the engine is shared. This works because every apply here is
    // refused, so no case leaves a configuration behind for the next.
    for (const auto& c : cases) {
        MainTabBar tabs;
        // Index 9 lies outside the four channels of a default draft, which makes the engine refuse
        // without any device being involved.
        tabs.hwTab.draft.infoChannel = 9;
        tabs.hwTab.applyNotes = {"old"};
        tabs.sourceTab.applyNotes = {"old"};
        tabs.hwTab.applyRequested = c.hardware;
        tabs.sourceTab.applyRequested = c.source;
        tabs.hwTab.deviceChangeRequested = c.device;
        tabs.carryOutRequests(*engine);
        const std::string error = "信息通道越界（9；当前只有 4 路模拟通道）";
        // The error goes only to the tab whose request caused the apply; the other one stays
        // empty. The old notes are cleared in both, as they described an earlier apply.
        EXPECT_EQ(tabs.hwTab.lastApplyError, c.hwShows ? error : "") << c.what;
        EXPECT_EQ(tabs.sourceTab.statusText, c.sourceShows ? error : "") << c.what;
        EXPECT_TRUE(tabs.hwTab.applyNotes.empty()) << c.what;
        EXPECT_TRUE(tabs.sourceTab.applyNotes.empty()) << c.what;
        EXPECT_FALSE(tabs.hwTab.applyRequested || tabs.sourceTab.applyRequested || tabs.hwTab.deviceChangeRequested)
            << c.what;
        // This also holds for the device change: with nothing applied yet there is no
        // configuration to change the device of, so it runs as a full apply and is logged with
        // that wording.
        EXPECT_EQ(logLines(), std::vector<std::string>{"[FAIL] 配置未被接受：" + error}) << c.what;
        // Not retried until asked again.
        tabs.carryOutRequests(*engine);
        // The request flags are cleared on refusal too. Left set, they would repeat the failing
        // apply, and its log line, in each interface frame.
        EXPECT_TRUE(logLines().empty()) << c.what;
    }
}

TEST_F(TabBar, ADeviceChangeAfterAnApplyChangesOnlyTheDevice) {
    kvtest::LoopbackServer first, second;
    bar->hwTab.draft.kind = dsp::DeviceKind::Tcp;
    bar->hwTab.draft.netHost = "127.0.0.1";
    bar->hwTab.draft.netPort = first.port();
    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    ASSERT_TRUE(bar->hwTab.appliedOnce) << bar->hwTab.lastApplyError;

    // This edit is in the draft but not asked for. After the device change the engine must still
    // run at 1000 frames/s and the draft must still say 500, so the edit is neither applied nor
    // lost.
    bar->hwTab.draft.commRate = 500;
    bar->hwTab.draft.netPort = second.port();
    bar->hwTab.deviceChangeRequested = true;
    bar->sourceTab.applyRequested = false;
    bar->hwTab.lastApplyError = "old";
    bar->carryOutRequests(*engine);
    EXPECT_FALSE(bar->hwTab.deviceChangeRequested);
    EXPECT_EQ(bar->hwTab.lastApplyError, "");
    EXPECT_EQ(engine->deviceInfo().detail, "127.0.0.1:" + std::to_string(second.port()));
    EXPECT_EQ(engine->context().frameRate, 1000.0);
    EXPECT_EQ(bar->hwTab.draft.commRate, 500.0);

    second.stopListening();
    {
        // The server lives only for this block. What remains is a port number that was free a
        // moment ago and on which nobody listens any more, so connecting to it fails.
        kvtest::LoopbackServer gone;
        bar->hwTab.draft.netPort = gone.port();
    }
    bar->hwTab.draft.netConnectTimeoutMs = 500;
    bar->hwTab.deviceChangeRequested = true;
    logLines();
    bar->carryOutRequests(*engine);
    EXPECT_FALSE(bar->hwTab.lastApplyError.empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{"[FAIL] 设备切换未被接受：" + bar->hwTab.lastApplyError});
    // On refusal the device part of the draft goes back to the one in force, here the second
    // server's port.
    EXPECT_EQ(bar->hwTab.draft.netPort, second.port()) << "the refused device is not offered again";
}

TEST_F(TabBar, AFileAppliesHardwareListsTriggerAndPage) {
    gui::Profile profile;
    profile.hardware = hardware(3);
    profile.derived = {scaled("d4", 0), scaled("d7", 3)};
    profile.power = {kvtest::threePhaseGroup()};
    profile.layout = pageWithCanvas("file");
    // d7 reads channel 3 of three channels and is trimmed, so only d4 adds to the analog ones: 3 +
    // 1 = 4. Any other fingerprint would put a note about the deviation into the outcome, which is
    // expected to be empty below.
    profile.layout.fingerprint = {4, 0, 1000};  // three channels and d4 at 1000 Hz: no deviation to note
    profile.trigger.sources = {analogSource(1)};
    profile.trigger.baseDir = "/tmp/episodes";
    profile.trigger.namePrefix = "";
    profile.trigger.compress = false;
    profile.trigger.compressionLevel = 20;
    profile.trigger.recordData = false;
    profile.trigger.report.enabled = true;  // neither report kind: not enabled
    std::string error = "stale", notes = "stale";
    ASSERT_TRUE(bar->apply(*engine, profile, error, notes)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(notes, "");
    EXPECT_EQ(bar->hwTab.applied, profile.hardware);
    EXPECT_EQ(bar->hwTab.draft, profile.hardware);
    ASSERT_EQ(bar->sourceTab.derivedApplied.size(), 1u);
    EXPECT_EQ(bar->sourceTab.derivedApplied[0].id, "d4");
    // The counter continues after the highest number that was kept: d4 gives 5. The trimmed d7
    // does not count, otherwise it would be 8.
    EXPECT_EQ(bar->sourceTab.derivedSeq, 5u) << "new ids start above the adopted ones";
    EXPECT_TRUE(bar->sourceTab.powerApplied.empty());
    EXPECT_EQ(titles(bar->displayTab), titles(profile.layout));
    EXPECT_EQ(bar->sourceTab.triggerDir, "/tmp/episodes");
    // An empty prefix in the file is replaced by the default. The level 20 is cut to 12, the upper
    // end of its range, and the cases below show 1 as the lower end.
    EXPECT_EQ(bar->sourceTab.triggerPrefix, "trigger");
    EXPECT_FALSE(bar->sourceTab.triggerCompress);
    EXPECT_EQ(bar->sourceTab.triggerLevel, 12);
    EXPECT_FALSE(bar->sourceTab.triggerRecordData);
    EXPECT_FALSE(bar->sourceTab.triggerDraft.report.enabled);
    EXPECT_EQ(bar->sourceTab.triggerForFile().sources.size(), 1u);
    // The trimmed derived signal and power group are reported in the tabs and the log, not in the
    // notes returned to the caller, which concern the page. With the success line that makes three
    // log lines.
    EXPECT_EQ(bar->hwTab.applyNotes.size(), 2u);
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "[WARN] 载入配置：下游为硬件让路：" + bar->hwTab.applyNotes[0]);

    const struct {
        int32_t level;
        int32_t expected;
        bool staticReport, interactiveReport;
    } triggerCases[] = {{0, 1, true, false}, {-5, 1, false, true}, {7, 7, false, false}};
    for (const auto& c : triggerCases) {
        profile.trigger.compressionLevel = c.level;
        profile.trigger.namePrefix = "ep";
        profile.trigger.report.enabled = false;
        profile.trigger.report.staticEnabled = c.staticReport;
        profile.trigger.report.interactiveEnabled = c.interactiveReport;
        ASSERT_TRUE(bar->apply(*engine, profile, error, notes)) << error;
        EXPECT_EQ(bar->sourceTab.triggerLevel, c.expected);
        EXPECT_EQ(bar->sourceTab.triggerPrefix, "ep");
        // The file's own enabled flag is not taken over: it is worked out from the two report
        // kinds. Here it is false in the file and still comes out true as soon as one kind is on.
        EXPECT_EQ(bar->sourceTab.triggerDraft.report.enabled, c.staticReport || c.interactiveReport);
    }

    // A file without a page resets it, and the realtime tab's note is the outcome; the trigger folder
    // is the file's, also when it names none, so the file reads back as it was.
    profile.layout = gui::PageLayout{};
    profile.trigger.baseDir.clear();
    ASSERT_TRUE(bar->apply(*engine, profile, error, notes)) << error;
    EXPECT_EQ(notes, "文件中没有布局段落，本页恢复为程序默认布局");
    EXPECT_EQ(bar->sourceTab.triggerDir, "");
    // The language is a setting of the whole process. It is switched back right after the call,
    // before the text is compared, because the other tests expect Chinese messages.
    gui::setLang(gui::Lang::English);  // the note is shown as well as logged
    ASSERT_TRUE(bar->apply(*engine, profile, error, notes)) << error;
    gui::setLang(gui::Lang::Chinese);
    EXPECT_EQ(notes, "The file has no layout section; this page is back to the program's default layout");
}

TEST_F(TabBar, AFileTheEngineRefusesChangesNothing) {
    // The stale text shows that a failed call clears the notes too and does not leave those of an
    // earlier file standing.
    std::string error, notes = "stale";
    gui::Profile good;
    good.hardware = hardware(4);
    good.derived = {scaled("d1", 0)};
    good.layout = pageWithCanvas("kept");
    ASSERT_TRUE(bar->apply(*engine, good, error, notes)) << error;
    bar->hwTab.applyNotes = {"old"};

    gui::Profile bad = good;
    // The engine is asked first. As it refuses, the file's empty derived list, its page and its
    // trigger prefix are never reached, and all of them keep the values of the good file.
    bad.hardware.infoChannel = 9;
    bad.derived.clear();
    bad.layout = pageWithCanvas("file");
    bad.trigger.namePrefix = "bad";
    EXPECT_FALSE(bar->apply(*engine, bad, error, notes));
    EXPECT_EQ(error, "信息通道越界（9；当前只有 4 路模拟通道）");
    EXPECT_EQ(notes, "");
    EXPECT_TRUE(bar->hwTab.applyNotes.empty());
    EXPECT_EQ(bar->hwTab.draft, good.hardware);
    EXPECT_EQ(bar->sourceTab.derivedApplied.size(), 1u);
    EXPECT_EQ(bar->sourceTab.triggerPrefix, "trigger");
    EXPECT_EQ(titles(bar->displayTab), titles(good.layout));
}

// The engine has already accepted the file's hardware when the page is refused. Going back
// therefore means applying the earlier configuration once more, which is why two success lines are
// logged although the call returns false.
TEST_F(TabBar, APageThatFailsRollsBackToWhatWasInForceAndKeepsTheTriggerSettings) {
    std::string error, notes;
    gui::Profile before;
    before.hardware = hardware(4);
    before.derived = {scaled("d1", 0)};
    before.layout = pageWithCanvas("before");
    ASSERT_TRUE(bar->apply(*engine, before, error, notes)) << error;
    logLines();

    gui::Profile file;
    file.hardware = hardware(2);
    file.derived = {scaled("d9", 1), scaled("d8", 0)};
    file.layout = refusedPage();
    file.trigger.sources = {analogSource(0)};
    file.trigger.namePrefix = "file";
    EXPECT_FALSE(bar->apply(*engine, file, error, notes));
    EXPECT_TRUE(isRefusal(error)) << error;
    EXPECT_EQ(notes, "");

    const dsp::RunContext run = engine->context();
    // The engine itself is asked, not just the tabs: four channels and one derived signal show
    // that the rollback reached it and did not merely restore the forms.
    EXPECT_EQ(run.layout.analogChannels, 4u);
    EXPECT_EQ(run.derivedDefinitions, 1u);
    EXPECT_EQ(bar->hwTab.applied, before.hardware);
    EXPECT_EQ(bar->hwTab.draft, before.hardware);
    ASSERT_EQ(bar->sourceTab.derivedApplied.size(), 1u);
    EXPECT_EQ(bar->sourceTab.derivedApplied[0].id, "d1");
    EXPECT_EQ(bar->sourceTab.derivedDraft.size(), 1u);
    EXPECT_EQ(titles(bar->displayTab), titles(before.layout));
    // The file's trigger settings stay.
    EXPECT_EQ(bar->sourceTab.triggerPrefix, "file");
    EXPECT_EQ(bar->sourceTab.triggerForFile().sources.size(), 1u);
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 2u) << "the file's apply and the rollback";
    EXPECT_EQ(log[0].rfind("[INFO] 配置应用成功：", 0), 0u);
    EXPECT_EQ(log[1].rfind("[INFO] 配置应用成功：", 0), 0u);

    // When the previous page cannot come back either, that is said too: a page whose only canvas lost its
    // panel is one the restore refuses.
    ASSERT_TRUE(bar->displayTab.removePanelAt(0, 0));
    EXPECT_FALSE(bar->apply(*engine, file, error, notes));
    EXPECT_TRUE(isRefusal(error)) << error;
    EXPECT_EQ(logLines().back().rfind("[WARN] 回滚现状布局也没落下来：", 0), 0u) << logLines().back();
    EXPECT_EQ(engine->context().layout.analogChannels, 4u);
}

// With no earlier apply there is nothing to roll back to, yet the engine has already taken the
// file's two channels at 250 frames/s. The defaults are applied in their place, so that engine and
// tabs agree again.
TEST_F(TabBar, APageThatFailsBeforeAnyApplyLeavesTheBuiltInConfigurationInForce) {
    gui::Profile file;
    file.hardware = hardware(2);
    file.hardware.commRate = 250;
    file.derived = {scaled("d1", 1)};
    file.layout = refusedPage();
    file.trigger.namePrefix = "file";
    std::string error, notes;
    EXPECT_FALSE(bar->apply(*engine, file, error, notes));
    EXPECT_TRUE(isRefusal(error)) << error;

    // Not the file's hardware: the program's own, in the engine and in the tabs alike.
    const dsp::RunContext run = engine->context();
    EXPECT_EQ(run.layout.analogChannels, 4u);
    EXPECT_EQ(run.frameRate, 1000.0);
    EXPECT_EQ(run.derivedDefinitions, 0u);
    EXPECT_EQ(run.analogNames, (std::vector<std::string>{"Channel_0", "Channel_1", "Channel_2", "Channel_3"}));
    gui::AppConfig builtIn;
    // The applied configuration carries names for its channels, a default-constructed one needs
    // them fitted first. Without this the comparison would fail on the names alone.
    gui::fitChannelNames(builtIn);
    EXPECT_EQ(bar->hwTab.applied, builtIn);
    EXPECT_EQ(bar->hwTab.draft, builtIn);
    EXPECT_TRUE(bar->sourceTab.derivedApplied.empty());
    EXPECT_TRUE(bar->sourceTab.derivedDraft.empty());
    EXPECT_EQ(titles(bar->displayTab), titles(gui::PageLayout{}));
    EXPECT_EQ(bar->sourceTab.triggerPrefix, "file");
}

TEST_F(TabBar, AHardwareRollbackTheEngineRefusesIsReported) {
    auto server = std::make_unique<kvtest::LoopbackServer>();
    gui::Profile before;
    before.hardware = hardware(4);
    before.hardware.kind = dsp::DeviceKind::Tcp;
    before.hardware.netHost = "127.0.0.1";
    before.hardware.netPort = server->port();
    // The rollback has to connect to a server that is gone. The short timeout limits how long the
    // test can wait for that.
    before.hardware.netConnectTimeoutMs = 500;
    before.layout = pageWithCanvas("before");
    std::string error, notes;
    ASSERT_TRUE(bar->apply(*engine, before, error, notes)) << error;
    // The server must go after the first apply, which needs it, and before the file is applied, so
    // that only the way back fails.
    server.reset();  // the previous device is gone

    gui::Profile file;
    file.layout = refusedPage();
    logLines();
    EXPECT_FALSE(bar->apply(*engine, file, error, notes));
    // The caller is told why the file was refused. That the hardware could not be restored is
    // found in the log alone, with the request to stop and load a configuration again.
    EXPECT_TRUE(isRefusal(error)) << error;
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("[FAIL] 布局落不下来，硬件那半也没退回去：", 0), 0u) << log[1];
    EXPECT_NE(log[1].find("（现在这一套既不是文件里的也不是原来的，请停止后重新加载配置）"), std::string::npos);
}

// Saving draws on two places. Hardware, derived signals and page are those in force, and trigger
// sources and times those last loaded or armed, so 10 ms and channel 3 survive the edits. Report,
// folder and level come from the form as it stands, since they are read when saving.
TEST_F(TabBar, CollectSavesWhatIsInForceWithTheTriggerSectionAsComposed) {
    std::string error, notes;
    gui::Profile loaded;
    loaded.hardware = hardware(4);
    loaded.derived = {scaled("d1", 0)};
    loaded.layout = pageWithCanvas("page");
    loaded.trigger.sources = {analogSource(3)};
    loaded.trigger.preMs = 10;
    ASSERT_TRUE(bar->apply(*engine, loaded, error, notes)) << error;

    // Edits nobody applied or armed.
    bar->hwTab.draft.commRate = 50;
    bar->sourceTab.derivedDraft.push_back(scaled("d2", 1));
    bar->sourceTab.triggerDraft.sources = {analogSource(0), analogSource(1)};
    bar->sourceTab.triggerDraft.preMs = 99;
    bar->sourceTab.triggerDraft.report.name = "edited report";
    bar->sourceTab.triggerDir = "/tmp/edited";
    bar->sourceTab.triggerLevel = 5;

    const gui::Profile saved = bar->collect(*engine);
    EXPECT_EQ(saved.hardware, loaded.hardware);
    ASSERT_EQ(saved.derived.size(), 1u);
    EXPECT_EQ(titles(saved.layout), titles(loaded.layout));
    ASSERT_EQ(saved.trigger.sources.size(), 1u);
    EXPECT_EQ(saved.trigger.sources[0].channel, 3);
    EXPECT_EQ(saved.trigger.preMs, 10);
    EXPECT_EQ(saved.trigger.report.name, "edited report");
    EXPECT_EQ(saved.trigger.baseDir, "/tmp/edited");
    EXPECT_EQ(saved.trigger.compressionLevel, 5);
    EXPECT_EQ(saved.trigger.namePrefix, "trigger");
}

// Both requests are set before one call. The apply has to come first, because arming needs a
// configuration in force and this engine has none yet; the log shows the apply in its first line
// and the arming in its second.
TEST_F(TabBar, TheArmRequestReachesTheEngineAfterTheApplyOfTheSameFrame) {
    kvtest::TempDir episodes;
    bar->hwTab.applyRequested = true;
    bar->sourceTab.armRequested = true;
    bar->sourceTab.triggerDraft.sources = {analogSource(0)};
    bar->sourceTab.triggerDraft.combine = dsp::TriggerCombine::Or;
    // Arming is refused without a folder to save in. The temporary directory provides one.
    bar->sourceTab.triggerDir = episodes.path();
    bar->sourceTab.triggerRecordData = false;
    bar->sourceTab.triggerDraft.report.staticEnabled = true;
    bar->carryOutRequests(*engine);
    EXPECT_FALSE(bar->sourceTab.armRequested);
    EXPECT_TRUE(engine->triggerStats().armed) << engine->lastError();
    EXPECT_EQ(bar->sourceTab.armMessage, "");
    EXPECT_EQ(bar->sourceTab.triggerForFile().sources.size(), 1u);
    EXPECT_TRUE(bar->sourceTab.triggerFileSet);
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1],
              "[INFO] 触发记录已启用：1 个源，全部或，前 500 ms / 后 2000 ms，zstd 等级 3（不保存 .dat / .json）");

    // Disarmed, an arm without sources is refused; the armed profile stays the one for files.
    engine->post(dsp::DisarmTrigger{});
    // Posting only queues the command. Waiting here makes sure the engine is disarmed before the
    // next arm is tried.
    ASSERT_TRUE(engine->sync(5000));
    bar->sourceTab.triggerDraft.sources.clear();
    bar->sourceTab.armRequested = true;
    bar->carryOutRequests(*engine);
    const std::string refusal = "触发表为空：至少要有一个触发源（数字或模拟），否则永远不会触发";
    EXPECT_EQ(bar->sourceTab.armMessage, "启用触发失败：" + refusal);
    EXPECT_EQ(logLines(), std::vector<std::string>{"[FAIL] 启用触发失败：" + refusal});
    // The draft is empty by now, but a refused arm does not replace the stored profile: it still
    // has the one source that was armed.
    EXPECT_EQ(bar->sourceTab.triggerForFile().sources.size(), 1u);
}

TEST_F(TabBar, AnArmTheEngineRefusesLeavesTheProfileForFiles) {
    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    ASSERT_TRUE(bar->hwTab.appliedOnce);
    bar->sourceTab.triggerDraft.sources = {analogSource(0)};
    // The source is valid this time, so the request passes the check for an empty table and is
    // refused for the missing folder.
    bar->sourceTab.triggerDir.clear();
    bar->sourceTab.armRequested = true;
    logLines();
    bar->carryOutRequests(*engine);
    EXPECT_FALSE(engine->triggerStats().armed);
    EXPECT_EQ(bar->sourceTab.armMessage, "启用触发失败：触发录波未指定保存目录");
    // Nothing was ever armed or loaded, so no profile for files exists. A save would write no
    // trigger sources, although the draft has one.
    EXPECT_FALSE(bar->sourceTab.triggerFileSet);
    EXPECT_TRUE(bar->sourceTab.triggerForFile().sources.empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{"[FAIL] 启用触发失败：触发录波未指定保存目录"});
}

TEST_F(TabBar, ShowCarriesOutTheFramesRequestsAndHandsALockedTabOverToTheDisplay) {
    kvtest::HeadlessImGui imgui;
    const gui::ConfigDoc doc;
    const auto frame = [&] {
        imgui.beginFrame();
        ImGui::Begin("main");
        // The engine's state is taken anew for each interface frame. The lock of the tabs follows
        // from it, so a state kept from an earlier frame would miss the start and stop further
        // down.
        bar->Show(*engine, doc, gui::takeEngineFrame(*engine));
        ImGui::End();
        imgui.endFrame();
    };
    const auto shown = [&] {
        // The names are joined, so two tabs shown in one frame would read "hardwaresource" and
        // match none of the expectations.
        return std::string(bar->hwTab.visibleThisFrame ? "hardware" : "") +
               (bar->sourceTab.shownThisFrame ? "source" : "");
    };
    frame();
    EXPECT_EQ(shown(), "hardware") << "the first tab opens first";

    bar->hwTab.applyRequested = true;
    frame();
    EXPECT_TRUE(bar->hwTab.appliedOnce) << "carried out in the frame that asked";
    EXPECT_FALSE(bar->hwTab.applyRequested);

    bar->selectTab(MainTabBar::Tab::Source);
    // Selecting a tab is a request to ImGui that takes effect in the following frame. The second
    // frame is the first one sure to show the new tab.
    frame();
    frame();
    EXPECT_EQ(shown(), "source");

    engine->post(dsp::StartAcquire{});
    // The start runs on the engine's side. The state is checked only after the wait, because a
    // frame drawn too early would find the tabs still unlocked.
    ASSERT_TRUE(engine->sync(8000));
    ASSERT_TRUE(engine->acquiring()) << engine->lastError();
    frame();
    EXPECT_EQ(shown(), "source") << "a tab open before the lock stays open, read-only";

    bar->selectTab(MainTabBar::Tab::Hardware);
    // The hand-over takes several frames: the hardware tab has to open, be found locked and pass
    // the selection on, and ImGui follows each selection a frame later.
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(shown(), "") << "the hardware tab, newly open while locked, hands over to the display";

    engine->post(dsp::StopAcquire{});
    ASSERT_TRUE(engine->sync(2000));
    bar->selectTab(MainTabBar::Tab::Hardware);
    frame();
    frame();
    EXPECT_EQ(shown(), "hardware");
}

// A recording of `frames` frames of four analog channels; the path of its first description.
std::string recordingOf(const kvtest::TempDir& base, uint64_t frames) {
    readertest::RecordingSettings settings;
    // The shard limit of 64 MiB is far above what these few frames need, so the recording stays in
    // one shard and wave_000.json describes all of it.
    settings.shardBytes = 64 << 20;
    settings.blockBytes = 256 << 10;
    return readertest::record(base.path(), readertest::virtualStream(readertest::countingLayout(), frames), settings) +
           "/wave_000.json";
}

TEST_F(TabBar, AnApplyThePlayedRecordingCannotFollowIsLogged) {
    kvtest::TempDir base;
    bar->hwTab.draft = hardware(8);
    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    ASSERT_TRUE(bar->hwTab.appliedOnce);
    ASSERT_TRUE(bar->hwTab.openRecordingPath(*engine, bar->sourceState, recordingOf(base, 1000), {}, {}));
    // The recording was opened through the hardware tab alone. This call lets the rest of the bar
    // take it over, and its log lines are dropped before the apply under test.
    bar->takeOverOpenedRecording(*engine);
    logLines();

    // Channel 6 is in the live configuration, not in the recording's four.
    bar->sourceTab.derivedDraft = {scaled("d1", 6)};
    // The engine has eight live channels and accepts channel 6. The playback side then recomputes
    // the same table over four recorded channels and fails, which is logged without taking the
    // live apply back.
    bar->sourceTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    EXPECT_EQ(engine->context().derivedDefinitions, 1u);
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 2u);  // after the engine's own line
    EXPECT_EQ(log[1], "[FAIL] 回放侧重算派生信号失败：" + bar->sourceState.lastError);
    EXPECT_NE(bar->sourceState.lastError.find("操作数 1 的原始通道号 6 超出了当前配置的 4 路"), std::string::npos)
        << bar->sourceState.lastError;
}

// Every file the index job opens takes a tenth of a second, so that the job is still running at the end.
std::thread::id g_testThread;
int slowJobOpens(platform::FileStep step, const std::string&, uint64_t) {
    // The hook is called on all threads. Leaving out the test's own keeps its file access at full
    // speed, so only the job is stretched.
    if (step == platform::FileStep::OpenInput && std::this_thread::get_id() != g_testThread)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Zero lets the file operation go ahead: the hook delays it and injects no failure.
    return 0;
}

TEST_F(TabBar, AnIndexJobStillRunningAtExitIsWaitedForAndSaid) {
    kvtest::TempDir base;
    bar->hwTab.applyRequested = true;
    bar->carryOutRequests(*engine);
    ASSERT_TRUE(bar->hwTab.openRecordingPath(*engine, bar->sourceState, recordingOf(base, 20000), {}, {}));
    // Set before the hook is installed and the job starts, because the job's thread reads it
    // without a lock.
    g_testThread = std::this_thread::get_id();
    platform::setFileFaultHook(slowJobOpens);
    std::string error;
    bar->sourceState.indexEnabled = true;
    bar->sourceState.startIndex(16 << 20, {0, 1}, error);
    ASSERT_EQ(error, "");
    logLines();
    // Destroying the bar waits for the job. The hook may be removed only after that, otherwise the
    // job could run at full speed and end before the bar looks for it, and the expected line would
    // be absent.
    bar.reset();
    platform::setFileFaultHook(nullptr);
    EXPECT_EQ(logLines(), std::vector<std::string>{"[INFO] 退出时仍有建索引任务在跑，正在等它结束"});
}

}  // namespace
