/*
 * Tests the free functions that the virtual source's configuration relies on: the code range of a
 * sample type, rounding and clamping into it, the worst-case wave peak, and channel selection for
 * noise. They take plain values and share no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/sources/VirtualConfig.h"

namespace {

using dsp::SampleType;

TEST(VirtualConfig, CodeRangeOfEveryTypeAndUnknownLeavesValues) {
    struct Row {
        SampleType type;
        double lowest, highest;
    };
    // Float32 has finite bounds of 1e30 either way, not the limits of the type.
    const Row rows[] = {{SampleType::Int16, -32768, 32767},
                        {SampleType::Uint16, 0, 65535},
                        {SampleType::Int32, -2147483648.0, 2147483647.0},
                        {SampleType::Uint32, 0, 4294967295.0},
                        {SampleType::Float32, -1e30, 1e30}};
    for (const Row& row : rows) {
        double lo = 7, hi = 7;
        dsp::virtualCodeRange(row.type, lo, hi);
        EXPECT_EQ(lo, row.lowest);
        EXPECT_EQ(hi, row.highest);
    }
    // Two different start values, so that swapped or overwritten outputs would show.
    double lo = 7, hi = 8;
    dsp::virtualCodeRange(static_cast<SampleType>(9), lo, hi);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 8);
}

// Halves go away from zero: 2.5 gives 3, where rounding to even would give 2. NaN has no integer
// value, so integer types get 0, as does an unknown type.
TEST(VirtualConfig, QuantizeRoundsHalfAwayAndClamps) {
    struct Row {
        double value;
        SampleType type;
        double expected;
    };
    const Row rows[] = {
        {2.5, SampleType::Int16, 3},
        {-2.5, SampleType::Int16, -3},
        {40000, SampleType::Int16, 32767},
        {-40000, SampleType::Int16, -32768},
        {-0.4, SampleType::Uint32, 0},
        {-7, SampleType::Uint32, 0},
        {5e9, SampleType::Uint32, 4294967295.0},
        {65535.4, SampleType::Uint16, 65535},
        {-3e9, SampleType::Int32, -2147483648.0},
        {1.1, SampleType::Float32, static_cast<double>(1.1f)},
        {123.0, static_cast<SampleType>(9), 0},
        {std::numeric_limits<double>::quiet_NaN(), SampleType::Int16, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dsp::quantizeToType(row.value, row.type), row.expected) << row.value;
    }
    // NaN is unequal to itself, so it cannot be a row compared with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(dsp::quantizeToType(std::nan(""), SampleType::Float32)));
}

// The peak is 100 + 20 = 120, while the count is 2: a slot is in use by its order, not by what it
// adds.
TEST(VirtualConfig, PeakAndHarmonicCountCountSlotsInUse) {
    dsp::WaveConfig wave;
    wave.amplitude = 100;
    wave.harmonics[0] = {3, 20, 0};
    wave.harmonics[1] = {5, -10, 0};  // in use, but a negative amplitude adds no peak
    wave.harmonics[2] = {0, 50, 0};   // unused
    EXPECT_DOUBLE_EQ(dsp::virtualWavePeak(wave), 120);
    EXPECT_EQ(dsp::virtualHarmonicCount(wave), 2u);
}

// The enabled flag is left unset, so a caller that cares about it must test it separately.
TEST(VirtualConfig, NoiseSelectedIgnoresTheEnabledFlag) {
    dsp::NoiseConfig noise;
    noise.channels = {2, 5};
    EXPECT_TRUE(dsp::noiseSelected(noise, 5));
    EXPECT_FALSE(dsp::noiseSelected(noise, 0));
}

}  // namespace
