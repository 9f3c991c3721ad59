#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/sources/VirtualBlocks.h"
#include "dsp/sources/VirtualDevice.h"

namespace {

constexpr uint32_t kBufferBytes = 1 << 20;

void openOrDie(dsp::VirtualDevice& device, const dsp::VirtualDevice::Config& config) {
    device.configure(config);
    std::string error;
    if (!device.open(error)) {
        std::fprintf(stderr, "open failed: %s\n", error.c_str());
        std::abort();
    }
}

dsp::VirtualDevice::Config freeRun(uint32_t channels) {
    dsp::VirtualDevice::Config config;
    config.layout.analogChannels = channels;
    config.framePeriodUs = 50;
    config.framesPerRead = kBufferBytes;
    config.freeRun = true;
    return config;
}

// Reads about 1 MiB of whole frames per iteration, as fast as the device synthesises them.
void readFrames(benchmark::State& state, dsp::VirtualDevice& device) {
    std::vector<uint8_t> buffer(kBufferBytes);
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint32_t got = 0;
        device.read(buffer.data(), kBufferBytes, got, 20);
        benchmark::DoNotOptimize(buffer.data());
        bytes += got;
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void sine16Int16(benchmark::State& state) {
    dsp::VirtualDevice::Config config = freeRun(16);
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 10000;
    config.wave.phaseStep = 1.0 / 16;
    dsp::VirtualDevice device;
    openOrDie(device, config);
    readFrames(state, device);
}
BENCHMARK(sine16Int16)->Name("synth/16ch_int16_sine");

void powerWithHarmonics(benchmark::State& state) {
    dsp::VirtualDevice::Config config = freeRun(6);
    config.signalKind = dsp::kSignalThreePhase;
    dsp::VirtualDevice device;
    openOrDie(device, config);
    // All eight harmonic slots in use.
    dsp::PowerInject inject;
    inject.kind = dsp::PowerInjectKind::Harmonics;
    inject.harmonics.voltage = {{{5, 4, 0, 0}, {7, 3, 0, 0}, {11, 2, 0, 0}, {13, 1, 0, 0}}};
    inject.harmonics.current = {{{3, 8, 0, 0}, {5, 6, 0, 0}, {7, 4, 0, 0}, {9, 2, 0, 0}}};
    std::string error;
    if (!device.queuePowerInjection(inject, error)) {
        std::fprintf(stderr, "injection refused: %s\n", error.c_str());
        std::abort();
    }
    readFrames(state, device);
}
BENCHMARK(powerWithHarmonics)->Name("synth/power_6ch_int16_8_harmonics");

// Far into a run: the analog values of 16 channels sampled at 1 kHz, a 50 Hz wave, in the device's
// blocks from a point index of 36 s, 1 h or 6 h on, through the period cache (kept over the first
// period, as the device keeps it) beside the code before the cache: the fast sine, quantised where its
// tolerance decides, and the exact computation elsewhere. Both run in each iteration, in turns first;
// cache_over_before is the median of the iterations' ratios of their times, cache_share the share of
// points the cache decided.
struct FarShape {
    const char* name;
    dsp::SampleType type;
    uint8_t shape;
    double amplitude;
};

const FarShape kFarShapes[] = {
    {"int16_sine", dsp::SampleType::Int16, dsp::kWaveSine, 1000},
    {"int16_triangle", dsp::SampleType::Int16, dsp::kWaveTriangle, 1000},
    {"int32_sine", dsp::SampleType::Int32, dsp::kWaveSine, 1e9},
    {"int32_triangle", dsp::SampleType::Int32, dsp::kWaveTriangle, 1e9},
    {"float32_sine", dsp::SampleType::Float32, dsp::kWaveSine, 1000},
    {"float32_triangle", dsp::SampleType::Float32, dsp::kWaveTriangle, 1000},
};

void farIntoRun(benchmark::State& state, const FarShape& shape, uint64_t seconds) {
    using Clock = std::chrono::steady_clock;
    constexpr uint32_t kChannels = 16, kBlocks = 64, kPoints = dsp::kVirtualBlockPoints;
    dsp::WaveConfig wave;
    wave.shape = shape.shape;
    wave.amplitude = shape.amplitude;
    wave.phaseStep = 1.0 / kChannels;
    wave.sampleRate = 1000;
    dsp::PeriodCache cache;
    cache.reset(wave, shape.type, kChannels);
    double times[kPoints], out[kPoints];
    const auto block = [&](uint64_t first, uint32_t count, dsp::PeriodCache* through) {
        dsp::virtualBlockTimes(wave.sampleRate, first, count, times);
        for (uint32_t c = 0; c < kChannels; ++c) {
            dsp::virtualAnalogBlock(wave, {}, {}, shape.type, c, first, count, times, out, through);
            benchmark::DoNotOptimize(out);
        }
    };
    for (uint64_t first = 0; first < cache.period(); first += kPoints)
        block(first, uint32_t(std::min<uint64_t>(kPoints, cache.period() - first)), &cache);
    const uint64_t start = seconds * 1000;
    uint64_t served = 0;
    for (uint64_t k = 0; k < kBlocks; ++k) {
        for (uint32_t c = 0; c < kChannels; ++c) {
            bool undecided = false;
            if (!cache.take(c, start + k * kPoints, kPoints, out, undecided)) continue;
            served += uint64_t(std::count_if(out, out + kPoints, [](double code) { return !std::isnan(code); }));
        }
    }
    const auto run = [&](dsp::PeriodCache* through) {
        const Clock::time_point begin = Clock::now();
        for (uint64_t k = 0; k < kBlocks; ++k) block(start + k * kPoints, kPoints, through);
        return std::chrono::duration<double>(Clock::now() - begin).count();
    };
    double cached = 0, before = 0;
    std::vector<double> ratios;
    bool cacheFirst = true;
    for (auto _ : state) {
        const double a = cacheFirst ? run(&cache) : run(nullptr);
        const double b = cacheFirst ? run(nullptr) : run(&cache);
        cached += cacheFirst ? a : b;
        before += cacheFirst ? b : a;
        ratios.push_back(cacheFirst ? a / b : b / a);
        cacheFirst = !cacheFirst;
        state.SetIterationTime(a + b);
    }
    const double points = double(state.iterations()) * kBlocks * kPoints * kChannels;
    state.counters["cache_ns_per_point"] = cached / points * 1e9;
    state.counters["before_ns_per_point"] = before / points * 1e9;
    // The median of the iterations' ratios: an iteration that another process slowed down moves it little.
    std::nth_element(ratios.begin(), ratios.begin() + int64_t(ratios.size() / 2), ratios.end());
    state.counters["cache_over_before"] = ratios[ratios.size() / 2];
    state.counters["cache_share"] = double(served) / (double(kBlocks) * kPoints * kChannels);
}

const bool kFarRegistered = [] {
    for (const FarShape& shape : kFarShapes) {
        for (const auto& [label, seconds] : {std::pair{"36s", 36}, {"1h", 3600}, {"6h", 21600}}) {
            benchmark::RegisterBenchmark((std::string("far/16ch_1kHz_") + shape.name + "_" + label).c_str(), farIntoRun,
                                         shape, uint64_t(seconds))
                ->UseManualTime()
                ->MinTime(0.3);
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
