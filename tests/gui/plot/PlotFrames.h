#pragma once

// Frames of one window filling the display, with the pointer and buttons a test sets, and a plot
// context beside the Dear ImGui one.
#include <imgui.h>

#include <cfloat>

#include "gui/plot/PlotStyle.h"
#include "tests/support/HeadlessImGui.h"

namespace plottest {

struct Pointer {
    ImVec2 pos = ImVec2(-FLT_MAX, -FLT_MAX);
    bool left = false;
    bool right = false;
    float wheel = 0.0f;
};

class PlotFrames {
public:
    // `vertexOffsets`: the renderer supports ImDrawCmd::VtxOffset, as the OpenGL 3 back end does.
    explicit PlotFrames(bool vertexOffsets = true) {
        if (vertexOffsets) ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        gui::plot::createContext();
    }
    ~PlotFrames() { gui::plot::destroyContext(); }
    PlotFrames(const PlotFrames&) = delete;
    PlotFrames& operator=(const PlotFrames&) = delete;

    // One frame in which `draw` runs inside the window.
    template <class Draw>
    void frame(const Pointer& p, Draw&& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = p.pos;
        io.MouseDown[ImGuiMouseButton_Left] = p.left;
        io.MouseDown[ImGuiMouseButton_Right] = p.right;
        io.MouseWheel = p.wheel;
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("plots", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        draw();
        ImGui::End();
        imgui.endFrame();
    }

    kvtest::HeadlessImGui imgui;
};

}  // namespace plottest
