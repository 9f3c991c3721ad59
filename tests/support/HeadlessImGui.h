#pragma once

// A Dear ImGui context without a window: built default font, no ini file on disk, and frames
// that can be opened and closed around the code under test.
#include <imgui.h>

namespace kvtest {

class HeadlessImGui {
public:
    explicit HeadlessImGui(ImVec2 displaySize = ImVec2(1280, 720)) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = displaySize;
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    void beginFrame() { ImGui::NewFrame(); }
    void endFrame() {
        ImGui::EndFrame();
        ImGui::Render();
    }
};

}  // namespace kvtest
