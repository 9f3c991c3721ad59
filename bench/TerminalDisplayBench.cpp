// The data terminal's display at its largest cap against its default one: a frame that only draws
// (the wrap cache is current), a frame right after a width change, and the first measuring.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "gui/panels/DataTerminalViewDisplay.h"
#include "gui/panels/DataTerminalViewModel.h"
#include "tests/support/HeadlessImGui.h"

namespace {

// One frame of the display in a window `width` wide.
class Headless {
public:
    void frame(gui::DataTerminalState& state, float width) {
        imgui_.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 700));
        ImGui::Begin("terminal");
        gui::drawTerminalDisplay(state, ImVec2(0, 600));
        ImGui::End();
        imgui_.endFrame();
    }

private:
    kvtest::HeadlessImGui imgui_;
};

// Received lines of about 70 bytes, every tenth one long enough to wrap, up to `kb` KiB.
gui::DataTerminalState filled(uint32_t kb) {
    gui::DataTerminalState state;
    state.maxKb = kb;
    for (uint64_t i = 0; state.displayBytes < uint64_t(kb) * 1024; ++i) {
        std::string line = "[12:00:00.000] RX sample " + std::to_string(i) + " value=0x1F3A status=ok";
        if (i % 10 == 0) line += std::string(400, 'w');
        gui::pushLine(state, std::move(line));
    }
    gui::trimTerminalDisplay(state);
    return state;
}

void drawOnly(benchmark::State& bench, uint32_t kb) {
    Headless imgui;
    gui::DataTerminalState state = filled(kb);
    // Until the scroll bar has appeared and the heights estimated for its width are measured.
    for (int i = 0; i < 2 || state.wrap.estimated > 0; ++i) imgui.frame(state, 900);
    for (auto _ : bench) imgui.frame(state, 900);
    bench.counters["lines"] = double(state.lines.size());
}

void widthChange(benchmark::State& bench, uint32_t kb) {
    Headless imgui;
    gui::DataTerminalState state = filled(kb);
    imgui.frame(state, 700);  // every line's width measured once, as before any drag
    bool wide = false;
    for (auto _ : bench) imgui.frame(state, (wide = !wide) ? 900 : 700);
}

void firstMeasure(benchmark::State& bench, uint32_t kb) {
    Headless imgui;
    const gui::DataTerminalState filledState = filled(kb);
    for (auto _ : bench) {
        bench.PauseTiming();
        gui::DataTerminalState state = filledState;
        ++state.displayGeneration;
        bench.ResumeTiming();
        imgui.frame(state, 900);
    }
}

void BM_DrawDefaultCap(benchmark::State& s) { drawOnly(s, 256); }
void BM_Draw64MiBCap(benchmark::State& s) { drawOnly(s, 65536); }
void BM_WidthChangeDefaultCap(benchmark::State& s) { widthChange(s, 256); }
void BM_WidthChange64MiBCap(benchmark::State& s) { widthChange(s, 65536); }
void BM_FirstMeasure64MiBCap(benchmark::State& s) { firstMeasure(s, 65536); }

}  // namespace

BENCHMARK(BM_DrawDefaultCap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw64MiBCap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidthChangeDefaultCap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidthChange64MiBCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstMeasure64MiBCap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
