/*
 * Checks how names match a filter pattern, how a typed path resolves against the current folder,
 * and how the desktop dialog is started. For the last, a script stands in for zenity and logs its
 * language and arguments, and the log of a Chinese and an English run is compared with the
 * expected text.
 */
#include <gtest/gtest.h>

#include "app/FileDialogs.h"
#include "app/services/LangCatalog.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

TEST(FileDialogs, PatternsMatchExtensionsWithoutCase) {
    // The text after the star has to end the name, so a.json.bak fails, and so does json, which
    // lacks the dot. A pattern without a star has to equal the whole name.
    const struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"DefaultCfg.json", "*.json", true}, {"SHARD.DAT", "*.dat", true}, {"a.json.bak", "*.json", false},
        {"json", "*.json", false},           {"anything", "*", true},      {"exact.txt", "exact.txt", true},
        {"other.txt", "exact.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::matchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(FileDialogs, TypedPaths) {
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg", "a.json"), "/home/u/cfg/a.json");
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg", "../b.json"), "/home/u/b.json");
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg", "/tmp/c.json"), "/tmp/c.json");
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg/", "sub/d.json"), "/home/u/cfg/sub/d.json");
}

// The desktop's dialog program starts in the nearest folder there is, with the proposed name, in the
// interface's language.
TEST(FileDialogs, TheDesktopDialogStartsWhereItCanWithTheNameInTheInterfacesLanguage) {
    kvtest::FakeProgramDir fakes;
    const std::string seen = fakes.dir() + "/seen";
    // The script appends, so both runs collect in one file: LANGUAGE first, then each argument on
    // its own line. Its standard output is the chosen path.
    fakes.add("zenity", "printf '%s\\n' \"$LANGUAGE\" \"$@\" >> '" + seen + "'\nprintf '%s\\n' /chosen.png");
    platform::DialogRequest request;
    request.save = true;
    request.title = "另存波形快照";
    request.startDir = fakes.dir() + "/exports";  // made only when the picture is saved
    request.defaultName = "canvas_1_wave_2_0-1000ms.png";
    const auto dialogs = gui::makeDesktopFileDialogs();
    std::vector<std::string> chosen;
    for (const gui::Lang lang : {gui::Lang::Chinese, gui::Lang::English}) {
        gui::setLang(lang);
        dialogs->open(request);
        ASSERT_TRUE(dialogs->poll(chosen));
        EXPECT_EQ(chosen, std::vector<std::string>{"/chosen.png"});
    }
    // The language is global, so it is put back for tests that run later.
    gui::setLang(gui::Lang::Chinese);
    const std::string expected = "zh_CN:zh\n--file-selection\n--title=另存波形快照\n--filename=" + fakes.dir() +
                                 "/canvas_1_wave_2_0-1000ms.png\n--save\n--confirm-overwrite\n";
    std::string english = expected;
    // The first 8 characters are zh_CN:zh; the rest is the same in both runs.
    english.replace(0, 8, "en");
    EXPECT_EQ(kvtest::FakeProgramDir::waitForFile(seen), expected + english);
}

}  // namespace
