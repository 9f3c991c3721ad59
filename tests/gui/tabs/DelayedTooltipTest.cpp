// The hover delay of tooltips: counted from when the pointer came to rest on the item, also on a
// disabled one, and started again after it left.
#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/tabs/DelayedTooltip.h"
#include "tests/support/HeadlessImGui.h"

namespace {

TEST(DelayedTooltip, WaitsHalfASecondOnTheSameItemAndRestartsAfterLeaving) {
    kvtest::HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 0.1f;
    bool disabled = false;
    const auto frame = [&](ImVec2 mouse) {
        io.MousePos = mouse;
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::BeginDisabled(disabled);
        ImGui::Button("target", ImVec2(200, 100));
        const bool shown = gui::hoveredLongEnough();
        ImGui::EndDisabled();
        ImGui::End();
        imgui.endFrame();
        return shown;
    };
    const ImVec2 on(50, 50), off(350, 250);
    frame(off);
    for (bool withDisabled : {false, true}) {
        disabled = withDisabled;
        int waited = 0;
        while (!frame(on) && waited < 20) ++waited;
        EXPECT_GE(waited, 4) << withDisabled;
        EXPECT_LE(waited, 6) << withDisabled;
        EXPECT_TRUE(frame(on));
        frame(off);
        EXPECT_FALSE(frame(on)) << "coming back waits again";
        frame(off);
    }
}

}  // namespace
