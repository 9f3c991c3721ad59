#include "app/MainMenuBar.h"

#include <gtest/gtest.h>

#include "app/services/OperationLog.h"
#include "app/Theme.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/support/HeadlessImGui.h"

namespace {

class MenuBar : public ::testing::Test {
protected:
    MenuBar() { OperationLog::Instance().Clear(); }
    ~MenuBar() override {
        gui::setLang(gui::Lang::Chinese);
        gui::applyTheme(gui::kDefaultTheme);
    }

    void frame(const MenuFrameInput& in) {
        imgui.beginFrame();
        menu.Show(in, nullptr);
        errorWindowOpen = ImGui::IsPopupOpen(gui::trLabel("设备错误###help_dev_err").c_str());
        imgui.endFrame();
    }
    std::vector<std::string> logged() {
        std::deque<LogEntry> entries;
        OperationLog::Instance().Fetch(entries, 100);
        std::vector<std::string> texts;
        for (const LogEntry& e : entries) texts.push_back(logLevelTag(e.level) + (" " + e.text));
        return texts;
    }
    static MenuFrameInput deviceError(const char* text) {
        MenuFrameInput in;
        in.deviceError = true;
        in.lastError = text;
        return in;
    }

    kvtest::HeadlessImGui imgui;
    kvtest::ScriptedFileDialogs dialogs;
    int resets = 0;
    MainMenuBar menu{dialogs, [this] { ++resets; }};
    bool errorWindowOpen = false;
};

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
    frame(deviceError(""));
    EXPECT_TRUE(errorWindowOpen);
    EXPECT_EQ(logged(), std::vector<std::string>{"[FAIL] 设备错误，采集已停止：设备错误（引擎没给出更具体的原因）"});
    EXPECT_EQ(resets, 0);
}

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
    menu.ChooseTheme(9);
    frame(MenuFrameInput{});
    EXPECT_EQ(menu.MenuLabels(), (std::vector<std::string>{"File", "Config", "Help"}));
    EXPECT_EQ(gui::currentTheme(), 3);
    EXPECT_EQ(logged(), (std::vector<std::string>{"[INFO] 界面语言切到「English」", "[INFO] 界面主题切到「强光 Daylight（高对比）」",
                                                  "[INFO] 界面主题切到「霓虹 Neon（暗）」"}));
}

}  // namespace
