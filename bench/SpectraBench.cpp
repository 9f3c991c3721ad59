// One spectrum column beside a bare real FFT of the same size, with and without the decimating filter.
#include <benchmark/benchmark.h>
#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <vector>

#include "dsp/processing/SpectraCore.h"

namespace {

std::vector<float> noiseAndTone(size_t n) {
    std::vector<float> x(n);
    uint32_t seed = 1;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = 0.5f * std::sin(0.01f * float(i)) + float(seed >> 8) / float(1 << 24) - 0.5f;
    }
    return x;
}

// Plan with FFT size n and decimation d: resolution 1 Hz at fs = n * d.
dsp::SpectraPlan planFor(uint32_t n, uint32_t d) {
    dsp::SpectraRequest r;
    r.sampleRate = double(n) * d;
    r.resolution = 1.0;
    r.maxFrequency = d == 1 ? 0.45 * n : 0.3 * n;
    r.viewSpan = 10;
    r.width = 800;
    r.height = 300;
    return dsp::makeSpectraPlan(r);
}

void BM_BareKissFftr(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    const std::vector<float> x = noiseAndTone(size_t(n));
    std::vector<kiss_fft_cpx> out(size_t(n) / 2 + 1);
    for (auto _ : state) {
        kiss_fftr(cfg, x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fftr_free(cfg);
}

// Window, transform and reduction to display rows, from n decimated samples.
void BM_Column(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    dsp::SpectraAnalyzer analyzer;
    if (!analyzer.configure(planFor(n, 1))) {
        state.SkipWithError("plan refused");
        return;
    }
    const std::vector<float> x = noiseAndTone(n);
    std::vector<dsp::SpectraCell> cells(analyzer.plan().rows);
    for (auto _ : state) {
        analyzer.analyzeColumn(x.data(), cells.data());
        benchmark::DoNotOptimize(cells.data());
    }
}

// The same column taken from raw samples: anti-alias filter, decimation by d, then the column.
void BM_ColumnFromRaw(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const uint32_t d = static_cast<uint32_t>(state.range(1));
    dsp::SpectraAnalyzer analyzer;
    if (!analyzer.configure(planFor(n, d)) || analyzer.plan().decimation != d) {
        state.SkipWithError("plan refused");
        return;
    }
    const uint64_t first = 64;
    uint64_t start = 0, count = 0;
    analyzer.rawSpanForColumn(first, start, count);
    const std::vector<float> raw = noiseAndTone(start + count);
    std::vector<dsp::SpectraCell> cells(analyzer.plan().rows);
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzer.columnFromRaw(raw.data(), raw.size(), 0, first, cells.data()));
    }
}

}  // namespace

BENCHMARK(BM_BareKissFftr)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Column)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_ColumnFromRaw)
    ->Args({1024, 1})
    ->Args({8192, 1})
    ->Args({65536, 1})
    ->Args({1024, 4})
    ->Args({8192, 4})
    ->Args({65536, 4})
    ->Args({8192, 16});

BENCHMARK_MAIN();
