// Seconds of three-phase signal one power group processes per second of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/PowerAnalysis.h"

namespace {

// The signal has six channels: 0 to 2 are the voltages and 3 to 5 the currents of the same three
// phases. The wiring lists in runGroup rely on that order.
constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 10000;
constexpr uint32_t kSeconds = 10;
constexpr uint32_t kBlock = 1000;

dsp::DerivedInput raw(uint32_t ch) {
    dsp::DerivedInput in;
    in.ch = ch;
    return in;
}

// Four-wire voltages and currents with a 5th and 7th harmonic and a small frequency drift.
std::vector<std::vector<float>> synthesize() {
    const size_t n = size_t(kSampleRate) * kSeconds;
    std::vector<std::vector<float>> channels(6, std::vector<float>(n));
    for (size_t k = 0; k < n; ++k) {
        const double t = k / kSampleRate;
        // The drift sits in the phase, so the momentary frequency is its derivative: 50 + 0.05 *
        // 0.5 * cos(0.5 t), which swings between 49.975 and 50.025 Hz within the ten seconds.
        const double angle = 2 * kPi * (50 * t + 0.05 * std::sin(0.5 * t));
        for (int p = 0; p < 3; ++p) {
            // Each phase lags the one before by 120 degrees. The harmonics multiply the shifted
            // angle, so the 5th is shifted by 5 * 120 = 600 degrees, the same as 240.
            const double a = angle - p * 2 * kPi / 3;
            channels[p][k] = float(311 * std::cos(a) + 9 * std::cos(5 * a) + 4 * std::cos(7 * a + 0.3));
            channels[3 + p][k] = float(14 * std::cos(a - 0.5) + 2 * std::cos(5 * a - 1) + 1 * std::cos(7 * a));
        }
    }
    return channels;
}

void runGroup(benchmark::State& state, const std::vector<std::string>& outputs, uint32_t harmonics) {
    // Static, so the signal is made once, outside the timed loop, and shared by both benchmarks.
    static const std::vector<std::vector<float>> signal = synthesize();
    dsp::PowerConfig config;
    config.wiring = 1;
    config.voltage_inputs = {raw(0), raw(1), raw(2)};
    config.current_inputs = {raw(3), raw(4), raw(5)};
    config.outputs = outputs;
    config.harmonic_order = harmonics;
    dsp::PowerAnalysis stage;
    std::string error;
    std::vector<std::string> notes;
    if (!stage.setConfig(config, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    dsp::ChannelStore store;
    // outputCount() is read only after setConfig accepted the outputs, because the store needs
    // room for them behind the six raw channels.
    store.configure(6 + stage.outputCount(), 0, 1 << 16);
    if (!stage.configure({0, 1, 2, 3, 4, 5}, 6, kSampleRate, kBlock, error, notes)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const size_t n = signal[0].size();
    for (auto _ : state) {
        // Store and stage start over together, as each iteration feeds sample positions from 0
        // again.
        store.reset();
        stage.reset();
        // Each pass reads a full kBlock, so the signal length must be a multiple of it: 100000
        // samples make 100 blocks. All six channels get their block before the stage advances over
        // it.
        for (size_t first = 0; first < n; first += kBlock) {
            for (uint16_t ch = 0; ch < 6; ++ch) store.onAnalog(ch, signal[ch].data() + first, kBlock);
            benchmark::DoNotOptimize(stage.advance(store, first, kBlock));
        }
        benchmark::DoNotOptimize(stage.finalize(store));
    }
    // Signal seconds over elapsed seconds: 20 iterations in 2 s give 10 * 20 / 2 = 100.
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PowerIeee1459With31Harmonics(benchmark::State& state) {
    std::vector<std::string> outputs = dsp::defaultPowerOutputs();
    outputs.push_back("power_1459");
    runGroup(state, outputs, 31);
}

void BM_PowerFrequencyAndPhasorsOnly(benchmark::State& state) { runGroup(state, {"f", "theta"}, 31); }

}  // namespace

BENCHMARK(BM_PowerIeee1459With31Harmonics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PowerFrequencyAndPhasorsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
