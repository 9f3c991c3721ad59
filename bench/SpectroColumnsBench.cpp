// Spectrogram columns through the column cache, fed from a full display store by the panel's fetch,
// beside bare real FFTs of the same size timed in the same loop; and the frame cost of a waterfall
// scrolling by 3 columns (conversion and upload) beside an empty frame.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <kissfft/kiss_fftr.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/GlContext.h"
#include "bench/SpectraBenchPlan.h"
#include "dsp/core/ChannelStore.h"
#include "gui/panels/SpectroCache.h"
#include "gui/panels/SpectroFrame.h"
#include "gui/panels/SpectroTexture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

float noiseAndTone(uint64_t i) {
    const uint32_t seed = uint32_t(i * 1664525u + 1013904223u);
    return 0.5f * std::sin(0.01f * float(i % 100000)) + float(seed >> 8) / float(1 << 24) - 0.5f;
}

// The spectra benchmark's plan, with the cache's budget and cell size.
dsp::SpectraPlan planFor(uint32_t n, uint32_t d) {
    dsp::SpectraRequest r = benchplan::spectraRequest(n, d);
    r.memoryBudget = 0x800000;
    r.bytesPerCell = 12;
    return dsp::makeSpectraPlan(r);
}

constexpr uint32_t kColumnsPerRound = 16;
constexpr uint32_t kColumnsInStore = 64;

// Columns per second through SpectroCache::ensure (16 missing columns a round, the store's columns in
// turn) and bare kiss_fftr transforms of the same N per second, each timed on its own.
void BM_ColumnsBesideBareFft(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)), d = uint32_t(state.range(1));
    const dsp::SpectraPlan plan = planFor(n, d);
    dsp::SpectraAnalyzer analyzer;
    if (!analyzer.configure(plan) || plan.fftSize != n || plan.decimation != d) {
        state.SkipWithError("plan refused");
        return;
    }
    uint64_t start = 0, count = 0;
    analyzer.rawSpanForColumn(uint64_t(kColumnsInStore) * plan.hop, start, count);
    dsp::ChannelStore store;
    store.configure(1, 0, start + count);
    const dsp::ChannelTrace& trace = *store.trace(0);
    std::vector<float> block(1 << 16);
    for (uint64_t at = 0; at < trace.ringSize(); at += block.size()) {
        for (size_t k = 0; k < block.size(); ++k) block[k] = noiseAndTone(at + k);
        store.onAnalog(0, block.data(), uint32_t(block.size()));
    }
    gui::SpectroSource source;
    source.trace = &trace;
    source.limit = trace.samplesWritten();
    source.base = trace.oldestHeld(source.limit);
    const gui::SpectroFetch fetch = source.callback();
    // The columns whose windows the store holds whole.
    uint64_t firstStart = 0, firstCount = 0;
    uint32_t firstColumn = 0;
    for (;; ++firstColumn) {
        analyzer.rawSpanForColumn(uint64_t(firstColumn) * plan.hop, firstStart, firstCount);
        if (firstStart >= source.base) break;
    }

    gui::SpectroCache cache;
    uint64_t key = 0;
    cache.adopt(plan, ++key);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(int(n), 0, nullptr, nullptr);
    std::vector<float> x(n);
    for (uint32_t i = 0; i < n; ++i) x[i] = noiseAndTone(i);
    std::vector<kiss_fft_cpx> spectrum(size_t(n) / 2 + 1);

    double columnTime = 0, bareTime = 0;
    uint64_t columns = 0, transforms = 0;
    uint32_t at = firstColumn;
    for (auto _ : state) {
        if (at + kColumnsPerRound > kColumnsInStore + 1) {
            at = firstColumn;
            cache.adopt(plan, ++key);  // an empty cache again, outside the timed parts
        }
        const auto t0 = Clock::now();
        const uint64_t made = cache.ensure(analyzer, at, at + kColumnsPerRound, 0, fetch);
        const auto t1 = Clock::now();
        for (uint32_t k = 0; k < kColumnsPerRound; ++k) {
            kiss_fftr(cfg, x.data(), spectrum.data());
            benchmark::DoNotOptimize(spectrum.data());
        }
        const auto t2 = Clock::now();
        if (made != kColumnsPerRound) {
            state.SkipWithError("columns missing");
            break;
        }
        columnTime += seconds(t0, t1);
        bareTime += seconds(t1, t2);
        columns += made;
        transforms += kColumnsPerRound;
        state.SetIterationTime(seconds(t0, t1));
        at += kColumnsPerRound;
    }
    kiss_fftr_free(cfg);
    const double columnRate = double(columns) / columnTime, bareRate = double(transforms) / bareTime;
    state.counters["columns_per_s"] = columnRate;
    state.counters["bare_fft_per_s"] = bareRate;
    state.counters["ratio"] = columnRate / bareRate;
}

// A hidden window's OpenGL context, or none without a display.
bool glContext() {
    static GLFWwindow* window = [] {
        if (!std::getenv("DISPLAY") || !glfwInit()) return static_cast<GLFWwindow*>(nullptr);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        GLFWwindow* w = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
        if (w) glfwMakeContextCurrent(w);
        return w;
    }();
    return window != nullptr;
}

// One frame of a live waterfall: the view moves on by 3 columns, the 2 newest are still missing and
// fill in one frame later; converted and uploaded, then the frame is finished. Mode 0 finishes a frame
// that draws nothing, 1 scrolls, 2 converts every column each frame (as when each change of a
// column's data flag forced a full conversion).
void BM_WaterfallFrame(benchmark::State& state) {
    const bool empty = state.range(0) == 0, full = state.range(0) == 2;
    const uint32_t width = uint32_t(state.range(1)), rows = uint32_t(state.range(2));
    if (!glContext()) {
        state.SkipWithError("needs a display (DISPLAY) for an OpenGL context");
        return;
    }
    gui::SpectroTexture::setContextReady(true);
    std::vector<uint8_t> lut(1024);
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = uint8_t(i / 4);
    const gui::SpectroColor color{512.0, 1024, 1.0, -120, 120, &lut, gui::kSpectroEmptyRgba};
    std::vector<dsp::SpectraCell> cells(size_t(2) * width * rows);
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = {float(noiseAndTone(i) * noiseAndTone(i + 7)), uint32_t(i % 512)};
    std::vector<uint8_t> present(width, 1);
    present[width - 1] = present[width - 2] = 0;
    gui::SpectroTexture texture;
    if (!texture.resize(width, rows)) {
        state.SkipWithError("no texture");
        return;
    }
    uint32_t first = 0;
    for (auto _ : state) {
        if (!empty) {
            const uint32_t offset = first % width;
            texture.paint(cells.data() + size_t(offset) * rows, rows, first, width, color, present.data(), full);
            first += 3;
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
    state.counters["converted"] = texture.cpu.convertedColumns;
    texture.destroy();
}

}  // namespace

BENCHMARK(BM_ColumnsBesideBareFft)
    ->ArgNames({"N", "D"})
    ->ArgsProduct({{1024, 8192, 65536}, {1, 4, 16}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterfallFrame)
    ->ArgNames({"mode", "columns", "rows"})
    ->ArgsProduct({{0, 1, 2}, {1000, 2000}, {100, 300}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
