/*
 * Checks the sample formulas of the virtual signal source against values worked out by hand or
 * recomputed here. The tests cover the plain analog and digital waves first, then seeded noise,
 * then spikes laid over both. Each value is asked for by channel and sample index, so the tests
 * jump between samples freely. Most analog cases share a wave of 20 samples per period, which puts
 * quarter periods on whole samples.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/sources/VirtualWaveform.h"

namespace {

using dsp::SampleType;

constexpr double kTwoPi = 6.283185307179586;

dsp::WaveConfig wave50HzAt1kHz(uint8_t shape) {
    dsp::WaveConfig wave;
    wave.shape = shape;
    wave.amplitude = 1000;
    wave.frequencyHz = 50;  // 20 samples per period
    wave.sampleRate = 1000;
    return wave;
}

// The spike covers samples start to start + count - 1, so start 10 with count 5 ends at 14. For a
// digital spike, value 0 clears the bit and 1 sets it.
dsp::SpikeSpec spike(bool analog, uint32_t channel, uint64_t start, uint32_t count, double value) {
    dsp::SpikeSpec s;
    s.analog = analog;
    s.channel = channel;
    s.startSample = start;
    s.count = count;
    s.value = value;
    return s;
}

TEST(VirtualWaveform, TriangleStartsAtItsMinimumAndPeaksAtHalfPeriod) {
    const dsp::WaveConfig wave = wave50HzAt1kHz(dsp::kWaveTriangle);
    const struct {
        uint64_t sample;
        // Sample 2 is 0.1 of a period, so the rising half gives 4 * 0.1 - 1 = -0.6, or -600 at
        // amplitude 1000.
        double value;
    } points[] = {{0, -1000}, {5, 0}, {10, 1000}, {15, 0}, {20, -1000}, {2, -600}};
    for (const auto& p : points) {
        EXPECT_EQ(dsp::virtualAnalogValue(wave, SampleType::Int16, 0, p.sample), p.value) << p.sample;
    }
}

TEST(VirtualWaveform, UnsignedTypesAreLiftedByThePeak) {
    dsp::WaveConfig wave = wave50HzAt1kHz(dsp::kWaveSine);
    EXPECT_EQ(dsp::virtualAnalogValue(wave, SampleType::Uint16, 0, 0), 1000);
    EXPECT_EQ(dsp::virtualAnalogValue(wave, SampleType::Uint16, 0, 5), 2000);
    EXPECT_EQ(dsp::virtualAnalogValue(wave, SampleType::Uint16, 0, 15), 0);
    wave.harmonics[0] = {3, 200, 0};  // the lift grows with the harmonic's amplitude
    // The sine and its third harmonic are both zero at sample 0, so what remains is the lift
    // alone: 1000 + 200 = 1200.
    EXPECT_EQ(dsp::virtualAnalogValue(wave, SampleType::Uint32, 0, 0), 1200);
    wave.sampleRate = 0;
    // A zero sample rate gives plain 0, without the lift.
    EXPECT_EQ(dsp::virtualAnalogValue(wave, SampleType::Uint16, 0, 5), 0);
}

TEST(VirtualWaveform, SineWithHarmonicsFollowsChannelPhaseSteps) {
    dsp::WaveConfig wave = wave50HzAt1kHz(dsp::kWaveTriangle);
    wave.phaseStep = 0.25;
    // A harmonic holds its order, amplitude and phase in cycles. Slots 0 and 2 stay at their
    // defaults and must add nothing, so gaps in the array are allowed.
    wave.harmonics[1] = {3, 100, 0.1};
    wave.harmonics[3] = {5, 40, 0.5};
    // A triangle fundamental still gets sine harmonics; check them through a sine fundamental.
    for (uint8_t shape : {dsp::kWaveSine, dsp::kWaveTriangle}) {
        wave.shape = shape;
        for (uint32_t channel : {0u, 1u, 3u}) {
            for (uint64_t s : {0u, 3u, 7u, 1234u}) {
                const double t = s / 1000.0;
                const double base = channel * 0.25;
                // For channel 3 at sample 1234 this is 61.7 + 0.75 = 62.45, which wraps to 0.45;
                // the triangle then gives 3.2 * 0.25 = 0.8.
                const double cycles = std::fmod(50 * t + base, 1.0);
                const double fundamental = shape == dsp::kWaveSine ? std::sin(kTwoPi * cycles)
                                                                   : (cycles < 0.5 ? 4 * cycles - 1 : 3 - 4 * cycles);
                // The channel's phase step is multiplied by the harmonic's order, so channel 1
                // moves the third harmonic by 3 * 0.25 = 0.75 cycles. This keeps the whole
                // waveform's form while it shifts in time.
                const double expected = 1000 * fundamental + 100 * std::sin(kTwoPi * (150 * t + 3 * base + 0.1)) +
                                        40 * std::sin(kTwoPi * (250 * t + 5 * base + 0.5));
                EXPECT_NEAR(dsp::virtualAnalogValue(wave, SampleType::Float32, channel, s), expected, 1e-3)
                    << "shape " << int(shape) << " channel " << channel << " sample " << s;
            }
        }
    }
    // Channel 1 leads channel 0 by a quarter period.
    wave.harmonics = {};
    // The shape is still the triangle left by the loop above. A step of 0.25 cycles is 5 of the 20
    // samples, hence s + 5.
    for (uint64_t s = 0; s < 40; ++s) {
        EXPECT_EQ(dsp::virtualAnalogValue(wave, SampleType::Int16, 1, s),
                  dsp::virtualAnalogValue(wave, SampleType::Int16, 0, s + 5));
    }
}

TEST(VirtualWaveform, DigitalBitsAreShiftedSquareWavesAtTheirPhysicalPositions) {
    dsp::WaveConfig wave;
    wave.sampleRate = 1000;
    wave.digitalFlipHz = 100;  // 10 samples per period
    wave.digitalPhaseStep = 0.5;
    for (uint64_t s = 0; s < 20; ++s) {
        EXPECT_EQ(dsp::virtualDigitalLevel(wave, 0, s), s % 10 < 5) << s;
        EXPECT_EQ(dsp::virtualDigitalLevel(wave, 1, s), s % 10 >= 5) << s;
    }
    dsp::FrameLayout layout;
    layout.digitalBits = 16;
    layout.bigEndian = true;
    layout.msbFirst = true;
    // Even bits high at sample 0: channel i sits at bit 15 - i in this layout.
    EXPECT_EQ(dsp::virtualDigitalWord(wave, layout, 0), 0xAAAAu);
    // Half a period later each bit has flipped. The phase step of 0.5 puts neighbouring channels
    // in opposition, so the two words are complements.
    EXPECT_EQ(dsp::virtualDigitalWord(wave, layout, 5), 0x5555u);
    wave.sampleRate = 0;
    EXPECT_FALSE(dsp::virtualDigitalLevel(wave, 0, 0));
}

// The SplitMix64 finaliser, written out here so that the expected noise doesn't come from the code
// under test. It relies on unsigned multiplication wrapping modulo 2^64.
uint64_t mixForTest(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST(VirtualWaveform, NoiseIsTheSeededSplitMixFormula) {
    dsp::NoiseConfig noise;
    noise.enabled = true;
    noise.lo = -50;
    noise.hi = 150;
    noise.seed = 12345;
    noise.channels = {0, 2};
    for (uint32_t channel : {0u, 2u}) {
        for (uint64_t s : {0ull, 1ull, 99ull, 1ull << 40}) {
            // The sample index is hashed first, and the seed and channel enter in the second
            // round. The index 1 << 40 would collide with 0 if the upper 32 bits were dropped.
            const uint64_t h = mixForTest(s + 0x9E3779B97F4A7C15ull);
            const uint64_t z = mixForTest(h + 12345 + 0x9E3779B97F4A7C15ull + channel * 0xD1B54A32ull);
            // The top 53 bits fit a double exactly and scale to [0, 1); the span 150 - (-50) = 200
            // then maps them to -50 up to 150. The comparison is exact, so a change in the
            // formula's rounding can fail it.
            const double expected = -50 + std::ldexp(static_cast<double>(z >> 11), -53) * 200;
            EXPECT_EQ(dsp::virtualNoiseValue(noise, channel, s), expected);
        }
    }
    EXPECT_NE(dsp::virtualNoiseValue(noise, 0, 7), dsp::virtualNoiseValue(noise, 2, 7));
    EXPECT_EQ(dsp::virtualNoiseValue(noise, 1, 7), 0);  // not chosen
    noise.enabled = false;
    EXPECT_EQ(dsp::virtualNoiseValue(noise, 0, 7), 0);
}

TEST(VirtualWaveform, SpikesOverrideWithTheLastMatchWinning) {
    const dsp::WaveConfig wave = wave50HzAt1kHz(dsp::kWaveTriangle);
    dsp::NoiseConfig noise;
    noise.enabled = true;
    // Equal bounds make the noise a constant 0.6, so the expected sums can be worked out by hand.
    noise.lo = 0.6;
    noise.hi = 0.6;
    noise.channels = {0};
    const std::vector<dsp::SpikeSpec> spikes{spike(true, 0, 10, 5, 111.4), spike(true, 0, 12, 5, -222),
                                             spike(false, 0, 0, 100, 0)};
    // Outside the spikes: the quantised triangle plus 0.6 of noise, quantised again.
    const struct {
        uint64_t sample;
        double value;
    } points[] = {{9, 801}, {10, 111}, {11, 111}, {12, -222}, {16, -222}, {17, -399}};
    for (const auto& p : points) {
        EXPECT_EQ(dsp::virtualAnalogValueInjected(wave, noise, spikes, SampleType::Int16, 0, p.sample), p.value)
            << p.sample;
    }
    double value = 0;
    EXPECT_FALSE(dsp::spikeValueAt(spikes, true, 1, 12, value));
    EXPECT_TRUE(dsp::spikeValueAt(spikes, true, 0, 14, value));
    EXPECT_EQ(value, -222);
}

TEST(VirtualWaveform, DigitalSpikesSetAndClearTheirBitInListOrder) {
    dsp::WaveConfig wave;
    wave.sampleRate = 1000;
    wave.digitalFlipHz = 1;  // every bit high for the first 500 samples
    dsp::FrameLayout layout;
    layout.digitalBits = 8;
    // The last two entries must change nothing: channel 9 lies outside the 8 bits, and the other
    // is analog.
    const std::vector<dsp::SpikeSpec> spikes{spike(false, 2, 10, 3, 0), spike(false, 2, 11, 1, 1),
                                             spike(false, 9, 10, 3, 0), spike(true, 3, 10, 3, 0)};
    EXPECT_EQ(dsp::virtualDigitalWordInjected(wave, layout, spikes, 9), 0xFFu);
    // Clearing channel 2 takes bit 2 out of 0xFF, giving 0xFB. At sample 11 the second spike sets
    // it again because it comes later in the list.
    EXPECT_EQ(dsp::virtualDigitalWordInjected(wave, layout, spikes, 10), 0xFBu);
    EXPECT_EQ(dsp::virtualDigitalWordInjected(wave, layout, spikes, 11), 0xFFu);
    EXPECT_EQ(dsp::virtualDigitalWordInjected(wave, layout, spikes, 12), 0xFBu);
    EXPECT_EQ(dsp::virtualDigitalWordInjected(wave, layout, spikes, 13), 0xFFu);
    layout.msbFirst = true;
    // With the most significant bit first, channel 2 moves to bit 7 - 2 = 5, so 0xDF is expected.
    EXPECT_EQ(dsp::virtualDigitalWordInjected(wave, layout, spikes, 10), 0xDFu);
}

}  // namespace
