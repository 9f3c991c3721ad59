/*
 * Checks the colours and sizes that applyTheme writes into the ImGui style and the plot style, the
 * colormaps registered for the themes, and the theme's entry in the ImGui settings. The current
 * theme is process-wide state, so each test applies the theme it needs first and the fixture ends
 * by restoring the default.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/Theme.h"
#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotStyle.h"
#include "tests/support/HeadlessImGui.h"

namespace {

void expectRgba(const ImVec4& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.x, r, 1e-5f);
    EXPECT_NEAR(c.y, g, 1e-5f);
    EXPECT_NEAR(c.z, b, 1e-5f);
    EXPECT_NEAR(c.w, a, 1e-5f);
}

class Theme : public ::testing::Test {
protected:
    // The ImGui member is built before this body, so the plot context is created with ImGui
    // already up; the destructor removes it while ImGui still exists.
    Theme() { gui::plot::createContext(); }
    ~Theme() override {
        gui::plot::destroyContext();
        gui::applyTheme(gui::kDefaultTheme);
    }
    const ImVec4* colors() const { return ImGui::GetStyle().Colors; }

    kvtest::HeadlessImGui imgui;
};

TEST_F(Theme, IndicesOutsideTheRegistryGiveNeon) {
    for (int index : {7, -1, 4}) {
        // Starting from theme 0 each time shows that the bad index itself led to theme 3 and that
        // 3 was not left over from the round before.
        gui::applyTheme(0);
        gui::applyTheme(index);
        EXPECT_EQ(gui::currentTheme(), 3) << index;
    }
    expectRgba(gui::col(gui::Role::Accent), 0, 0.898f, 1, 1);
    EXPECT_FLOAT_EQ(gui::themeLineWeight(), 1.6f);
}

TEST_F(Theme, DerivedColorsAndSizes) {
    gui::applyTheme(0);  // paper: FrameBg white, Accent (0.043, 0.435, 0.643)
    // Buttons are the frame background moved 14 % towards the accent. For red that is 1 + (0.043 -
    // 1) * 0.14 = 0.866. The active tab is mixed in the same proportion from its own base colour.
    expectRgba(colors()[ImGuiCol_Button], 1 - 0.957f * 0.14f, 1 - 0.565f * 0.14f, 1 - 0.357f * 0.14f, 1);
    // The title bar goes 35 % of the way between two theme colours: red is 0.894 - 0.169 * 0.35 =
    // 0.835.
    expectRgba(colors()[ImGuiCol_TitleBg], 0.894f + (0.725f - 0.894f) * 0.35f, 0.918f + (0.769f - 0.918f) * 0.35f,
               0.941f + (0.808f - 0.941f) * 0.35f, 1);
    expectRgba(colors()[ImGuiCol_TabActive], 0.969f + (0.043f - 0.969f) * 0.14f, 0.976f + (0.435f - 0.976f) * 0.14f,
               0.984f + (0.643f - 0.984f) * 0.14f, 1);
    expectRgba(colors()[ImGuiCol_ModalWindowDimBg], 0, 0, 0, 0.35f);
    expectRgba(colors()[ImGuiCol_BorderShadow], 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameBorderSize, 1);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().TabRounding, 5);

    gui::applyTheme(3);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().PopupRounding, 8);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 4);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().ChildRounding, 2);
    expectRgba(colors()[ImGuiCol_MenuBarBg], 0.063f, 0.094f, 0.141f, 1);
}

TEST_F(Theme, DaylightIsHighContrastUntilAnotherThemeIsApplied) {
    gui::applyTheme(2);
    // Daylight has button and header colours of its own instead of the mixed ones, borders twice
    // as thick, and a white veil behind modal windows instead of a black one.
    expectRgba(colors()[ImGuiCol_Button], 0.894f, 0.91f, 0.925f, 1);
    expectRgba(colors()[ImGuiCol_HeaderActive], 0.588f, 0.659f, 0.729f, 1);
    expectRgba(colors()[ImGuiCol_ModalWindowDimBg], 1, 1, 1, 0.55f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameBorderSize, 2);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowBorderSize, 2);
    expectRgba(gui::plot::style().colors[gui::plot::PlotCol_Selection], 0, 0.267f, 0.549f, 0.40f);

    // Going back to paper must undo all of that, so applying a theme has to write these values
    // again even where they are the usual ones.
    gui::applyTheme(0);
    expectRgba(colors()[ImGuiCol_Button], 1 - 0.957f * 0.14f, 1 - 0.565f * 0.14f, 1 - 0.357f * 0.14f, 1);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameBorderSize, 1);
}

TEST_F(Theme, EveryColourOfThisDearImGuiIsSet) {
    for (int t = 0; t < gui::kThemeCount; ++t) {
        gui::applyTheme(t);
        // -1 means that no colour was missed. A Dear ImGui with additional colours would fail here
        // until the themes set them.
        EXPECT_EQ(gui::firstUncoveredImGuiCol(), -1) << t;
    }
}

TEST_F(Theme, PlotColorsAndColormaps) {
    gui::applyTheme(1);  // graphite
    const ImVec4* p = gui::plot::style().colors;
    expectRgba(p[gui::plot::PlotCol_AxisText], 0.651f, 0.69f, 0.733f, 1);
    expectRgba(p[gui::plot::PlotCol_AxisGrid], 0.169f, 0.192f, 0.22f, 1);
    // Selection and crosshairs share the accent colour and differ in opacity, 0.28 against 0.7.
    expectRgba(p[gui::plot::PlotCol_Selection], 0.31f, 0.702f, 0.91f, 0.28f);
    expectRgba(p[gui::plot::PlotCol_Crosshairs], 0.31f, 0.702f, 0.91f, 0.7f);
    EXPECT_STREQ(gui::plot::colormapName(gui::plot::style().colormap), "graphite");
    expectRgba(gui::plot::colormapColor(gui::plot::colormapIndex("graphite"), 1), 0.949f, 0.557f, 0.173f, 1);
    // Index 9 is the last of the ten colours. The neon map can already be found here, ahead of the
    // explicit registration below.
    expectRgba(gui::plot::colormapColor(gui::plot::colormapIndex("neon"), 9), 0.659f, 0.878f, 0.416f, 1);

    gui::registerThemeColormaps();
    // Registering again must add nothing: the count below allows for four theme maps, not eight.
    gui::registerThemeColormaps();
    // After the built-in colormaps, which keep their indices.
    EXPECT_EQ(gui::plot::colormapCount(), gui::plot::Colormap_BuiltinCount + 4);
    EXPECT_EQ(gui::plot::colormapIndex("Plasma"), gui::plot::Colormap_Plasma);
    for (const char* key : {"paper", "graphite", "daylight", "neon"}) {
        EXPECT_GE(gui::plot::colormapIndex(key), gui::plot::Colormap_BuiltinCount) << key;
        EXPECT_EQ(gui::plot::colormapSize(gui::plot::colormapIndex(key)), 10) << key;
    }
}

TEST_F(Theme, StoredThemeIsAppliedAndBadValuesIgnored) {
    gui::installThemeIniHandler();
    gui::installThemeIniHandler();
    auto read = [](const char* text) { ImGui::LoadIniSettingsFromMemory(text); };
    gui::applyTheme(3);
    // Four is one past the last theme. Where applyTheme would fall back to neon, a stored value
    // like this is ignored.
    read("[Theme][Korvessan]\nId=4\n");
    EXPECT_EQ(gui::currentTheme(), 3);
    read("[Theme][Korvessan]\nId=0\n");
    EXPECT_EQ(gui::currentTheme(), 0);
    gui::applyTheme(2);
    // A running timer means that ImGui will write its settings, so choosing a theme is enough to
    // have it stored.
    EXPECT_GT(ImGui::GetCurrentContext()->SettingsDirtyTimer, 0.0f);
    EXPECT_NE(std::string(ImGui::SaveIniSettingsToMemory()).find("[Theme][Korvessan]\nId=2\n\n"), std::string::npos);
}

}  // namespace
