#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/core/ChannelStore.h"

namespace {

std::vector<float> signal(size_t n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = std::sin(float(i) * 0.001f) + noise(rng);
    return x;
}

// Samples per second into 16 traces (ring and pyramid) of a 1,000,000-sample window, delivered in
// blocks of the given number of samples per channel, as parse calls deliver them.
void BM_StoreAppend(benchmark::State& state) {
    const uint32_t slots = 16;
    const uint32_t block = uint32_t(state.range(0));
    dsp::ChannelStore store;
    store.configure(slots, 0, uint64_t(state.range(1)));
    const std::vector<float> x = signal(65536);
    size_t at = 0;
    for (auto _ : state) {
        for (uint32_t slot = 0; slot < slots; ++slot) store.onAnalog(uint16_t(slot), x.data() + at, block);
        at = (at + block) % (x.size() - block);
    }
    benchmark::DoNotOptimize(store.trace(0)->samplesWritten());
    state.SetItemsProcessed(int64_t(state.iterations()) * slots * block);
}
BENCHMARK(BM_StoreAppend)->ArgsProduct({{1, 16, 256}, {65536, 1000000}});

void BM_DigitalAppend(benchmark::State& state) {
    dsp::ChannelStore store;
    store.configure(0, 32, 1000000);
    std::vector<uint64_t> words(256);
    for (size_t i = 0; i < words.size(); ++i) words[i] = (i * 0x9E3779B97F4A7C15ull) >> 40;
    for (auto _ : state) store.onDigital(words.data(), uint32_t(words.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
BENCHMARK(BM_DigitalAppend);

// A 2000-pixel plot of a whole 10,000,000-sample trace; the argument is pixels per bucket.
void BM_Fetch2000PixelsOf10M(benchmark::State& state) {
    const uint64_t total = 10000000;
    dsp::ChannelTrace trace(total, 0);
    const std::vector<float> x = signal(1 << 20);
    for (uint64_t k = 0; k < total; k += x.size()) trace.push(x.data(), std::min<uint64_t>(x.size(), total - k));
    const uint32_t pixels = 2000, factor = uint32_t(state.range(0));
    std::vector<dsp::ChannelTrace::Point> points(4 * dsp::ChannelTrace::kMaxBuckets + 64);
    uint64_t n = 0;
    for (auto _ : state) {
        n = trace.fetch(0, total, pixels, factor, points.data(), points.size());
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = double(n);
    state.counters["bucket"] = double(trace.pickBucketSize(total, pixels, factor));
}
BENCHMARK(BM_Fetch2000PixelsOf10M)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
