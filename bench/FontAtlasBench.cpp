// Building the interface's font atlas: the 14 px face with the full Chinese ranges and the 30 px
// digits, with our parallel builder and with Dear ImGui's own, from one reading of the font.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "app/FontAtlasBuilder.h"
#include "platform/FontLookup.h"

namespace {

struct Font {
    std::vector<char> data;
    int face = 0;
};

const Font& noto() {
    static const Font font = [] {
        Font f;
        platform::FontFace face;
        if (platform::findFontFace("Noto Sans CJK SC", face)) {
            std::ifstream in(face.file, std::ios::binary);
            f.data.assign(std::istreambuf_iterator<char>(in), {});
            f.face = face.index;
        }
        return f;
    }();
    return font;
}

void buildAtlas(benchmark::State& state, bool parallel) {
    const Font& font = noto();
    if (font.data.empty()) {
        state.SkipWithError("Noto Sans CJK SC is not installed");
        return;
    }
    for (auto _ : state) {
        ImFontAtlas atlas;
        if (parallel) atlas.FontBuilderIO = gui::parallelFontBuilder();
        ImFontConfig text;
        text.FontDataOwnedByAtlas = false;
        text.FontNo = font.face;
        text.OversampleH = 3;
        text.PixelSnapH = true;
        void* data = const_cast<char*>(font.data.data());
        const int size = static_cast<int>(font.data.size());
        atlas.AddFontFromMemoryTTF(data, size, 14.0f, &text, atlas.GetGlyphRangesChineseFull());
        ImFontConfig digits = text;
        digits.PixelSnapH = false;
        atlas.AddFontFromMemoryTTF(data, size, 30.0f, &digits, atlas.GetGlyphRangesDefault());
        benchmark::DoNotOptimize(atlas.Build());
    }
}

void BM_FontAtlasParallel(benchmark::State& state) { buildAtlas(state, true); }
void BM_FontAtlasDearImGui(benchmark::State& state) { buildAtlas(state, false); }

}  // namespace

BENCHMARK(BM_FontAtlasParallel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FontAtlasDearImGui)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
