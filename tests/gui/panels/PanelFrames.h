#pragma once

// Frames of a headless Dear ImGui context around one panel's draw function, with a pointer that
// moves and clicks as a user's would.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <vector>

#include "tests/support/HeadlessImGui.h"

namespace panelstest {

class PanelFrames {
public:
    // The panel is drawn in a window at (0, 0) whose content region is `width` wide.
    explicit PanelFrames(float width = 1000, float height = 600) : width_(width), height_(height) {}

    // One frame with the pointer at `mouse`, the left button down or not; `extra` draws more windows.
    void frame(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-1, -1), bool down = false,
               const std::function<void()>& extra = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        imgui_.beginFrame();
        const float pad = ImGui::GetStyle().WindowPadding.x;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width_ + 2 * pad, height_));
        ImGui::Begin("canvas", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        if (extra) extra();
        imgui_.endFrame();
    }
    void frames(int n, const std::function<void()>& draw) {
        for (int i = 0; i < n; ++i) frame(draw);
    }
    // A click: pointer there, pressed for a frame, released for a frame.
    void click(ImVec2 at, const std::function<void()>& draw) {
        frame(draw, at, false);
        frame(draw, at, true);
        frame(draw, at, false);
    }

    // The interface clock at each of `n` frames in which `nextRefreshAt` moved (a refresh ran).
    std::vector<double> refreshTimes(int n, const std::function<void()>& draw, const double& nextRefreshAt) {
        std::vector<double> at;
        double last = -1;
        for (int i = 0; i < n; ++i) {
            frame(draw);
            if (nextRefreshAt != last) at.push_back(ImGui::GetTime());
            last = nextRefreshAt;
        }
        return at;
    }
    // Refreshes `period` apart, late by less than a frame and a half.
    static void expectSpacing(const std::vector<double>& at, double period) {
        ASSERT_GE(at.size(), 2u) << period;
        for (size_t i = 1; i < at.size(); ++i) {
            EXPECT_GE(at[i] - at[i - 1], period - 1e-9) << period;
            EXPECT_LT(at[i] - at[i - 1], period + 1.5 / 60) << period;
        }
    }

    // Whether the last rendered frame holds a vertex of exactly this colour.
    static bool drewColour(ImU32 colour) {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    }

private:
    kvtest::HeadlessImGui imgui_;
    float width_;
    float height_;
};

}  // namespace panelstest
