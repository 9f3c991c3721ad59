// Loading the interface's fonts as the program does at start-up (reading the font files, the
// glyph ranges, the atlas build), with our parallel builder and with Dear ImGui's own; the
// counters give the atlas it builds.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/Fonts.h"

namespace {

void loadFonts(benchmark::State& state, const ImFontBuilderIO* builder) {
    double buildMs = 0;
    for (auto _ : state) {
        ImFontAtlas atlas;
        atlas.FontBuilderIO = builder;
        gui::InterfaceFonts fonts;
        if (!gui::loadInterfaceFonts(atlas, fonts)) {
            state.SkipWithError("no Chinese interface font is installed");
            return;
        }
        buildMs += fonts.buildMs;
        state.counters["atlas_px"] = double(atlas.TexWidth) * atlas.TexHeight;
        state.counters["atlas_w"] = atlas.TexWidth;
        state.counters["atlas_h"] = atlas.TexHeight;
        state.counters["glyphs"] = double(fonts.text->Glyphs.Size + fonts.bigDigits->Glyphs.Size);
    }
    state.counters["build_ms"] = buildMs / double(state.iterations());
}

void BM_FontAtlasParallel(benchmark::State& state) { loadFonts(state, nullptr); }
void BM_FontAtlasDearImGui(benchmark::State& state) { loadFonts(state, ImFontAtlasGetBuilderForStbTruetype()); }

}  // namespace

BENCHMARK(BM_FontAtlasParallel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FontAtlasDearImGui)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
