#include <gtest/gtest.h>

#include "app/FormLayout.h"
#include "tests/support/HeadlessImGui.h"

namespace {

struct SectionCase {
    float available;
    double weight;
    bool firstOpen, secondOpen;
    float collapsed, minSection, splitter, gap;
    float first, splitterOut, second;
};

TEST(FormLayout, LayoutSections) {
    const SectionCase cases[] = {
        // both open: no room for a splitter below s + 2m, then halves
        {100, 0.82, true, true, 30, 60, 14, 4, 50, 0, 50},
        // both open with a splitter; the weight splits what is left
        {1000, 0.82, true, true, 30, 60, 14, 4, 808.52f, 14, 177.48f},
        // the weight is held to the minimum section on either side
        {1000, 0.99, true, true, 30, 60, 14, 4, 926, 14, 60},
        {1000, 0.01, true, true, 30, 60, 14, 4, 60, 14, 926},
        // room for the splitter but not for two minimum sections after it
        {130, 0.82, true, true, 30, 60, 10, 4, 60, 10, 60},
        // only one open: the other takes its collapsed height and the gap
        {500, 0.82, true, false, 30, 60, 14, 4, 466, 0, 30},
        {500, 0.82, false, true, 30, 60, 14, 4, 30, 0, 466},
        {20, 0.82, true, false, 30, 60, 14, 4, 30, 0, 30},
        {-50, 0.82, false, true, -5, 60, 14, -4, 0, 0, 0},
        // neither open
        {500, 0.82, false, false, 30, 60, 14, 4, 30, 0, 30},
    };
    for (const SectionCase& c : cases) {
        const gui::SectionSizes s = gui::layoutSections(c.available, c.weight, c.firstOpen, c.secondOpen, c.collapsed,
                                                        c.minSection, c.splitter, c.gap);
        EXPECT_NEAR(s.first, c.first, 1e-3) << c.available << " " << c.weight;
        EXPECT_NEAR(s.splitter, c.splitterOut, 1e-3) << c.available;
        EXPECT_NEAR(s.second, c.second, 1e-3) << c.available << " " << c.weight;
    }
}

TEST(FormLayout, NudgeSectionWeight) {
    struct Case {
        double weight;
        float delta, total;
        double expected;
    } const cases[] = {
        {0.5, 100, 1000, 0.6},      // a drag moves the share by delta / total
        {0.9, 100, 1000, 0.94},     // held below 1 - 60 / 1000
        {0.1, -100, 1000, 0.06},    // and above 60 / 1000
        {0.5, 10, 100, 0.5},        // 60 px on each side do not fit into 100: unchanged
        {0.5, 10, 1, 0.5},          // no height at all: unchanged
        {0.5, -10000, 2000, 0.05},  // the 5 % floor wins over 60 / 2000
    };
    for (const Case& c : cases) {
        double w = c.weight;
        gui::nudgeSectionWeight(w, c.delta, c.total, 60, 0.05f);
        EXPECT_NEAR(w, c.expected, 1e-9) << c.weight << " " << c.delta << " " << c.total;
    }
}

TEST(FormLayout, FieldAndLabelWidths) {
    kvtest::HeadlessImGui imgui;
    imgui.beginFrame();
    const float six = 6 * ImGui::GetFontSize();
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("form");
    ImGui::BeginChild("narrow", ImVec2(250, 100));
    const float narrow = ImGui::GetContentRegionAvail().x;
    EXPECT_FLOAT_EQ(gui::formFieldWidth(), narrow);
    ImGui::EndChild();
    ImGui::BeginChild("wide", ImVec2(500, 100));
    EXPECT_FLOAT_EQ(gui::formFieldWidth(), 320);
    ImGui::EndChild();

    const char* empty[] = {"", nullptr};
    EXPECT_FLOAT_EQ(gui::formLabelColumnWidth(empty, 2), six);
    EXPECT_FLOAT_EQ(gui::formLabelColumnWidth(empty, 0), six);
    const char* labels[] = {"a", "a label much longer than six font heights"};
    EXPECT_FLOAT_EQ(gui::formLabelColumnWidth(labels, 2),
                    ImGui::CalcTextSize(labels[1]).x + ImGui::GetStyle().ItemSpacing.x);

    const float x0 = ImGui::GetCursorScreenPos().x;
    EXPECT_FLOAT_EQ(gui::formRowLabel("ab"), x0 + six);
    EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().x, x0 + six);  // the field starts at the column
    ImGui::NewLine();
    const float wide = gui::formRowLabel(labels[1], 10);
    EXPECT_FLOAT_EQ(wide, x0 + ImGui::CalcTextSize(labels[1]).x + ImGui::GetStyle().ItemSpacing.x);
    ImGui::End();
    imgui.endFrame();
}

}  // namespace
