// Frames of the source-configuration tab without a window, over a real engine: what drawing itself
// decides (bounds of typed values, the default report curve group).
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "app/Theme.h"
#include "gui/tabs/TabItemSourceCfg.h"
#include "tests/support/HeadlessImGui.h"

namespace {

// Draws the source-configuration tab in headless ImGui frames and checks what a call of Show does
// to the draft the user edits. The constructor first applies a virtual source with three analog
// channels, because the curve group the tab offers lists the channels of that source. The tests
// then change the public draft, call frame() and read the same draft back. Members are built in
// declared order, so imgui exists before the tab and outlives it.
class SourceCfgFrames : public ::testing::Test {
protected:
    SourceCfgFrames() {
        gui::applyTheme(gui::kDefaultTheme);
        dsp::ApplyConfig config;
        config.kind = uint8_t(dsp::DeviceKind::Virtual);
        config.layout.analogChannels = 3;
        config.framePeriodUs = 100;
        config.windowSeconds = 10;
        engine.post(config);
        engine.sync(8000);
    }

    void frame() {
        imgui.beginFrame();
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("main");
        if (ImGui::BeginTabBar("bar")) {
            tab.Show(engine, source, {});
            ImGui::EndTabBar();
        }
        ImGui::End();
        imgui.endFrame();
    }

    kvtest::HeadlessImGui imgui;
    dsp::AcquisitionEngine engine;
    SourceState source;
    TabItemSourceCfg tab;
};

TEST_F(SourceCfgFrames, TypedTimesAndLimitsStayInTheirBoundsOnTheSameFrame) {
    tab.triggerDraft.preMs = -5;
    tab.triggerDraft.postMs = -1;
    tab.triggerDraft.report.detailMs = -3;
    frame();
    // The bounds are applied while the tab draws, so a tab that was not shown would leave the
    // negative values in place.
    ASSERT_TRUE(tab.shownThisFrame);
    EXPECT_EQ(tab.triggerDraft.preMs, 0.0);
    EXPECT_EQ(tab.triggerDraft.postMs, 0.0);
    EXPECT_EQ(tab.triggerDraft.report.detailMs, 0.0);
    EXPECT_TRUE(tab.triggerColumns.twoColumns);
}

TEST_F(SourceCfgFrames, TheDefaultCurveGroupIsOfferedOnceWhileStaticReportsAreOn) {
    frame();
    EXPECT_FALSE(tab.reportGroupsSeeded) << "not while static reports are off";
    tab.triggerDraft.report.staticEnabled = true;
    frame();
    ASSERT_EQ(tab.triggerDraft.report.groups.size(), 1u);
    const dsp::TriggerReportGroup& group = tab.triggerDraft.report.groups[0];
    EXPECT_EQ(group.id, "g1");
    EXPECT_EQ(group.name, "全部模拟");
    EXPECT_EQ(group.channels, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(group.overview && group.detail);
    // Clearing destroys the element that group refers to, so group must not be read from here on.
    tab.triggerDraft.report.groups.clear();
    frame();
    EXPECT_TRUE(tab.triggerDraft.report.groups.empty()) << "offered once per life of the tab";
}

}  // namespace
