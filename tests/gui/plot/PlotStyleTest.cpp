/*
 * Checks that a plot context derives its colours from the Dear ImGui style set before it is
 * created, and that the current context stays right as contexts come and go. A Dear ImGui context
 * must exist before createContext.
 */
#include <gtest/gtest.h>

#include "gui/plot/PlotStyle.h"
#include "tests/support/HeadlessImGui.h"

namespace {

void expectColor(const ImVec4& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.x, r);
    EXPECT_FLOAT_EQ(c.y, g);
    EXPECT_FLOAT_EQ(c.z, b);
    EXPECT_FLOAT_EQ(c.w, a);
}

TEST(PlotStyle, ColorsFollowDearImGuisStyle) {
    kvtest::HeadlessImGui imgui;
    ImVec4* im = ImGui::GetStyle().Colors;
    im[ImGuiCol_Text] = ImVec4(0.9f, 0.8f, 0.7f, 1);
    im[ImGuiCol_WindowBg] = ImVec4(0.1f, 0.2f, 0.3f, 0.8f);
    im[ImGuiCol_FrameBg] = ImVec4(0.2f, 0.2f, 0.2f, 1);
    im[ImGuiCol_Border] = ImVec4(0.5f, 0.4f, 0.3f, 1);
    gui::plot::Context* ctx = gui::plot::createContext();
    ASSERT_EQ(gui::plot::currentContext(), ctx);
    const ImVec4* c = gui::plot::style().colors;
    expectColor(c[gui::plot::PlotCol_FrameBg], 0.2f, 0.2f, 0.2f, 1);
    // The plot background has half the window's alpha, 0.8 to 0.4. The grid is the text colour at
    // a quarter alpha, and the crosshairs are the border colour at half.
    expectColor(c[gui::plot::PlotCol_PlotBg], 0.1f, 0.2f, 0.3f, 0.4f);
    expectColor(c[gui::plot::PlotCol_AxisText], 0.9f, 0.8f, 0.7f, 1);
    expectColor(c[gui::plot::PlotCol_AxisGrid], 0.9f, 0.8f, 0.7f, 0.25f);
    expectColor(c[gui::plot::PlotCol_Crosshairs], 0.5f, 0.4f, 0.3f, 0.5f);
    gui::plot::destroyContext();
    EXPECT_EQ(gui::plot::currentContext(), nullptr);
}

TEST(PlotStyle, DestroyingAnotherContextKeepsTheCurrentOne) {
    kvtest::HeadlessImGui imgui;
    gui::plot::Context* first = gui::plot::createContext();
    gui::plot::Context* second = gui::plot::createContext();
    EXPECT_EQ(gui::plot::currentContext(), second);
    // `first` is not current, so `second` must stay so. Without an argument the current context is
    // destroyed and none takes its place.
    gui::plot::destroyContext(first);
    EXPECT_EQ(gui::plot::currentContext(), second);
    gui::plot::destroyContext();
    EXPECT_EQ(gui::plot::currentContext(), nullptr);
}

}  // namespace
