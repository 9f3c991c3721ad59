// The real program on a virtual display of its own, driven by its test script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/BuildInfo.h"
#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;

TEST_F(Program, StartsDrawsTheMainWindowAndShutsDownInOrder) {
    ASSERT_EQ(run("trace " + file("trace.txt") + "\nframes 3\nscreenshot " + file("collapsed.png") + "\ndump-menu " +
                  file("menu.txt") + "\nexpand-log\nframes 3\nscreenshot " + file("expanded.png") + "\ndump-log " +
                  file("log.txt") + "\nclose\n"),
              0);

    EXPECT_EQ(lines(file("trace.txt")),
              (std::vector<std::string>{"startup:window", "startup:interface", "startup:menu-bar", "startup:tab-bar",
                                        "startup:engine", "startup:report-service", "shutdown:trigger-disarmed",
                                        "shutdown:report-service", "shutdown:context-gone", "shutdown:interface",
                                        "shutdown:window", "shutdown:engine", "shutdown:tab-bar", "shutdown:menu-bar",
                                        "shutdown:log-window"}));
    EXPECT_EQ(lines(file("menu.txt")), (std::vector<std::string>{"文件(File)", "配置(Config)", "帮助(Help)"}));

    const std::vector<std::string> log = lines(file("log.txt"));
    ASSERT_FALSE(log.empty());
    const std::string opening = std::string("[INFO] 打开应用：Korvessan ") + korvessan::build::kVersion + "（" +
                                korvessan::build::kBuildType + "，构建于 " + korvessan::build::kBuildDate + "，提交 " +
                                korvessan::build::kCommit + "）";
    EXPECT_EQ(log[0].substr(13), opening);
    // The configuration line follows the opening line; the font line comes after it.
    ASSERT_GE(log.size(), 3u);
    // The run folder has no default configuration file.
    EXPECT_EQ(
        log[1].substr(13),
        "[INFO] "
        "找不到配置文件：./ConfigFileFolder/DefaultCfg.json（先用程序默认，要恢复上一套就在「配置(Config)」里加载）");
    EXPECT_EQ(log[2].substr(13).rfind("[INFO] 界面字体：", 0), 0u) << log[2];
    EXPECT_EQ(text(file("log.txt")).find("程序图标读取失败"), std::string::npos);

    // Neon: menu bar, window background, the status bar's accent strip.
    const Screenshot collapsed(file("collapsed.png"));
    ASSERT_EQ(collapsed.width(), 1280);
    ASSERT_EQ(collapsed.height(), 720);
    EXPECT_GT(collapsed.distinctColours(), 20u) << "a blank or single-colour frame";
    EXPECT_EQ(collapsed.at(640, 2), bytes(0.063f, 0.094f, 0.141f));
    EXPECT_EQ(collapsed.at(640, 360), bytes(0.078f, 0.125f, 0.173f));
    const Rgb window = bytes(0.078f, 0.125f, 0.173f);
    EXPECT_GT(collapsed.countNear(over(bytes(0, 0.898f, 1), 0.9f, window)), 1000u);

    // With the log open, the splitter sits between the tab host and the log.
    const Rgb separator = bytes(0.165f, 0.29f, 0.373f);
    EXPECT_LT(collapsed.fullRows(separator), 4);
    const Screenshot expanded(file("expanded.png"));
    EXPECT_GE(expanded.fullRows(separator), 4);
}

TEST_F(Program, AnEpisodeOpenAtExitIsReportedBeforeTheProgramEnds) {
    // The first episode stays open (a minute after its trigger) until shut-down disarms; the report
    // service files it before it stops.
    ASSERT_EQ(
        run("trace " + file("trace.txt") + "\nacquire\narm-trigger " + dir.string() + "\nidle 400\nframes 2\nclose\n"),
        0);
    const std::vector<std::string> trace = lines(file("trace.txt"));
    const auto at = [&](const char* step) { return std::find(trace.begin(), trace.end(), step) - trace.begin(); };
    EXPECT_LT(at("startup:engine"), at("startup:report-service"));
    EXPECT_EQ(at("shutdown:trigger-disarmed") + 1, at("shutdown:report-service"));
    EXPECT_LT(at("shutdown:report-service"), long(trace.size()));
    std::ifstream in(dir / "Reports" / "program" / "report.json");
    const nlohmann::json ledger = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(ledger.is_object()) << "no report was filed";
    ASSERT_EQ(ledger["events"].size(), 1u);
    EXPECT_EQ(ledger["events"][0]["close_reason"], "布防撤除");
    EXPECT_EQ(ledger["events"][0]["images"].size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Reports" / "program" / "assets" / "E0001_g1_overview.png"));
}

TEST_F(Program, LanguageAndThemeChangeAtOnceAndAreRemembered) {
    ASSERT_EQ(run("frames 2\nlanguage 1\ntheme 0\nframes 2\ndump-menu " + file("english.txt") + "\nscreenshot " +
                  file("paper.png") + "\nclose\n"),
              0);
    EXPECT_EQ(lines(file("english.txt")), (std::vector<std::string>{"File", "Config", "Help"}));
    EXPECT_EQ(Screenshot(file("paper.png")).at(640, 2), bytes(0.969f, 0.976f, 0.984f));
    const std::string ini = text(file("imgui.ini"));
    EXPECT_NE(ini.find("[Lang][Korvessan]\nId=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Theme][Korvessan]\nId=0\n"), std::string::npos) << ini;

    // The next start takes both from imgui.ini at its first frame.
    ASSERT_EQ(run("dump-menu " + file("first.txt") + "\nscreenshot " + file("first.png") + "\nabout\nframes 10\n" +
                  "screenshot " + file("about.png") + "\ndump-log " + file("log.txt") + "\nlanguage 0\nframes 1\n" +
                  "dump-menu " + file("chinese.txt") + "\nclose\n"),
              0);
    EXPECT_EQ(lines(file("first.txt")), (std::vector<std::string>{"File", "Config", "Help"}));
    EXPECT_EQ(Screenshot(file("first.png")).at(640, 2), bytes(0.969f, 0.976f, 0.984f));
    EXPECT_EQ(lines(file("chinese.txt")), (std::vector<std::string>{"文件(File)", "配置(Config)", "帮助(Help)"}));
    // Log texts stay as written, in Chinese.
    EXPECT_NE(text(file("log.txt")).find("[INFO] 打开应用：Korvessan"), std::string::npos);
    // The about window is modal: everything behind it dims (fading in over a few frames).
    const Rgb menu = bytes(0.969f, 0.976f, 0.984f), dimmed = Screenshot(file("about.png")).at(640, 2);
    EXPECT_LT(dimmed.r, menu.r - 3);
    EXPECT_LT(dimmed.b, menu.b - 3);
}

TEST_F(Program, IdlesWithoutBurningTheProcessorAndKeepsTheDisplayRateWhileFramesAreAsked) {
    const std::string marks = file("cpu.txt");
    ASSERT_EQ(run("frames 3\nidle 500\ncpu-time " + marks + "\nidle 3000\ncpu-time " + marks +
                  "\nframes 61\ncpu-time " + marks + "\nclose\n"),
              0);
    std::ifstream in(marks);
    double cpu[3] = {}, clock[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(in >> cpu[i] >> clock[i]) << i;

    // Every thread counts, the renderer's included; a spinning loop used several cores.
    EXPECT_GE(clock[1] - clock[0], 3.0);
    EXPECT_LT(cpu[1] - cpu[0], 0.5) << "processor seconds over 3 s of idling";

    // Frames asked for come one display period apart (the virtual display reports no rate:
    // 60 Hz), not as fast as the swap returns, and without the idle waits.
    EXPECT_GE(clock[2] - clock[1], 61 / 60.0 - 0.01);
    EXPECT_LT(clock[2] - clock[1], 61 * 0.25 * 0.6);
}

TEST_F(Program, AccentStripsSpanTheirWindowsAndTheAboutWindowFitsWithItsButtons) {
    ASSERT_EQ(run("frames 3\nscreenshot " + file("main.png") + "\nabout\nframes 15\nscreenshot " + file("about.png") +
                  "\ndump-window " + file("about.txt") + " ###help_about\nkey escape\nframes 3\ndump-window " +
                  file("closed.txt") + " ###help_about\nclose\n"),
              0);

    // The status bar's strip: two full rows across the whole width.
    const Screenshot main(file("main.png"));
    const std::vector<int> status = accentRows(main, 0, main.width() - 1, main.height() / 2);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1], status[0] + 1);

    // The about window at 1280 x 720: all of it on screen, nothing hidden below its buttons, and
    // its strip two rows high over the title bar, exactly as wide as the window.
    const WindowRect about = windowRect(file("about.txt"));
    ASSERT_TRUE(about.shown);
    EXPECT_EQ(about.hidden, 0) << "pixels of content below the fold";
    EXPECT_GE(about.y, 0);
    EXPECT_LE(about.y + about.h, 720);
    const Screenshot shot(file("about.png"));
    const std::vector<int> strip = accentRows(shot, about.x, about.x + about.w - 1, about.y);
    ASSERT_GE(strip.size(), 2u);
    EXPECT_EQ(strip[0], about.y);
    EXPECT_EQ(strip[1], about.y + 1);
    EXPECT_TRUE(strip.size() == 2 || strip[2] != about.y + 2);
    EXPECT_FALSE(accentLike(shot.at(about.x - 1, about.y)));
    EXPECT_FALSE(accentLike(shot.at(about.x + about.w, about.y)));

    // Esc closes it.
    EXPECT_FALSE(windowRect(file("closed.txt")).shown);

    // This build has no update site: hovering the disabled update buttons explains why. Walk the
    // pointer up the window's lower part at the buttons' left edge.
    std::string script = "frames 3\nabout\nframes 15\n";
    const int x = about.x + 20;
    std::vector<int> ys;
    for (int y = about.y + about.h - 8; y > about.y + about.h - 100; y -= 5) {
        ys.push_back(y);
        script += "mouse " + std::to_string(x) + " " + std::to_string(y) + "\nframes 2\ndump-window " +
                  file("tip" + std::to_string(y) + ".txt") + " ##Tooltip_00\n";
    }
    ASSERT_EQ(run(script + "dump-log " + file("log.txt") + "\nclose\n"), 0);
    int tips = 0;
    for (int y : ys) tips += windowRect(file("tip" + std::to_string(y) + ".txt")).shown;
    EXPECT_GT(tips, 0);
    EXPECT_LT(tips, static_cast<int>(ys.size())) << "the copy and OK buttons have no tooltip";
    EXPECT_EQ(text(file("log.txt")).find("更新"), std::string::npos);
}

}  // namespace
