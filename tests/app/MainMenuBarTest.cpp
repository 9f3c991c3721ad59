/*
 * Draws the main menu bar in headless ImGui frames and checks the lines it logs, the windows it
 * opens and the requests it passes to the export window. A test fills a MenuFrameInput, hands it
 * to frame(), and then reads the log back through logged(). What is logged depends on how one
 * frame's input differs from the frame before, so the order and number of frames are part of each
 * test. The operation log, the language, the theme and the update checker are shared by the whole
 * process, so the fixture clears or restores what could leak into the next test.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/MainMenuBar.h"
#include "app/Theme.h"
#include "app/UpdateChecker.h"
#include "app/services/OperationLog.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/support/HeadlessImGui.h"
#include "tests/support/LoggedLines.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

// No configuration files behind the menu: these tests click nothing of the configuration menu.
class IdleBackend : public ConfigFileBackend {
public:
    std::string currentPath() const override { return {}; }
    bool fromRecording() const override { return false; }
    std::string configSidecarFor(const std::string& path) const override { return path; }
    bool read(const std::string&, std::string&, std::string&, bool&) override { return false; }
    bool applyRead(std::string&, std::string&) override { return false; }
    bool writeCollected(const std::string&, std::string&) override { return false; }
    void noteLoaded(const std::string&, bool) override {}
    size_t canvasCount() const override { return 0; }
    size_t panelCount() const override { return 0; }
};

class MenuBar : public ::testing::Test {
protected:
    // The members are built before this body runs, so lines logged while the menu was being
    // constructed are dropped along with those of earlier tests.
    MenuBar() { OperationLog::Instance().Clear(); }
    // The body runs before the members are destroyed, so the ImGui fixture still exists while the
    // theme is put back.
    ~MenuBar() override {
        gui::setLang(gui::Lang::Chinese);
        gui::applyTheme(gui::kDefaultTheme);
    }

    void frame(const MenuFrameInput& in) {
        imgui.beginFrame();
        menu.Show(in, backend);
        // Must be asked inside the frame, as ImGui hashes the name against the current window. The
        // ID comes from the part after "###", so the translated title in front of it doesn't
        // matter.
        errorWindowOpen = ImGui::IsPopupOpen(gui::trLabel("设备错误###help_dev_err").c_str());
        imgui.endFrame();
    }
    // Taking the lines also removes them: a second call returns just what was logged since the
    // first.
    std::vector<std::string> logged() { return kvtest::takeLoggedLines(); }
    static MenuFrameInput deviceError(const char* text) {
        MenuFrameInput in;
        in.deviceError = true;
        in.lastError = text;
        return in;
    }

    kvtest::HeadlessImGui imgui;
    kvtest::ScriptedFileDialogs dialogs;
    IdleBackend backend;
    int resets = 0;
    MainMenuBar menu{dialogs, [this] { ++resets; }};
    bool errorWindowOpen = false;
};

// The text is what counts as new. Two frames with the same text give one line, and a changed text
// gives another although the error state never ended.
TEST_F(MenuBar, EachNewDeviceErrorIsAnnouncedOnce) {
    frame(deviceError("串口读取失败"));
    EXPECT_TRUE(errorWindowOpen);
    frame(deviceError("串口读取失败"));
    EXPECT_EQ(logged(), std::vector<std::string>{"[FAIL] 设备错误，采集已停止：串口读取失败"});
    frame(deviceError("TCP 连接断开"));
    EXPECT_EQ(logged(), std::vector<std::string>{"[FAIL] 设备错误，采集已停止：TCP 连接断开"});

    // Leaving the error state closes the window at once, silently, and re-arms the announcement.
    frame(MenuFrameInput{});
    EXPECT_FALSE(errorWindowOpen);
    EXPECT_TRUE(logged().empty());
    // An error without a text is still announced, with a fixed sentence in place of the reason.
    frame(deviceError(""));
    EXPECT_TRUE(errorWindowOpen);
    EXPECT_EQ(logged(), std::vector<std::string>{"[FAIL] 设备错误，采集已停止：设备错误（引擎没给出更具体的原因）"});
    EXPECT_EQ(resets, 0);
}

// Frames one and two share one line, the frame with the cleared text re-arms the report, and the
// fourth logs the same text again: two lines for four frames. Unlike a device error, this opens no
// error window.
TEST_F(MenuBar, RecordingErrorsAreLoggedOncePerText) {
    MenuFrameInput in;
    in.recordError = "磁盘已满";
    frame(in);
    frame(in);
    in.recordError.clear();
    frame(in);
    in.recordError = "磁盘已满";
    frame(in);
    EXPECT_EQ(logged(), (std::vector<std::string>{"[FAIL] 录盘出错，这次录波已停止：磁盘已满",
                                                  "[FAIL] 录盘出错，这次录波已停止：磁盘已满"}));
    EXPECT_FALSE(errorWindowOpen);
}

TEST_F(MenuBar, HelpChoicesSwitchAndLog) {
    frame(MenuFrameInput{});
    EXPECT_EQ(menu.MenuLabels(), (std::vector<std::string>{"文件(File)", "配置(Config)", "帮助(Help)"}));
    menu.ChooseLanguage(gui::Lang::English);
    menu.ChooseTheme(2);
    // There is no theme 9, so the last theme, index 3, is applied. The log names the theme that
    // took effect, not the number asked for, and stays Chinese after the switch to English.
    menu.ChooseTheme(9);
    frame(MenuFrameInput{});
    EXPECT_EQ(menu.MenuLabels(), (std::vector<std::string>{"File", "Config", "Help"}));
    EXPECT_EQ(gui::currentTheme(), 3);
    EXPECT_EQ(logged(), (std::vector<std::string>{"[INFO] 界面语言切到「English」",
                                                  "[INFO] 界面主题切到「强光 Daylight（高对比）」",
                                                  "[INFO] 界面主题切到「霓虹 Neon（暗）」"}));
}

TEST_F(MenuBar, TheAboutWindowKeepsItsButtonsInViewAndClosesWithEscape) {
    ImGuiIO& io = ImGui::GetIO();
    for (float height : {720.0f, 480.0f}) {
        io.DisplaySize = ImVec2(1280, height);
        menu.RequestAbout();
        // ImGui sizes a window from content measured in earlier frames, so a few frames pass
        // before its size, position and scroll range are read.
        for (int i = 0; i < 6; ++i) frame(MenuFrameInput{});
        const ImGuiWindow* about = ImGui::FindWindowByName("###help_about");
        ASSERT_TRUE(about && about->Active) << height;
        // A scroll range of 0 means that the whole content fits, buttons included; the next check
        // keeps the bottom edge on the display.
        EXPECT_EQ(about->ScrollMax.y, 0) << height << ": content below the fold";
        EXPECT_LE(about->Pos.y + about->Size.y, height) << height;

        // Esc closes it as "确定" does.
        io.KeyMap[ImGuiKey_Escape] = 300;
        // Slot 300 was mapped to Escape just above. Down for one frame and up for the next makes
        // one key press, and the release keeps the second height from starting with the key held.
        io.KeysDown[300] = true;
        frame(MenuFrameInput{});
        io.KeysDown[300] = false;
        // ImGui clears Active on a window that is not submitted during a frame, so the closing
        // shows one frame later.
        frame(MenuFrameInput{});
        EXPECT_FALSE(about->Active) << height;
    }
}

TEST_F(MenuBar, FailedUpdateChecksAreLoggedWithTheirReason) {
    // Uses the process-wide checker, since that is the one the menu reports on. The wait is
    // bounded at 3000 x 10 ms, about 30 s.
    auto check = [this](const std::string& base) {
        dsp::update::UpdateChecker& checker = dsp::update::UpdateChecker::instance();
        checker.checkAsync(base);
        for (int i = 0; i < 3000 && checker.result().state == dsp::update::UpdateState::Checking; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frame(MenuFrameInput{});
        // The second frame sees the same finished result and must not log it again.
        frame(MenuFrameInput{});
        return logged();
    };
    {
        kvtest::LoopbackHttpServer server(kvtest::HttpAnswer{404, "not here"});
        EXPECT_EQ(check(server.baseUrl()),
                  std::vector<std::string>{"[WARN] 检查更新失败：HTTP status is not 200（HTTP 404）"});
    }
    {
        kvtest::LoopbackHttpServer server(kvtest::HttpAnswer{200, R"({"version":"0.0.1"})"});
        EXPECT_TRUE(check(server.baseUrl()).empty()) << "an answered check logs nothing";
    }
    const std::vector<std::string> refused =
        check("http://127.0.0.1:" + std::to_string(kvtest::LoopbackHttpServer::closedPort()) + "/");
    ASSERT_EQ(refused.size(), 1u);
    // The words in the brackets come from libcurl and may vary, so the fixed start is compared and
    // the length then shows that the brackets are not empty.
    EXPECT_EQ(refused[0].rfind("[WARN] 检查更新失败：HTTP request failed（", 0), 0u) << refused[0];
    EXPECT_GT(refused[0].size(), std::string("[WARN] 检查更新失败：HTTP request failed（）").size())
        << "libcurl's text";
}

// Stands for the export window: what the menu bar asked of it.
class ExportWindowStandIn : public ExportWindowPort {
public:
    explicit ExportWindowStandIn(std::vector<std::string>& calls) : calls_(calls) {}
    void open(const std::string& source, const std::string& outputDir) override {
        calls_.push_back("open " + source + " | " + outputDir);
    }
    void draw(bool recording, const std::string& recordingDir) override {
        calls_.push_back("draw " + std::to_string(recording) + " " + recordingDir);
    }

private:
    std::vector<std::string>& calls_;
};

TEST_F(MenuBar, TheExportEntryProposesThePlaybackRecordingAndTheConfigurationFolder) {
    std::vector<std::string> calls;
    std::string playing, config;
    // The two functions are asked at each OpenExport, not once here, which is why changing playing
    // and config below changes the next proposal.
    menu.SetExportWindow(
        {std::make_unique<ExportWindowStandIn>(calls), [&] { return playing; }, [&] { return config; }});
    MenuFrameInput in;
    in.recording = true;
    in.recordingDir = "/data/rec_1";
    frame(in);
    // Nothing is played back and no configuration is loaded: the source is empty and the folder
    // falls back to ".".
    menu.OpenExport();
    playing = "/data/rec_0";
    config = "/cfg/DefaultCfg.json";
    menu.OpenExport();
    // A bare file name has no folder part, so it gives "." too, where "/cfg/DefaultCfg.json" gave
    // "/cfg".
    config = "DefaultCfg.json";
    menu.OpenExport();
    EXPECT_EQ(calls, (std::vector<std::string>{"draw 1 /data/rec_1", "open  | .", "open /data/rec_0 | /cfg",
                                               "open /data/rec_0 | ."}));
    EXPECT_EQ(exportFolderOf(""), ".");
}

}  // namespace
