// One spectrum column beside a bare real FFT of the same size. Both are timed in the same loop, one after
// the other, so the ratio holds even on a busy machine.
#include <benchmark/benchmark.h>
#include <kissfft/kiss_fftr.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/SpectraBenchPlan.h"
#include "dsp/processing/SpectraCore.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<float> noiseAndTone(size_t n) {
    std::vector<float> x(n);
    uint32_t seed = 1;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = 0.5f * std::sin(0.01f * float(i)) + float(seed >> 8) / float(1 << 24) - 0.5f;
    }
    return x;
}

dsp::SpectraPlan planFor(uint32_t n, uint32_t d) { return dsp::makeSpectraPlan(benchplan::spectraRequest(n, d)); }

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Column from raw samples (anti-alias filter and decimation by d, window, FFT, display rows); the reported
// time is the column's, with the bare FFT's time and the ratio as counters.
void BM_ColumnBesideBareFft(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const uint32_t d = static_cast<uint32_t>(state.range(1));
    dsp::SpectraAnalyzer analyzer;
    if (!analyzer.configure(planFor(n, d)) || analyzer.plan().decimation != d || analyzer.plan().fftSize != n) {
        state.SkipWithError("plan refused");
        return;
    }
    const uint64_t first = 64;
    uint64_t start = 0, count = 0;
    analyzer.rawSpanForColumn(first, start, count);
    const std::vector<float> raw = noiseAndTone(start + count);
    std::vector<dsp::SpectraCell> cells(analyzer.plan().rows);

    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    const std::vector<float> x = noiseAndTone(n);
    std::vector<kiss_fft_cpx> spectrum(size_t(n) / 2 + 1);

    double bare = 0, column = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kiss_fftr(cfg, x.data(), spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(analyzer.columnFromRaw(raw.data(), raw.size(), 0, first, cells.data()));
        const auto t2 = Clock::now();
        bare += seconds(t0, t1);
        column += seconds(t1, t2);
        state.SetIterationTime(seconds(t1, t2));
    }
    kiss_fftr_free(cfg);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["bare_us"] = 1e6 * bare / iterations;
    state.counters["ratio"] = column / bare;
}

}  // namespace

BENCHMARK(BM_ColumnBesideBareFft)
    ->ArgNames({"N", "D"})
    ->ArgsProduct({{1024, 8192, 65536}, {1, 4}})
    ->Args({8192, 16})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
