// The file dialog drawn in the window, which the program uses when no desktop dialog program is installed,
// clicked as a user would: a click selects, a double-click or Enter opens (a folder is entered once, a
// file chosen), and a folder dialog makes a new folder.
#include <gtest/gtest.h>

#include "tests/app/main/ProgramFixture.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using namespace programtest;

std::string click(const std::string& text) { return "point-text " + text + "\nxdo click 1\nframes 4\n"; }

// The rows the dialog drew in the last dump, without the window names.
std::vector<std::string> dialogRows(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : lines(path))
        if (line.find("###path_dialog") != std::string::npos) out.push_back(line.substr(line.find('\t') + 1));
    return out;
}

bool holds(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

class BuiltInDialog : public Program {
protected:
    BuiltInDialog() { programs.link("xdotool"); }
    // Two clicks of xdotool can be further apart than a double-click on a loaded machine.
    const std::string start = "double-click-time 1.0\n";
    kvtest::FakeProgramDir programs{true};  // no zenity, no kdialog
};

TEST_F(BuiltInDialog, AFolderIsSelectedOnAClickEnteredOnADoubleClickAndMadeNew) {
    // Were a click to enter a folder, the second click would land on b2 inside it.
    fs::create_directories(dir / "a" / "b1");
    fs::create_directories(dir / "a" / "b2");
    const std::string runDir = fs::canonical(dir).string();
    const std::string script = start + "tab source\nframes 3\nsrc-press trig_dir\nframes 4\n" + click("a/") +
                               "dump-texts " + file("clicked.txt") + "\nscreenshot " + file("clicked.png") +
                               "\nxdo click 1\nframes 4\ndump-texts " + file("entered.txt") + "\nscreenshot " +
                               file("entered.png") + "\n" + click("文件夹名") + "xdo type new\nframes 3\n" +
                               click("新建文件夹") + "dump-texts " + file("made.txt") + "\nscreenshot " +
                               file("made.png") + "\n" + click("确定") + "dump-src " + file("src.txt") + "\ndump-log " +
                               file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    const std::vector<std::string> clicked = dialogRows(file("clicked.txt"));
    EXPECT_TRUE(holds(clicked, "目录：" + runDir)) << "a click does not enter";
    EXPECT_TRUE(holds(clicked, "a")) << "the selected folder's name is in the field";
    const std::vector<std::string> entered = dialogRows(file("entered.txt"));
    EXPECT_TRUE(holds(entered, "目录：" + runDir + "/a")) << "a double-click enters once";
    EXPECT_TRUE(holds(entered, "b2/"));
    EXPECT_TRUE(holds(dialogRows(file("made.txt")), "目录：" + runDir + "/a/new"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "new"));
    EXPECT_TRUE(holds(lines(file("src.txt")), "trigger-dir " + runDir + "/a/new"));
    EXPECT_NE(text(file("log.txt")).find("触发录波目录：" + runDir + "/a/new"), std::string::npos);
}

TEST_F(BuiltInDialog, AFileIsChosenOnADoubleClickOrEnterNotOnAClick) {
    // Were a click to enter "sub", the second click would open a.json inside it.
    fs::create_directories(dir / "ConfigFileFolder" / "sub");
    std::ofstream(dir / "ConfigFileFolder" / "sub" / "a.json") << "{}";
    std::ofstream(dir / "ConfigFileFolder" / "sub" / "zz.json") << "{}";
    const std::string folder = fs::canonical(dir / "ConfigFileFolder").string();
    const std::string script = start + "frames 3\n" + click("配置(Config)") + click("加载配置文件") + click("sub/") +
                               "xdo click 1\nframes 4\n" + click("zz.json") + "dump-texts " + file("selected.txt") +
                               "\nscreenshot " + file("selected.png") +
                               "\nxdo keydown Return\nframes 2\nxdo keyup Return\nframes 4\ndump-texts " +
                               file("chosen.txt") + "\ndump-log " + file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    const std::vector<std::string> selected = dialogRows(file("selected.txt"));
    EXPECT_TRUE(holds(selected, "目录：" + folder + "/sub"));
    EXPECT_TRUE(holds(selected, "zz.json")) << "the clicked file's name is in the field, the dialog still open";
    EXPECT_TRUE(dialogRows(file("chosen.txt")).empty()) << "Enter chose it";
    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("配置加载失败：" + folder + "/sub/zz.json"), std::string::npos) << log;
    EXPECT_EQ(log.find("sub/a.json"), std::string::npos) << log;
}

TEST_F(BuiltInDialog, ASnapshotsSaveDialogStartsInTheNearestFolderAndKeepsTheNameWhileFoldersAreEntered) {
    fs::create_directories(dir / "sub");
    const std::string runDir = fs::canonical(dir).string();
    const std::string script = start +
                               "tab display\npage-seeded\ncanvas-add\npanel-add 1 plot\nacquire apply\nbind 1 1 "
                               "A0\nacquire\nframes 30\nidle 4100\nframes 3\npoint panel 1 1 snapshot\nxdo click "
                               "1\nframes 6\ndump-texts " +
                               file("opened.txt") + "\n" + click("sub/") + "xdo click 1\nframes 4\ndump-texts " +
                               file("entered.txt") + "\nscreenshot " + file("entered.png") + "\n" + click("确定") +
                               "dump-log " + file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    // "exports" is made only when the picture is saved there: the dialog starts in the run folder.
    const std::vector<std::string> opened = dialogRows(file("opened.txt"));
    EXPECT_TRUE(holds(opened, "目录：" + runDir)) << text(file("opened.txt"));
    const auto named = std::find_if(opened.begin(), opened.end(),
                                    [](const std::string& row) { return row.rfind("canvas_1_wave_1_", 0) == 0; });
    ASSERT_NE(named, opened.end()) << "the proposed name is in the field";
    const std::string name = *named;
    const std::vector<std::string> entered = dialogRows(file("entered.txt"));
    EXPECT_TRUE(holds(entered, "目录：" + runDir + "/sub"));
    EXPECT_TRUE(holds(entered, name)) << "the name stays while a folder is entered";
    for (const std::string& row : entered) EXPECT_EQ(row.find("No such file"), std::string::npos) << row;
    EXPECT_TRUE(fs::is_regular_file(dir / "sub" / name));
    EXPECT_FALSE(fs::exists(dir / "exports"));
    EXPECT_NE(text(file("log.txt")).find("存了一张图：" + runDir + "/sub/" + name), std::string::npos)
        << text(file("log.txt"));
}

}  // namespace
