// The source-configuration tab in the real program: a derived signal applied, trigger recording armed
// on a rising edge until an episode is written and disarmed, armed with the default settings, the report
// folder of a hostile name, and both cards expanded and folded in both languages.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Theme.h"
#include "tests/app/main/ProgramFixture.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using namespace programtest;

// Takes the first line that begins with kind and a space and returns what follows the space, so
// "derived 1" gives "1". A line with nothing after the space gives "", which stays distinct from
// the "(none)" of a dump without that kind; the arm-message checks depend on the difference.
std::string entry(const std::string& path, const std::string& kind) {
    for (const std::string& line : lines(path))
        if (line.rfind(kind + " ", 0) == 0) return line.substr(kind.size() + 1);
    return "(none)";
}

// The script runs to its end before anything is checked, so each dump and screenshot keeps one
// moment: before arming, armed, after the source has run, and disarmed. trig_arm appears twice
// because the same button arms and disarms.
TEST_F(Program, ADerivedSignalAppliesAndATriggerOnARisingEdgeWritesAnEpisode) {
    const std::string episodes = file("episodes");
    fs::create_directories(episodes);
    const std::string script =
        "tab source\nhw-set warmup-frames 0\nhw-set comm-rate 10000\nhw-apply\nframes 5\nsrc-press "
        "src_add_der\nsrc-press src_apply\n"
        "frames 5\nsrc-press trig_add\nsrc-set trigger-dir " +
        episodes + "\nsrc-set prefix ep\nframes 3\nscreenshot " + file("idle.png") +
        "\nsrc-press trig_arm\nframes 5\ndump-src " + file("armed.txt") + "\nscreenshot " + file("armed.png") +
        "\nsrc-run start\nidle 3000\nsrc-run stop\nframes 5\ndump-src " + file("recorded.txt") +
        "\nsrc-press trig_arm\nframes 5\ndump-src " + file("disarmed.txt") + "\ndump-log " + file("log.txt") +
        "\nclose\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_EQ(entry(file("armed.txt"), "derived"), "1");
    EXPECT_EQ(entry(file("armed.txt"), "applied"), "1");
    EXPECT_EQ(entry(file("armed.txt"), "chip"), "等待触发中");
    EXPECT_EQ(entry(file("armed.txt"), "arm-message"), "");
    EXPECT_NE(entry(file("recorded.txt"), "episodes"), "0");
    const std::string last = entry(file("recorded.txt"), "last-dir");
    EXPECT_EQ(fs::path(last).parent_path(), fs::path(episodes));
    // The prefix set in the script has to start the folder's name. rfind with position 0 can match
    // only at index 0, so this is a starts-with test.
    EXPECT_EQ(fs::path(last).filename().string().rfind("ep_", 0), 0u) << last;
    EXPECT_TRUE(fs::is_directory(last));
    EXPECT_EQ(entry(file("disarmed.txt"), "chip"), "未启用");
    // Only the opening part of each message is searched for, which leaves the figures and wording
    // after it free.
    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("触发记录已启用：1 个源，全部与"), std::string::npos) << log;
    EXPECT_NE(log.find("触发记录已停用：共 "), std::string::npos) << log;

    // The waiting chip's dot and text in the information colour.
    const ImVec4 info = gui::kNeon.roles[int(gui::Role::Info)];
    const Rgb infoBytes = bytes(info.x, info.y, info.z);
    // idle.png shows the same tab before arming, so its count covers whatever else already has
    // this colour; arming has to add more than 20 such pixels.
    EXPECT_GT(Screenshot(file("armed.png")).countNear(infoBytes),
              Screenshot(file("idle.png")).countNear(infoBytes) + 20);
}

// The script sets no trigger-dir and the test creates no folder beforehand, so arming has to work
// from the relative default and make the directory itself.
TEST_F(Program, ArmingWithTheDefaultSettingsMakesItsFolderAndWaits) {
    const std::string script =
        "tab source\nhw-apply\nframes 3\nsrc-press trig_add\nsrc-press trig_arm\nframes 5\n"
        "dump-src " +
        file("armed.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);
    EXPECT_EQ(entry(file("armed.txt"), "trigger-dir"), "./TriggerFile");
    EXPECT_EQ(entry(file("armed.txt"), "arm-message"), "");
    EXPECT_EQ(entry(file("armed.txt"), "chip"), "等待触发中");
    EXPECT_TRUE(fs::is_directory(dir / "TriggerFile")) << "made when armed, in the working folder";
}

TEST_F(Program, TheReportFolderOfAHostileNameStaysInsideReports) {
    kvtest::FakeProgramDir fakes;
    const std::string opened = file("opened.txt");
    fakes.add("xdg-open", "printf '%s\\n' \"$1\" >> " + opened);
    const std::string base = file("trig");
    fs::create_directories(base);
    const std::string script = "tab source\nframes 3\nsrc-set trigger-dir " + base +
                               "\nsrc-set report-name ../x\nsrc-press trig_open_reports\nframes 5\n"
                               "src-set report-name ...\nsrc-press trig_open_reports\nframes 3\ndump-log " +
                               file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);
    // The whole content is compared: "../x" has become the single name ".._x", and there is one
    // line although the button was pressed twice, because the name "..." was refused and opened
    // nothing.
    EXPECT_EQ(kvtest::FakeProgramDir::waitForFile(opened), base + "/Reports/.._x\n");
    EXPECT_FALSE(fs::exists(dir / "x")) << "nothing outside the trigger directory";
    // Joined as typed, base/Reports/../x would resolve to this path.
    EXPECT_FALSE(fs::exists(base + "/x"));
    EXPECT_TRUE(fs::is_directory(base + "/Reports/.._x"));
    EXPECT_NE(text(file("log.txt")).find("打开报告目录失败：报告名字非法"), std::string::npos);
}

TEST_F(Program, TheTriggerDirectoryIsChosenWithTheDesktopsFolderDialog) {
    const std::string chosen = file("chosen");
    fs::create_directories(chosen);
    kvtest::FakeProgramDir fakes;
    // printf repeats its format for each argument, so zenity-args holds one argument per line and
    // the checks below can match whole arguments. The second printf puts the chosen path on
    // standard output, where zenity reports a selection.
    fakes.add("zenity", "printf '%s\\n' \"$@\" >> '" + file("zenity-args") + "'\nprintf '%s\\n' '" + chosen + "'");
    const std::string script = "tab source\nframes 3\nsrc-press trig_dir\nframes 5\ndump-src " + file("dir.txt") +
                               "\ndump-log " + file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);
    const std::vector<std::string> args = lines(file("zenity-args"));
    EXPECT_NE(std::find(args.begin(), args.end(), "--directory"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--title=选择触发录波保存目录"), args.end());
    EXPECT_EQ(entry(file("dir.txt"), "trigger-dir"), chosen);
    EXPECT_NE(text(file("log.txt")).find("触发录波目录：" + chosen), std::string::npos);
}

TEST_F(Program, BothCardsExpandedAndFoldedInBothLanguages) {
    // The same two presses fold the cards and, after the language change, open them again, so the
    // order of the steps decides which state each screenshot shows.
    const std::string script =
        "tab source\nhw-apply\nframes 3\nsrc-press src_add_der\nsrc-press src_add_pa\n"
        "frames 5\nscreenshot " +
        file("zh-open.png") + "\ndump-src " + file("zh-open.txt") +
        "\nsrc-press src_derived_card\nsrc-press src_trigger_card\nframes 5\nscreenshot " + file("zh-folded.png") +
        "\nlanguage 1\nframes 5\nscreenshot " + file("en-folded.png") +
        "\nsrc-press src_derived_card\nsrc-press src_trigger_card\nframes 5\nscreenshot " + file("en-open.png") +
        "\ndump-src " + file("en-open.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);
    const Screenshot open(file("zh-open.png")), folded(file("zh-folded.png"));
    const Screenshot enOpen(file("en-open.png")), enFolded(file("en-folded.png"));
    EXPECT_GT(open.distinctColours(), folded.distinctColours()) << "folded cards show their headers only";
    EXPECT_GT(enOpen.distinctColours(), enFolded.distinctColours());
    // With a power group in the derived card and the trigger card open, the bottom bar's buttons show.
    for (const char* dump : {"zh-open.txt", "en-open.txt"}) {
        bool apply = false;
        // The space after src_apply keeps a longer identifier with the same beginning from
        // counting.
        for (const std::string& line : lines(file(dump))) apply = apply || line.rfind("shown src_apply ", 0) == 0;
        EXPECT_TRUE(apply) << dump << ": 应用配置 is cut off";
    }
}

}  // namespace
