// One headless interface frame with the source-configuration tab open over 32 derived definitions and
// 4 power groups, every dry run of the drafts included, beside an empty frame in the same run.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <memory>

#include "app/Theme.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "gui/tabs/TabItemSourceCfg.h"
#include "tests/support/HeadlessImGui.h"

namespace {

constexpr uint32_t kRawChannels = 6;

// A Dear ImGui context without a window, and an engine that applied a virtual device of six channels.
struct Bench {
    Bench() {
        gui::applyTheme(gui::kDefaultTheme);
        dsp::ApplyConfig config;
        config.kind = uint8_t(dsp::DeviceKind::Virtual);
        config.layout.analogChannels = kRawChannels;
        config.framePeriodUs = 100;
        config.windowSeconds = 10;
        engine.post(config);
        engine.sync(8000);
        const dsp::RunContext ctx = engine.context();
        for (int i = 0; i < 32; ++i) tab.addDerivedDef(ctx);
        for (int i = 0; i < 4; ++i) tab.addPowerGroup(ctx);
        tab.triggerDraft.sources.resize(2);
        tab.triggerDraft.report.staticEnabled = true;
    }

    template <class Draw>
    double frame(Draw&& draw) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        ImGui::Render();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    kvtest::HeadlessImGui imgui{ImVec2(1600, 1000)};
    dsp::AcquisitionEngine engine;
    SourceState source;
    TabItemSourceCfg tab;
};

void sourceTabFrame(benchmark::State& state) {
    Bench b;
    const bool powerSelected = state.range(0) != 0;
    const auto tabFrame = [&] {
        if (ImGui::BeginTabBar("bench_tabs")) {
            b.tab.Show(b.engine, b.source, [] { return std::vector<std::string>(); });
            ImGui::EndTabBar();
        }
    };
    const auto empty = [] {};
    b.tab.powerSelected = powerSelected;
    for (int i = 0; i < 5; ++i) b.frame(tabFrame);
    double tabSeconds = 0, emptySeconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        const double t = b.frame(tabFrame);
        emptySeconds += b.frame(empty);
        tabSeconds += t;
        state.SetIterationTime(t);
        ++frames;
    }
    const double n = double(std::max<uint64_t>(frames, 1));
    state.counters["tab_ms"] = 1000 * tabSeconds / n;
    state.counters["empty_ms"] = 1000 * emptySeconds / n;
    state.counters["ratio"] = emptySeconds > 0 ? tabSeconds / emptySeconds : 0;
}

}  // namespace

// Arg: 0 a derived definition selected, 1 a power group (its editor runs one more dry run).
BENCHMARK(sourceTabFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
