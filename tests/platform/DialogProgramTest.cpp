/*
 * Checks how a dialog request becomes a command line and an environment for zenity or kdialog, and
 * how the program's output and exit status become a chosen path. The argument and environment
 * steps are compared with whole expected vectors, without starting anything. The tests that run a
 * program first put a fake script at the front of PATH, so no real dialog opens. Requests start
 * from loadRequest and change single fields, while lookUp plays the part of getenv by reading the
 * case that g_environment points to.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/DialogProgram.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using kvtest::FakeProgramDir;

// startDir has no trailing slash, so the one in the expected vectors is added by dialogArguments.
// Two filters show how they are joined: zenity takes one argument for each, kdialog a single
// argument with one line for each.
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
    // An unknown program gives an empty vector; there is no fallback to either known syntax.
    EXPECT_TRUE(platform::dialogArguments("other", loadRequest()).empty());

    // A proposed name goes into a save dialog's start path only; a folder dialog takes no filters.
    save.defaultName = "canvas_1_wave_2_0-1000ms.png";
    platform::DialogRequest folder = loadRequest();
    folder.folder = true;
    folder.defaultName = "ignored";
    // Only the start path is compared, at index 3 for zenity and index 4 for kdialog: folder,
    // slash, proposed name.
    EXPECT_EQ(platform::dialogArguments("zenity", save)[3], "--filename=/home/user/cfg/canvas_1_wave_2_0-1000ms.png");
    EXPECT_EQ(platform::dialogArguments("kdialog", save)[4], "/home/user/cfg/canvas_1_wave_2_0-1000ms.png");
    EXPECT_EQ(platform::dialogArguments("zenity", folder),
              (V{"zenity", "--file-selection", "--title=加载配置", "--filename=/home/user/cfg/", "--directory"}));
    EXPECT_EQ(platform::dialogArguments("kdialog", folder),
              (V{"kdialog", "--title", "加载配置", "--getexistingdirectory", "/home/user/cfg/"}));
}

struct Environment {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
};
// lookUp receives nothing but a name, so the current case reaches it through this pointer. It must
// be set before lookUp is asked for a locale name, which dereferences it.
const Environment* g_environment = nullptr;

const char* lookUp(const char* name) {
    const std::string n = name;
    return n == "LC_ALL"        ? g_environment->lcAll
           : n == "LC_MESSAGES" ? g_environment->lcMessages
           : n == "LANG"        ? g_environment->lang
                                : nullptr;
}

TEST(DialogProgram, TheProgramRunsInTheInterfacesLanguage) {
    using V = std::vector<std::string>;
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG decides. With LC_ALL=C and
    // LC_MESSAGES=en_US.UTF-8 the first one wins, so the replacement has to go into LC_ALL, which
    // would override an LC_MESSAGES entry. With LC_ALL=fr_FR.UTF-8 the C in LC_MESSAGES does not
    // count, and LANGUAGE alone is enough.
    const struct {
        Environment environment;
        V expected;
    } cases[] = {
        {{nullptr, nullptr, "en_US.UTF-8"}, {"LANGUAGE=zh_CN:zh"}},
        {{nullptr, "de_DE.UTF-8", "C"}, {"LANGUAGE=zh_CN:zh"}},
        // Under the "C" locale gettext ignores LANGUAGE: a UTF-8 one takes its place for messages.
        {{nullptr, nullptr, nullptr}, {"LANGUAGE=zh_CN:zh", "LC_MESSAGES=C.UTF-8"}},
        {{"", "", ""}, {"LANGUAGE=zh_CN:zh", "LC_MESSAGES=C.UTF-8"}},
        {{nullptr, nullptr, "POSIX"}, {"LANGUAGE=zh_CN:zh", "LC_MESSAGES=C.UTF-8"}},
        {{nullptr, "C", "en_US.UTF-8"}, {"LANGUAGE=zh_CN:zh", "LC_MESSAGES=C.UTF-8"}},
        {{"C", "en_US.UTF-8", "en_US.UTF-8"}, {"LANGUAGE=zh_CN:zh", "LC_ALL=C.UTF-8"}},
        {{"fr_FR.UTF-8", "C", nullptr}, {"LANGUAGE=zh_CN:zh"}},
    };
    for (const auto& c : cases) {
        g_environment = &c.environment;
        EXPECT_EQ(platform::dialogEnvironment("zh_CN:zh", lookUp), c.expected)
            << (c.environment.lang ? c.environment.lang : "-");
    }
    EXPECT_TRUE(platform::dialogEnvironment("", lookUp).empty()) << "no language: the caller's environment";

    // The program sees them.
    FakeProgramDir fakes;
    const std::string seen = fakes.dir() + "/seen";
    // The value goes to a file because standard output is where runDialogProgram looks for the
    // chosen path.
    fakes.add("zenity", "printf '%s' \"$LANGUAGE\" > '" + seen + "'");
    platform::DialogRequest request = loadRequest();
    request.language = "en";
    std::vector<std::string> chosen;
    std::string error;
    ASSERT_TRUE(platform::runDialogProgram("zenity", request, chosen, error)) << error;
    EXPECT_EQ(FakeProgramDir::waitForFile(seen), "en");
}

TEST(DialogProgram, TheNearestExistingFolderStandsInForOneNotYetMade) {
    FakeProgramDir fakes;  // a temporary folder of its own
    const std::string base = fakes.dir();
    std::filesystem::create_directories(base + "/a/b");
    std::ofstream(base + "/a/file") << "x";
    EXPECT_EQ(platform::nearestExistingFolder(base + "/a/b"), base + "/a/b");
    // Two missing levels are dropped, exports/deeper and then exports, before a folder is found.
    EXPECT_EQ(platform::nearestExistingFolder(base + "/a/b/exports/deeper"), base + "/a/b");
    EXPECT_EQ(platform::nearestExistingFolder(base + "/a/file"), base + "/a") << "a file is no folder";
    EXPECT_EQ(platform::nearestExistingFolder("/kv-no-such-folder/exports"), "/");
    // An empty path stays empty and does not become the root or the working folder.
    EXPECT_EQ(platform::nearestExistingFolder(""), "");
}

TEST(DialogProgram, ChosenPathOrCancel) {
    FakeProgramDir fakes;
    fakes.add("zenity", "echo '/data/a b.json'");
    fakes.add("kdialog", "exit 1");
    // Both programs can be found here, and zenity is preferred.
    EXPECT_EQ(platform::nativeDialogProgram(), "zenity");
    std::vector<std::string> chosen;
    std::string error;
    ASSERT_TRUE(platform::runDialogProgram("zenity", loadRequest(), chosen, error)) << error;
    EXPECT_EQ(chosen, std::vector<std::string>{"/data/a b.json"});
    // chosen still holds the path from the first run, so this also shows that a cancel empties it.
    // Exit status 1 counts as a cancel, not as an error.
    ASSERT_TRUE(platform::runDialogProgram("kdialog", loadRequest(), chosen, error)) << error;
    EXPECT_TRUE(chosen.empty());
}

}  // namespace
