/*
 * Feeds ini text to Dear ImGui and checks that the handler from installLangIniHandler sets the
 * interface language from it, and that a switched language is marked for saving and written out.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "app/LangPref.h"
#include "tests/support/HeadlessImGui.h"

namespace {

class LangPref : public ::testing::Test {
protected:
    // The imgui member is constructed before this body runs, so the handler has a context to
    // register in.
    LangPref() {
        gui::setLang(gui::Lang::Chinese);
        gui::installLangIniHandler();
    }
    ~LangPref() override { gui::setLang(gui::Lang::Chinese); }

    static void readIni(const std::string& text) { ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size()); }
    static std::string writtenIni() { return ImGui::SaveIniSettingsToMemory(); }

    kvtest::HeadlessImGui imgui;
};

TEST_F(LangPref, StoredLanguageIsRead) {
    readIni("[Lang][Korvessan]\nId=1\n\n");
    EXPECT_EQ(gui::currentLang(), gui::Lang::English);
    readIni("[Lang][AnyName]\nId=0\n");
    EXPECT_EQ(gui::currentLang(), gui::Lang::Chinese);
}

TEST_F(LangPref, BadValuesAreIgnored) {
    // Chinese is set before each read, so taking the 1 from the wrong section or the wrong key
    // would show as English.
    for (const char* ini : {"[Lang][Korvessan]\nId=2\n", "[Lang][Korvessan]\nId=\n", "[Lang][Korvessan]\nId=-1\n",
                            "[Lang][Korvessan]\nLang=1\n", "[Theme][Korvessan]\nId=1\n"}) {
        readIni(ini);
        EXPECT_EQ(gui::currentLang(), gui::Lang::Chinese) << ini;
    }
}

TEST_F(LangPref, SwitchingMarksTheChoiceForSaving) {
    // Zeroed so that a positive timer afterwards comes from the switch.
    ImGui::GetCurrentContext()->SettingsDirtyTimer = 0;
    gui::switchLanguage(gui::Lang::English);
    EXPECT_GT(ImGui::GetCurrentContext()->SettingsDirtyTimer, 0.0f);
    EXPECT_NE(writtenIni().find("[Lang][Korvessan]\nId=1\n\n"), std::string::npos) << writtenIni();
}

TEST_F(LangPref, InstallingTwiceRegistersOneEntry) {
    // The fixture's constructor has already installed it once.
    gui::installLangIniHandler();
    int handlers = 0;
    for (const ImGuiSettingsHandler& h : ImGui::GetCurrentContext()->SettingsHandlers)
        handlers += std::string(h.TypeName) == "Lang";
    EXPECT_EQ(handlers, 1);
}

}  // namespace
