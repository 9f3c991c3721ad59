#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "gui/panels/DataTerminalViewDisplay.h"
#include "gui/panels/DataTerminalViewModel.h"
#include "tests/support/HeadlessImGui.h"

namespace {

// One pixel per byte, lines 10 px high; counts the lines it had to wrap.
struct CountingMeasure {
    int naturals = 0;
    int wraps = 0;
    gui::TerminalTextMeasure measure() {
        gui::TerminalTextMeasure m;
        m.lineHeight = 10;
        m.natural = [this](const std::string& line) {
            ++naturals;
            return float(line.size());
        };
        // Word wrapping takes a row more than the unwrapped width alone would.
        m.wrapped = [this](const std::string& line, float width) {
            ++wraps;
            return 10 * (std::ceil(float(line.size()) / width) + 1);
        };
        return m;
    }
};

TEST(TerminalWrapCache, MeasuresEachLineOnceAndAWidthChangeLater) {
    gui::DataTerminalState state;
    CountingMeasure counter;
    for (int length : {5, 250, 40, 120}) gui::pushLine(state, std::string(size_t(length), 'x'));
    gui::syncWrapCache(state, 100, counter.measure());
    EXPECT_EQ(counter.naturals, 4);
    EXPECT_EQ(counter.wraps, 2);
    EXPECT_EQ(gui::wrapHeight(state.wrap), 10 + 40 + 10 + 30);
    EXPECT_EQ(gui::wrapTop(state.wrap, 2), 50);

    gui::syncWrapCache(state, 100, counter.measure());
    EXPECT_EQ(counter.naturals + counter.wraps, 6) << "nothing new, same width";

    // A width change measures nothing: the wide lines are estimated from their unwrapped width.
    gui::syncWrapCache(state, 50, counter.measure());
    EXPECT_EQ(counter.naturals + counter.wraps, 6);
    EXPECT_EQ(state.wrap.estimated, 2u) << "40 bytes still fit";
    EXPECT_EQ(gui::wrapHeight(state.wrap), 10 + 50 + 10 + 30);
    // The lines in view are measured whatever the budget, the newest others within it.
    EXPECT_TRUE(gui::refineWrapCache(state, 1, 2, 0, counter.measure()));
    EXPECT_EQ(counter.wraps, 3);
    EXPECT_EQ(gui::wrapTop(state.wrap, 2), 10 + 60);
    EXPECT_TRUE(gui::refineWrapCache(state, 0, 0, 1, counter.measure()));
    EXPECT_EQ(counter.wraps, 4) << "the newest line, which spends the budget";
    EXPECT_EQ(state.wrap.estimated, 0u);
    EXPECT_FALSE(gui::refineWrapCache(state, 0, 4, 1 << 20, counter.measure())) << "all exact";
    EXPECT_EQ(counter.wraps, 4);
    EXPECT_EQ(gui::wrapHeight(state.wrap), 10 + 60 + 10 + 40);
    // Back to a width they fit: one row each, exact at once.
    gui::syncWrapCache(state, 1000, counter.measure());
    EXPECT_EQ(state.wrap.estimated, 0u);
    EXPECT_EQ(gui::wrapHeight(state.wrap), 40);

    // Trimmed lines leave the cache from the front; new ones are measured once.
    state.maxKb = 8;
    for (int i = 0; i < 100; ++i) gui::pushLine(state, std::string(99, 'y'));
    gui::trimTerminalDisplay(state);
    gui::syncWrapCache(state, 1000, counter.measure());
    ASSERT_EQ(state.wrap.natural.size(), state.lines.size());
    EXPECT_EQ(state.wrap.first, state.firstLine);
    EXPECT_EQ(gui::wrapTop(state.wrap, 0), 0);
    EXPECT_EQ(gui::wrapHeight(state.wrap), 10.0 * state.lines.size());

    gui::clearDataTerminalDisplay(state, 0);
    gui::pushLine(state, "z");
    gui::syncWrapCache(state, 50, counter.measure());
    EXPECT_EQ(state.wrap.natural.size(), 1u);
    EXPECT_EQ(gui::wrapHeight(state.wrap), 10);
}

TEST(TerminalWrapCache, FindsTheFirstLineInView) {
    gui::DataTerminalState state;
    CountingMeasure counter;
    for (int length : {5, 250, 40, 120}) gui::pushLine(state, std::string(size_t(length), 'x'));
    gui::syncWrapCache(state, 100, counter.measure());  // tops 0, 10, 50, 60; height 90
    struct Case {
        double scroll;
        size_t line;
    };
    for (const Case& c : {Case{0, 0}, Case{9.5, 0}, Case{10, 1}, Case{49, 1}, Case{55, 2}, Case{89, 3}, Case{90, 4}})
        EXPECT_EQ(gui::firstLineInView(state.wrap, c.scroll), c.line) << c.scroll;
}

// The display in a window-less frame: copying gives every line, and the view follows the newest
// line until the wheel scrolls up.
TEST(TerminalDisplay, FollowsTheNewestLineUntilScrolledUp) {
    kvtest::HeadlessImGui imgui;
    gui::DataTerminalState state;
    for (int i = 0; i < 400; ++i) gui::pushLine(state, "line " + std::to_string(i));
    float scroll = 0, scrollMax = 0;
    auto frame = [&] {
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("terminal");
        gui::drawTerminalDisplay(state, ImVec2(0, 200));
        ImGui::End();
        imgui.endFrame();
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find("##sa_disp") != std::string::npos) {
                scroll = w->Scroll.y;
                scrollMax = w->ScrollMax.y;
            }
    };
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_GT(scrollMax, 0);
    EXPECT_EQ(scroll, scrollMax);

    ImGui::GetIO().MousePos = ImVec2(100, 100);
    frame();
    ImGui::GetIO().MouseWheel = 1;
    frame();
    EXPECT_FALSE(state.follow);
    gui::pushLine(state, "one more");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_LT(scroll, scrollMax);
}

}  // namespace
