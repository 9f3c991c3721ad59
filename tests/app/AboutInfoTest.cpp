/*
 * Checks the texts and sizes behind the About window: the identity line, the component list with
 * versions and licences, the plain-text form and the layout numbers. Expected values are mostly
 * built from the same sources the program links against, so they follow a library upgrade. One
 * test runs the licence copying script for real, and the plain-text test switches the global
 * language and puts it back.
 */
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <zstd.h>

#include <algorithm>
#include <map>

#include "app/AboutInfo.h"
#include "app/BuildInfo.h"
#include "app/services/LangCatalog.h"
#include "platform/Spawn.h"
#include "tests/support/TempDir.h"

namespace {

TEST(AboutInfo, IdentityLineNamesThisBuild) {
    const std::string expected = std::string("Korvessan ") + korvessan::build::kVersion + " (" +
                                 korvessan::build::kBranch + " " + korvessan::build::kBuildType + ")";
    EXPECT_EQ(aboutIdentityLine(), expected);
    EXPECT_EQ(aboutIdentityLine(), "Korvessan " + aboutVersionLine());
}

TEST(AboutInfo, ComponentsShowTheLinkedVersions) {
    const auto components = aboutComponents();
    ASSERT_GE(components.size(), 2u);
    EXPECT_EQ(components[0].name, "Dear ImGui");
    EXPECT_EQ(components[0].version, IMGUI_VERSION);
    int major = 0, minor = 0, rev = 0;
    // glfwGetVersion may be called before glfwInit and reports the library in use at run time, so
    // this test needs no window or display.
    glfwGetVersion(&major, &minor, &rev);
    EXPECT_EQ(components[1].version, std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(rev));
    EXPECT_EQ(components[2].name, "Zstandard");
    EXPECT_EQ(components[2].version, ZSTD_versionString());
    for (const AboutComponent& c : components) {
        EXPECT_FALSE(c.license.empty()) << c.name;
        EXPECT_FALSE(c.notice.empty()) << c.name;
    }
}

// scripts/run fills the run folder's licenses/ with one Debian licence text per listed library.
TEST(AboutInfo, EveryListedLibraryHasItsLicenceInTheRunFolder) {
    // Maps the name shown in the window to the package whose licence text is copied. The two stb
    // headers come from one package and therefore share one file.
    const std::map<std::string, std::string> packageOf = {
        {"Dear ImGui", "libimgui-dev"},          {"GLFW", "libglfw3"},        {"Zstandard", "libzstd1"},
        {"kissfft", "libkissfft-dev"},           {"libcurl", "libcurl4"},     {"Fontconfig", "libfontconfig1"},
        {"nlohmann/json", "nlohmann-json3-dev"}, {"stb_image", "libstb-dev"}, {"stb_image_write", "libstb-dev"},
    };
    kvtest::TempDir dir("kv-licenses");
    const std::string licenses = dir.path() + "/licenses";
    platform::RunResult run;
    std::string error;
    ASSERT_TRUE(platform::runProgram({std::string(KV_SOURCE_DIR) + "/scripts/copy-licenses", licenses}, {}, run, error))
        << error;
    ASSERT_EQ(run.exitCode, 0);
    const auto components = aboutComponents();
    // kissfft is listed without a version, so the empty string is the expected value here and the
    // plain text must leave out the gap for it.
    EXPECT_TRUE(std::any_of(components.begin(), components.end(), [](const AboutComponent& c) {
        return c.name == "kissfft" && c.version.empty() && c.license == "BSD-3-Clause";
    }));
    for (const AboutComponent& c : components) {
        const auto package = packageOf.find(c.name);
        // A component added to the list without an entry in packageOf stops here, before the end
        // iterator would be dereferenced.
        ASSERT_NE(package, packageOf.end()) << c.name << " has no licence text";
        const std::string text = kvtest::fileText(licenses + "/" + package->second + ".txt");
        EXPECT_NE(text.find("Copyright"), std::string::npos) << c.name;
    }
}

TEST(AboutInfo, PlainTextLayout) {
    const std::string text = aboutPlainText();
    const auto components = aboutComponents();
    // The headings are the Chinese ones, so the test relies on Chinese being the current language
    // when it starts.
    std::string expected = aboutIdentityLine() + "\n\n第三方开源库\n";
    for (const AboutComponent& c : components)
        expected +=
            c.name + (c.version.empty() ? "" : " " + c.version) + " \u2014 " + c.license + " \u2014 " + c.notice + "\n";
    expected += "\n第三方组件\nFTDI LibFT4222 / D2XX \u2014 Proprietary license \u2014 ";
    // Compares a prefix, because the notice after the last dash is not spelled out here.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);

    gui::setLang(gui::Lang::English);
    const std::string english = aboutPlainText();
    // Chinese is restored before the checks, so a failing one cannot leave English behind for
    // later tests in the process.
    gui::setLang(gui::Lang::Chinese);
    EXPECT_NE(english.find("\n\nOpen-source libraries\n"), std::string::npos);
    EXPECT_NE(english.find("\n\nThird-party components\n"), std::string::npos);
}

// The width follows the display between two limits: 800 gives 656, which is 82 percent, while 600
// and 2000 give the limits 560 and 780.
TEST(AboutInfo, WindowWidth) {
    EXPECT_FLOAT_EQ(aboutWindowWidth(600), 560);
    EXPECT_FLOAT_EQ(aboutWindowWidth(800), 656);
    EXPECT_FLOAT_EQ(aboutWindowWidth(2000), 780);
}

// The cases together amount to min(rows, max(spaceLeft, minimum)). For 700, 20 and 60 the inner
// maximum is 60 and the result 60; with 40 rows' height the result is 40.
TEST(AboutInfo, ListHeightLeavesRoomForWhatFollows) {
    EXPECT_FLOAT_EQ(aboutWindowMaxHeight(700), 630);
    const struct {
        float rows, spaceLeft, minimum, expected;
    } cases[] = {
        {300, 500, 60, 300},  // the rows fit: no empty space below them
        {700, 400, 60, 400},  // too many rows: the list scrolls, the buttons stay in view
        {700, 20, 60, 60},    // a tiny window keeps a few rows
        {40, 20, 60, 40},     // but never more than the rows need
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(aboutListHeight(c.rows, c.spaceLeft, c.minimum), c.expected) << c.rows << " " << c.spaceLeft;
}

}  // namespace
