#pragma once

// The canvas page over a real engine in window-less frames, with the analysis and terminal kinds
// installed: what the program draws each frame, without a display.
#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <string>

#include "app/services/OperationLog.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/panels/AnalysisPanelsView.h"
#include "gui/panels/DataTerminalView.h"
#include "gui/plot/PlotStyle.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TabItemRealtime.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/dsp/engine/EngineTestSupport.h"
#include "tests/gui/panels/LiveEngine.h"
#include "tests/support/HeadlessImGui.h"

namespace panelstest {

// The virtual device's waveform on `channels` Int16 channels at 10 kHz.
inline dsp::ApplyConfig virtualDevice(uint32_t channels, int32_t infoChannel, uint8_t shape) {
    dsp::ApplyConfig config;
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.analogChannels = channels;
    config.framePeriodUs = 100;
    config.infoChannel = infoChannel;
    config.wave.shape = shape;
    config.wave.amplitude = 8000;
    config.wave.frequencyHz = 50;
    return config;
}

using enginetest::waitFor;

// Every log entry added since the last call.
inline std::deque<LogEntry> newLogEntries() {
    static std::deque<LogEntry> seen;
    seen.clear();
    OperationLog::Instance().Fetch(seen, 100000);
    return seen;
}

class PageFrames : public ::testing::Test {
protected:
    PageFrames() : page(std::make_unique<kvtest::ScriptedFileDialogs>()) {
        page.frameMemory.seeded = true;  // the tests build their own canvases
        plot = gui::plot::createContext();
        gui::registerAnalysisPanelKinds();
        gui::registerDataTerminalKind();
        newLogEntries();
    }
    ~PageFrames() override { gui::plot::destroyContext(plot); }

    // One frame of the page; `seconds` is how far the interface clock moves.
    void frame(float seconds = 1.0f / 60) {
        ImGui::GetIO().DeltaTime = seconds;
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("page");
        page.Show(engine, sourceState, gui::takeEngineFrame(engine), {}, {}, {}, {}, {});
        ImGui::End();
        imgui.endFrame();
    }
    gui::Panel& panel(size_t canvas, size_t index) { return page.host().canvases[canvas].panels[index]; }

    kvtest::HeadlessImGui imgui;
    gui::plot::Context* plot = nullptr;
    dsp::AcquisitionEngine engine;
    SourceState sourceState;
    TabItemRealtime page;
};

}  // namespace panelstest
