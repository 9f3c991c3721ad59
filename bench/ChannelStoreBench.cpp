#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/StreamingStores.h"
#include "dsp/core/AtomicRing.h"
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

// Nanoseconds per sample of the store's push as parse calls deliver it (blocks of up to 16384 samples
// per trace), by trace count and window: flat in the window. Every trace is filled once before timing,
// so that the pages are in place. Shapes beyond about 1.5 GB are left out.
void BM_StorePush(benchmark::State& state) {
    const auto traces = uint32_t(state.range(0));
    const auto window = uint64_t(state.range(1));
    dsp::ChannelStore store;
    store.configure(traces, 0, window);
    const std::vector<float> x = signal(65536 + 16384);
    const uint32_t block = uint32_t(std::min<uint64_t>(16384, window));
    size_t at = 0;
    const auto pushAll = [&] {
        for (uint32_t t = 0; t < traces; ++t) store.onAnalog(uint16_t(t), x.data() + at, block);
        at = (at + 4099) % 65536;
    };
    for (uint64_t filled = 0; filled < dsp::ringSizeFor(window); filled += block) pushAll();
    for (auto _ : state) pushAll();
    const double samples = double(state.iterations()) * traces * block;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StorePush)->Apply([](benchmark::internal::Benchmark* b) {
    for (int64_t traces : {1, 4, 16, 64}) {
        for (int64_t window : {10000, 100000, 1000000, 10000000, 60000000}) {
            if (traces * window <= 256000000) b->Args({traces, window});
        }
    }
});

// The store's push alone beside copies of the same floats, in one run: 16 traces of a 1,000,000-sample
// window take blocks of 16384 samples, as the engine's parse calls deliver them, and glibc's memcpy
// and a streaming copy copy the same 1 MiB of floats into a destination as large as the rings
// (64 MiB, beyond the last-level cache, as the rings are), a further 1 MiB each time. The push
// streams into its rings; memcpy streams only above a threshold that follows the cache size the
// processor reports, here not. The ratios are those of their total times, each copy's over the push's.
void BM_StorePushVsMemcpy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t kTraces = 16, kBlock = 16384;
    constexpr uint64_t kWindow = 1000000;
    dsp::ChannelStore store;
    store.configure(kTraces, 0, kWindow);
    const std::vector<float> x = signal(65536 + kBlock);
    std::vector<uint8_t> copy(kTraces * dsp::ringSizeFor(kWindow) * sizeof(float));
    const size_t blockBytes = kTraces * kBlock * sizeof(float);
    uint64_t at = 0, copyAt = 0;
    double push = 0, memcpySeconds = 0, streamingSeconds = 0;
    const auto copyInto = [&](auto&& copyFloats) {
        for (uint32_t t = 0; t < kTraces; ++t)
            copyFloats(copy.data() + copyAt + t * kBlock * sizeof(float), x.data() + at, kBlock * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        copyAt = copyAt + 2 * blockBytes <= copy.size() ? copyAt + blockBytes : 0;
    };
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (uint32_t t = 0; t < kTraces; ++t) store.onAnalog(uint16_t(t), x.data() + at, kBlock);
        const Clock::time_point pushed = Clock::now();
        copyInto([](void* to, const void* from, size_t bytes) { std::memcpy(to, from, bytes); });
        const Clock::time_point copied = Clock::now();
        copyInto(bench::streamCopy);
        const Clock::time_point streamed = Clock::now();
        at = (at + 4099) % 65536;
        push += std::chrono::duration<double>(pushed - start).count();
        memcpySeconds += std::chrono::duration<double>(copied - pushed).count();
        streamingSeconds += std::chrono::duration<double>(streamed - copied).count();
        state.SetIterationTime(std::chrono::duration<double>(streamed - start).count());
    }
    const double samples = double(state.iterations()) * kTraces * kBlock;
    state.counters["push_vs_plain_memcpy"] = memcpySeconds / push;
    state.counters["push_vs_streaming_copy"] = streamingSeconds / push;
    state.counters["push_ns_per_sample"] = push / samples * 1e9;
}
BENCHMARK(BM_StorePushVsMemcpy)->UseManualTime()->MinTime(2);

void BM_DigitalAppend(benchmark::State& state) {
    dsp::ChannelStore store;
    store.configure(0, 32, 1000000);
    std::vector<uint64_t> words(256);
    for (size_t i = 0; i < words.size(); ++i) words[i] = (i * 0x9E3779B97F4A7C15ull) >> 40;
    for (auto _ : state) store.onDigital(words.data(), uint32_t(words.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}
BENCHMARK(BM_DigitalAppend);

// A 2000-pixel plot of a whole full trace, by window length: the cost follows the points returned.
void BM_FetchWindow(benchmark::State& state) {
    const auto window = uint64_t(state.range(0));
    dsp::ChannelTrace trace(window, 0);
    const std::vector<float> x = signal(1 << 20);
    for (uint64_t k = 0; k < window; k += x.size()) trace.push(x.data(), std::min<uint64_t>(x.size(), window - k));
    const uint32_t pixels = 2000;
    std::vector<dsp::ChannelTrace::Point> points(4 * dsp::ChannelTrace::kMaxBuckets + 64);
    uint64_t n = 0;
    for (auto _ : state) {
        n = trace.fetch(0, window, pixels, 1, points.data(), points.size());
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = double(n);
    state.counters["bucket"] = double(trace.pickBucketSize(window, pixels, 1));
    state.counters["ns_per_point"] = benchmark::Counter(double(state.iterations()) * double(n) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FetchWindow)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Arg(60000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
