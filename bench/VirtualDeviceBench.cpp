#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
