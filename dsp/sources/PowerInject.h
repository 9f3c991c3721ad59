#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dsp/core/FrameLayout.h"

namespace dsp {

enum class PowerInjectKind : uint8_t { Fundamental = 0, Harmonics = 1, Frequency = 2, RestoreAll = 3 };

enum : uint8_t { kInjectVoltages = 0, kInjectCurrents = 1, kInjectBoth = 2 };

// One harmonic row of a disturbance; order 0 leaves the row unused.
struct PowerHarmonicInject {
    uint32_t order = 0;
    double percent = 0;   // of the base fundamental peak of its group
    double phaseDeg = 0;  // relative to the fundamental of the same channel
    double cycles = 0;    // nominal cycles; 0 = until restored

    bool operator==(const PowerHarmonicInject&) const = default;
};

// The harmonic table of a disturbance: four voltage rows, then four current rows.
struct PowerHarmonicInjectSet {
    std::array<PowerHarmonicInject, 4> voltage{};
    std::array<PowerHarmonicInject, 4> current{};
    bool clear = false;  // remove every harmonic

    // Slots 0 to 3 are the voltage rows, 4 to 7 the current rows.
    const PowerHarmonicInject& slot(uint32_t index) const { return index < 4 ? voltage[index] : current[index - 4]; }

    bool operator==(const PowerHarmonicInjectSet&) const = default;
};

// One disturbance of the virtual power test signal.
struct PowerInject {
    PowerInjectKind kind = PowerInjectKind::Fundamental;
    uint8_t target = kInjectVoltages;  // fundamental only
    std::array<double, 3> scale{1, 1, 1};
    std::array<double, 3> phaseDeg{0, 0, 0};
    double fundamentalCycles = 0;  // 0 = until restored or stopped
    double fundamentalTransitionMs = 10;
    bool restoreFundamental = false;
    PowerHarmonicInjectSet harmonics;
    double frequencyHz = 49;
    double frequencyCycles = 0;         // 0 = until restored or stopped
    double frequencyTransitionMs = 10;  // 0 = the speed changes at once
    bool restoreFrequency = false;
};

// One harmonic in force, as the realtime tab lists it.
struct PowerHarmonicStatus {
    bool voltage = true;
    uint32_t order = 0;
    double percent = 0;
    double phaseDeg = 0;
    double remaining = 0;  // nominal cycles; -1 = until restored
};

// The disturbances in force; remaining counts are nominal cycles, -1 = until restored.
struct PowerInjectionStatus {
    bool valid = false;
    double frequencyTarget = 50;
    bool frequencyHeld = false;
    bool frequencyRamping = false;
    double frequencyRemaining = 0;
    std::array<double, 6> scale{1, 1, 1, 1, 1, 1};
    std::array<double, 6> phaseDeg{};
    std::array<bool, 6> channelHeld{};
    std::array<double, 6> channelRemaining{};
    std::array<PowerHarmonicStatus, 8> harmonics{};
    uint32_t harmonicCount = 0;
};

// Refuses a layout other than six signed analog channels, then checks the disturbance's shape at
// sample rate `fs` and fundamental frequency `fundamentalHz`.
bool checkPowerInjectShape(const PowerInject& inject, const FrameLayout& layout, double fs, double fundamentalHz,
                           std::string& error);

}  // namespace dsp
