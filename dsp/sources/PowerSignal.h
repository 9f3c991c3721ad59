#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/sources/PowerInject.h"
#include "dsp/sources/VirtualConfig.h"

namespace dsp {

enum class PowerWiring : uint8_t { ThreeWire = 0, FourWire = 1 };

// The undisturbed three-phase test signal: channels 0 to 2 voltages, 3 to 5 currents.
struct PowerSignalConfig {
    PowerWiring wiring = PowerWiring::FourWire;
    std::string phaseOrder = "abc";  // or "acb"
    double nominalHz = 50;
    double voltagePeak = 311.1269837;
    double currentPeak = 14.1421356;
    double currentLagDeg = 30;
    double zeroSeqVoltagePeak = 0;  // four-wire only
    double zeroSeqCurrentPeak = 0;
    double zeroSeqAngleDeg = 0;  // of the zero-sequence current

    bool operator==(const PowerSignalConfig&) const = default;
};

constexpr uint32_t kPowerChannels = 6;

// "Ua" … "Ic" (four-wire) or "Uab" … "Ic" (three-wire); empty above channel 5.
const char* powerChannelName(PowerWiring wiring, uint32_t channel);
// Peak of a voltage or current channel including its zero sequence.
double powerSignalBasePeak(const PowerSignalConfig& config, bool voltage);
// The undisturbed value of a channel in closed form.
double powerSignalBaseValue(const PowerSignalConfig& config, double fs, uint64_t sampleIndex, uint32_t channel);
// Equal wiring, phase order and numbers (a NaN equals nothing).
bool samePowerSignalConfig(const PowerSignalConfig& a, const PowerSignalConfig& b);
bool checkPowerSignal(const PowerSignalConfig& config, const FrameLayout& layout, double fs, double lowest,
                      double highest, std::string& error);
bool checkPowerSignalNoise(const PowerSignalConfig& config, const NoiseConfig& noise, const FrameLayout& layout,
                           double lowest, double highest, std::string& error);

// The running power test signal: six values per sample point from a phase accumulator that stays
// continuous through every frequency change, with disturbances ramping in and expiring.
// No lock of its own: the device calls it under its spike lock.
class PowerSignalRuntime {
public:
    // Linear over sample indices [start, end]; end = start jumps at once.
    struct Ramp {
        double from = 0;
        double to = 0;
        uint64_t start = 0;
        uint64_t end = 0;

        void set(double from, double to, uint64_t start, uint64_t length);
        double at(uint64_t sampleIndex) const;
    };

    // An accepted disturbance waiting for its start sample.
    struct Scheduled {
        uint64_t start = 0;
        uint64_t end = 0;  // 0 = until restored
        uint64_t transition = 0;
        PowerInject inject;
    };

    // Consecutive sample points in which no disturbance starts or expires, each with the live state
    // `sample` would see, and the values through fastSin within `tolerance` of what it would give.
    static constexpr uint32_t kBlockPoints = 256;
    struct Block {
        uint64_t first = 0;
        uint32_t count = 0;
        std::array<double, kBlockPoints> accumulator{};
        std::array<std::array<double, kBlockPoints>, kPowerChannels> amplitude{};  // factor
        std::array<std::array<double, kBlockPoints>, kPowerChannels> offset{};     // radians
        std::array<std::array<double, kBlockPoints>, kPowerChannels> value{};
        std::array<double, kPowerChannels> tolerance{};
    };

    void reset(const PowerSignalConfig& config, double fs, double lowest, double highest);
    // Called once per sample point with consecutive indices.
    void sample(uint64_t sampleIndex, double out[kPowerChannels]);
    // `sample` for up to `maxCount` consecutive points from `first`, ending early before a point at
    // which a disturbance starts or expires; the next call continues where this one ended.
    const Block& sampleBlock(uint64_t first, uint32_t maxCount);
    // Exactly what `sample` gives for channel c at point i of the last block.
    double exactValue(uint32_t channel, uint32_t i) const;

    double basePeak(uint32_t channel) const;
    double basePhase(uint32_t channel) const;
    double channelAmpAt(uint32_t channel, uint64_t sampleIndex) const;
    void resetDynamic();

    // Validates a disturbance against aliasing and clipping and schedules it for `start`.
    bool queue(const PowerInject& inject, double noiseUpper, double noiseLower, uint64_t start, std::string& error);
    PowerInjectionStatus status(uint64_t now) const;
    uint64_t durationSamples(double cycles) const;
    uint64_t tauSamples(double ms) const;
    void applyInjectToTarget(const PowerInject& inject, uint64_t start, uint64_t end);
    bool validateTargetPeak(const PowerInject& inject, double noiseUpper, double noiseLower, uint64_t now,
                            std::string& error) const;
    void applyStart(const Scheduled& scheduled, uint64_t sampleIndex);
    void applyExpiry(uint64_t sampleIndex);
    void resetTargets();

private:
    struct Frequency {
        Ramp ramp;
        bool active = false;
        uint64_t end = 0;  // 0 = until restored
        uint64_t transition = 0;
    };
    struct Channel {
        Ramp amplitude;  // factor, 1 = undisturbed
        Ramp phase;      // offset in radians
        bool active = false;
        uint64_t end = 0;
        uint64_t transition = 0;
    };
    struct Harmonic {
        bool on = false;
        uint32_t order = 0;
        double amplitude = 0;  // code units
        double phase = 0;      // radians
        uint64_t end = 0;
    };
    struct TargetChannel {
        double factor = 1;
        double offset = 0;  // radians
        bool active = false;
        uint64_t end = 0;
    };
    struct TargetHarmonic {
        bool on = false;
        uint32_t order = 0;
        double percent = 0;
        double phaseDeg = 0;
        uint64_t end = 0;
    };
    struct Targets {
        double frequency = 50;
        bool frequencyActive = false;
        uint64_t frequencyEnd = 0;
        std::array<TargetChannel, kPowerChannels> channels{};
        std::array<TargetHarmonic, 8> harmonics{};
    };

    double remainingCycles(uint64_t end, uint64_t now) const;
    // Steps of `sample`: the disturbances due at the point, one channel's value, the next phase.
    void startAndExpire(uint64_t sampleIndex);
    double valueAt(uint32_t channel, double accumulator, double amplitude, double offset) const;
    double advancedAccumulator(double accumulator, double f) const;
    // The earliest sample index at which a scheduled disturbance starts or a held one expires.
    uint64_t nextEvent() const;
    void fastValues();

    PowerSignalConfig config_;
    double fs_ = 0;
    double lowest_ = 0;
    double highest_ = 0;
    double accumulator_ = 0;  // radians in [0, 2π)
    bool sampled_ = false;
    uint64_t lastSample_ = 0;
    Frequency frequency_;
    std::array<Channel, kPowerChannels> channels_{};
    std::array<Harmonic, 8> harmonics_{};  // four voltage slots, then four current slots
    Targets targets_;
    std::vector<Scheduled> scheduled_;
    Block block_;
};

}  // namespace dsp
