#include <gtest/gtest.h>

#include "platform/DialogProgram.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using kvtest::FakeProgramDir;

platform::DialogRequest loadRequest() {
    platform::DialogRequest r;
    r.title = "加载配置";
    r.startDir = "/home/user/cfg";
    r.filters = {{"JSON 配置文件", "*.json"}, {"录波分片", "*.dat"}};
    return r;
}

TEST(DialogProgram, ArgumentVectors) {
    platform::DialogRequest save = loadRequest();
    save.save = true;
    save.filters.resize(1);
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::dialogArguments("zenity", loadRequest()),
              (V{"zenity", "--file-selection", "--title=加载配置", "--filename=/home/user/cfg/",
                 "--file-filter=JSON 配置文件 | *.json", "--file-filter=录波分片 | *.dat"}));
    EXPECT_EQ(platform::dialogArguments("zenity", save),
              (V{"zenity", "--file-selection", "--title=加载配置", "--filename=/home/user/cfg/", "--save",
                 "--confirm-overwrite", "--file-filter=JSON 配置文件 | *.json"}));
    EXPECT_EQ(platform::dialogArguments("kdialog", loadRequest()),
              (V{"kdialog", "--title", "加载配置", "--getopenfilename", "/home/user/cfg/",
                 "JSON 配置文件 (*.json)\n录波分片 (*.dat)"}));
    EXPECT_EQ(platform::dialogArguments("kdialog", save),
              (V{"kdialog", "--title", "加载配置", "--getsavefilename", "/home/user/cfg/", "JSON 配置文件 (*.json)"}));
    EXPECT_TRUE(platform::dialogArguments("other", loadRequest()).empty());

    // A proposed name goes into a save dialog's start path only; a folder dialog takes no filters.
    save.defaultName = "canvas_1_wave_2_0-1000ms.png";
    platform::DialogRequest folder = loadRequest();
    folder.folder = true;
    folder.defaultName = "ignored";
    EXPECT_EQ(platform::dialogArguments("zenity", save)[3], "--filename=/home/user/cfg/canvas_1_wave_2_0-1000ms.png");
    EXPECT_EQ(platform::dialogArguments("kdialog", save)[4], "/home/user/cfg/canvas_1_wave_2_0-1000ms.png");
    EXPECT_EQ(platform::dialogArguments("zenity", folder),
              (V{"zenity", "--file-selection", "--title=加载配置", "--filename=/home/user/cfg/", "--directory"}));
    EXPECT_EQ(platform::dialogArguments("kdialog", folder),
              (V{"kdialog", "--title", "加载配置", "--getexistingdirectory", "/home/user/cfg/"}));
}

TEST(DialogProgram, ChosenPathOrCancel) {
    FakeProgramDir fakes;
    fakes.add("zenity", "echo '/data/a b.json'");
    fakes.add("kdialog", "exit 1");
    EXPECT_EQ(platform::nativeDialogProgram(), "zenity");
    std::vector<std::string> chosen;
    std::string error;
    ASSERT_TRUE(platform::runDialogProgram("zenity", loadRequest(), chosen, error)) << error;
    EXPECT_EQ(chosen, std::vector<std::string>{"/data/a b.json"});
    ASSERT_TRUE(platform::runDialogProgram("kdialog", loadRequest(), chosen, error)) << error;
    EXPECT_TRUE(chosen.empty());
}

}  // namespace
