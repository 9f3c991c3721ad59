/*
 * Runs derived signal definitions over sample stores and compares the outputs sample by sample.
 * Raw channels take the first slots of a store and the outputs follow them, so each test pushes
 * input, calls compute for a range of samples and reads the later slots. Invalid samples are
 * replaced by held values and counted per output, and that rule recurs in nearly all the tests.
 * Filters and held values carry state from call to call, so results must not depend on how the
 * stream is divided, and only a reset may clear them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/DerivedSignals.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace {

using dsp::ChannelStore;
using dsp::DerivedDef;
using dsp::DerivedInput;
using dsp::DerivedSignals;
using namespace derivedtest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void push(ChannelStore& store, uint16_t slot, const std::vector<float>& samples) {
    store.onAnalog(slot, samples.data(), static_cast<uint32_t>(samples.size()));
}

// A failed ASSERT returns from this helper only, so the test itself goes on with a stage that was
// not configured.
void compile(DerivedSignals& stage, const std::vector<DerivedDef>& defs, uint32_t rawCount, uint32_t block = 64,
             double fs = 1000) {
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(stage.configure(defs, rawCount, fs, block, error, problems)) << error;
}

void expectSamples(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
    // The length has to match before the loop, which indexes both vectors by the size of the
    // first.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " sample " << i;
}

TEST(DerivedCompute, PerSampleRules) {
    // Smoothing factor of the one-pole low-pass at 100 Hz and 1000 samples per second, about
    // 0.467. A step from 10 down to 0 thus leaves 10 - 4.67 = 5.33 after one sample.
    const float alpha = float(1.0 - std::exp(-2.0 * M_PI * 100.0 / 1000.0));
    struct Case {
        DerivedDef def;
        std::vector<float> ch0, ch1;
        std::vector<float> expected;
        uint64_t invalid;
    };
    DerivedDef scale = def("d", "scale", {raw(0)});
    scale.k = 2;
    scale.b = 1;
    // Each row gives channel 0, channel 1, the expected output and the invalid count. In the sub
    // row the NaN is replaced by the 1 before it, giving 1 - 1 = 0, and the infinity by the
    // earlier 1, giving 5 - 1 = 4, which makes two invalid operands. Division by zero and the root
    // of a negative number repeat the last output instead.
    const Case cases[] = {
        {def("d", "add", {raw(0), raw(1)}), {1, 2}, {10, 20}, {11, 22}, 0},
        {def("d", "sub", {raw(0), raw(1)}), {1, kNaN, 5}, {1, 1, kInf}, {0, 0, 4}, 2},
        {def("d", "add", {raw(0), raw(1)}), {1, kNaN}, {2, kNaN}, {3, 3}, 2},  // both invalid: 2
        {def("d", "add", {raw(0), raw(0)}), {1, kNaN, 3}, {}, {2, 2, 6}, 1},   // one slot: 1
        {def("d", "sub", {raw(0), raw(0)}), {7}, {}, {0}, 0},
        {def("d", "mul", {raw(0), raw(1)}), {3, -2}, {4, 4}, {12, -8}, 0},
        {def("d", "div", {raw(0), raw(1)}), {1, 4, 6}, {1, 0, 2}, {1, 1, 3}, 1},
        {def("d", "div", {raw(0), raw(1)}), {5, 1}, {0, 1}, {0, 1}, 1},  // nothing to hold yet: 0
        {def("d", "div", {raw(0), raw(0)}), {0, 2}, {}, {0, 1}, 1},
        {def("d", "min", {raw(0), raw(1)}), {1, 5}, {3, 2}, {1, 2}, 0},
        {def("d", "max", {raw(0), raw(1)}), {1, 5}, {3, 2}, {3, 5}, 0},
        {def("d", "abs", {raw(0)}), {-2, kNaN}, {}, {2, 2}, 1},
        {def("d", "sqrt", {raw(0)}), {4, -1, 9}, {}, {2, 2, 3}, 1},
        {scale, {kNaN, 3}, {}, {1, 7}, 1},  // the invalid operand becomes 0, then k * 0 + b
        {filter("d", "lowpass", raw(0), 100), {kNaN, kNaN, 10, 10, 0}, {}, {0, 0, 10, 10, 10 - 10 * alpha}, 2},
        {filter("d", "lowpass", raw(0), 100), {4, kNaN}, {}, {4, 4}, 1},
        {filter("d", "highpass", raw(0), 100), {3, 3, 3, kNaN}, {}, {0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        ChannelStore store;
        store.configure(3, 0, 64);
        push(store, 0, c.ch0);
        // An empty channel 1 stands for zeros. It still gets as many samples as channel 0, so both
        // channels stay equally long.
        push(store, 1, c.ch1.empty() ? std::vector<float>(c.ch0.size(), 0.0f) : c.ch1);
        DerivedSignals stage;
        compile(stage, {c.def}, 2);
        stage.compute(store, 0, static_cast<uint32_t>(c.ch0.size()));
        expectSamples(held(store, 2), c.expected, c.def.op);
        EXPECT_EQ(stage.invalidCount(0), c.invalid) << c.def.op;
        // There is only one definition, so index 1 is out of range and must read as 0.
        EXPECT_EQ(stage.invalidCount(1), 0u);
    }

    ChannelStore store;
    store.configure(2, 0, 8);
    // Negative zero is not below zero, so the root accepts it and returns negative zero as IEEE
    // 754 requires. The sign bit is checked because -0 and 0 compare equal.
    push(store, 0, {-0.0f});
    DerivedSignals stage;
    compile(stage, {def("d", "sqrt", {raw(0)})}, 1);
    stage.compute(store, 0, 1);
    EXPECT_TRUE(std::signbit(held(store, 1)[0]));
    EXPECT_EQ(stage.invalidCount(0), 0u);
}

// Gain of y = a (y + x - x_prev) at f, computed from its transfer function.
double highpassGain(double alpha, double f, double fs) {
    // The delay of one sample at frequency f, written as a rotation on the unit circle.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / fs);
    return std::abs(alpha * (1.0 - z1) / (1.0 - alpha * z1));
}

TEST(DerivedCompute, HighPassPassesTheSignalAndBlocksDc) {
    const double fs = 1000;
    const size_t n = 4000;
    std::vector<float> tone(n), step(n);
    for (size_t i = 0; i < n; ++i) {
        tone[i] = float(std::sin(2 * M_PI * 50 * double(i) / fs));
        step[i] = i < 100 ? 0.0f : 5.0f;
    }
    ChannelStore store;
    store.configure(4, 0, n);
    push(store, 0, tone);
    push(store, 1, step);
    DerivedSignals stage;
    compile(stage, {filter("hp", "highpass", raw(0), 1.0), filter("dc", "highpass", raw(1), 1.0)}, 2, 512, fs);
    stage.compute(store, 0, n);

    const std::vector<float> out = held(store, 2);
    double peak = 0;
    // The last 200 samples hold ten full periods of the 50 Hz tone, long after the start-up
    // transient has died away.
    for (size_t i = n - 200; i < n; ++i) peak = std::max(peak, double(std::fabs(out[i])));
    const double alpha = std::exp(-2 * M_PI * 1.0 / fs);
    EXPECT_GT(peak, 0.99);
    EXPECT_NEAR(peak, highpassGain(alpha, 50, fs), 2e-3);

    const std::vector<float> dc = held(store, 3);
    EXPECT_EQ(dc[99], 0.0f);
    EXPECT_NEAR(dc[100], 5 * alpha, 1e-5);  // the step passes, then decays with the pole
    // Sample 100 + k of the output is 5 * alpha^(k + 1), so sample 600 has the exponent 501 and a
    // value of about 0.21.
    EXPECT_NEAR(dc[600], 5 * std::pow(alpha, 501), 1e-3);
    EXPECT_LT(std::fabs(dc[n - 1]), 1e-4);
}

TEST(DerivedCompute, BlocksChainsAndResumedCalls) {
    // d2 reads d1 which is listed after it; d3 reads d2. Results must not depend on the block length or on
    // how the stream is split into calls.
    std::vector<DerivedDef> defs = {def("d2", "mul", {ref("d1"), raw(1)}), filter("d1", "lowpass", raw(0), 50),
                                    def("d3", "add", {ref("d2"), ref("d1")})};
    std::vector<float> a(300), b(300);
    // Infinities and NaNs are scattered at unrelated intervals, so held values are needed at many
    // positions relative to the block and call boundaries.
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = float(i % 17) - (i % 41 == 3 ? kInf : 0.0f);
        b[i] = i % 29 == 0 ? kNaN : float(i % 5);
    }
    auto run = [&](uint32_t block, std::vector<uint32_t> calls) {
        ChannelStore store;
        store.configure(5, 0, 512);
        DerivedSignals stage;
        compile(stage, defs, 2, block);
        uint64_t start = 0;
        for (uint32_t count : calls) {
            // Each call appends just its own part of the input before computing it. The ring of
            // 512 is larger than the 300 samples, so nothing is lost here.
            store.onAnalog(0, a.data() + start, count);
            store.onAnalog(1, b.data() + start, count);
            stage.compute(store, start, count);
            start += count;
        }
        std::vector<std::vector<float>> outs;
        for (uint32_t slot = 2; slot < 5; ++slot) outs.push_back(held(store, slot));
        // The invalid counts become a fourth series, so the comparison below covers them along
        // with the samples.
        outs.push_back({float(stage.invalidCount(0)), float(stage.invalidCount(1)), float(stage.invalidCount(2))});
        return outs;
    };
    const auto reference = run(1024, {300});
    ASSERT_EQ(reference[0].size(), 300u);
    // The calls in each variant add up to 300, with block lengths of 1, 7, 64 and even 0. Equality
    // is exact, not approximate: the split may not change even the rounding.
    for (const auto& variant : {run(1, {300}), run(0, {300}), run(7, {100, 1, 199}), run(64, {13, 287})})
        for (size_t k = 0; k < reference.size(); ++k)
            for (size_t i = 0; i < reference[k].size(); ++i) ASSERT_EQ(variant[k][i], reference[k][i]) << k << " " << i;
    // Slot 2 is d1 (dependency order), slot 3 is d2 = d1 * b.
    const auto& d1 = reference[0];
    EXPECT_FLOAT_EQ(reference[1][10], d1[10] * b[10]);
    EXPECT_FLOAT_EQ(reference[2][10], reference[1][10] + d1[10]);
}

TEST(DerivedCompute, StaysAlignedWhenABatchOutrunsTheRing) {
    // A ring of 16 samples receives 40 at once: the 24 it lost become held, counted samples, so output k
    // still belongs to input k.
    for (uint32_t block : {64u, 8u, 5u}) {
        ChannelStore store;
        store.configure(2, 0, 16);
        std::vector<float> first(40);
        for (size_t i = 0; i < first.size(); ++i) first[i] = float(i);
        push(store, 0, first);
        DerivedSignals stage;
        compile(stage, {def("d", "abs", {raw(0)})}, 1, block);
        stage.compute(store, 0, 40);
        const dsp::ChannelTrace& out = *store.trace(1);
        ASSERT_EQ(out.samplesWritten(), 40u) << block;
        EXPECT_EQ(stage.invalidCount(0), 24u) << block;
        // Indices are absolute positions in the stream, and only the last 16 are still in the
        // ring.
        for (uint64_t k = 24; k < 40; ++k) EXPECT_EQ(out.sampleAt(k), float(k)) << block;

        // The next call loses nothing, so the count stays at 24 and sample 41 is the second of the
        // two new ones.
        push(store, 0, {-50, -51});
        stage.compute(store, 40, 2);
        EXPECT_EQ(out.samplesWritten(), 42u);
        EXPECT_EQ(out.sampleAt(41), 51.0f);
        EXPECT_EQ(stage.invalidCount(0), 24u);
    }
}

TEST(DerivedCompute, PaddingResetAndMissingChannels) {
    ChannelStore store;
    store.configure(3, 0, 64);
    push(store, 0, {4, 9});
    DerivedSignals stage;
    compile(stage, {def("a", "sqrt", {raw(0)}), filter("b", "lowpass", raw(0), 10)}, 1, 4);
    // Padding by 0 adds nothing. The 6 that follow are more than one block of 4, so the padding
    // has to continue past a block.
    stage.padInvalid(store, 0);
    stage.padInvalid(store, 6);
    for (uint32_t slot : {1u, 2u}) {
        const std::vector<float> out = held(store, slot);
        ASSERT_EQ(out.size(), 6u);
        for (float v : out) EXPECT_TRUE(std::isnan(v));
    }
    EXPECT_EQ(stage.invalidCount(0), 0u);  // padding is not counted

    push(store, 0, {kNaN, 16});
    stage.compute(store, 2, 2);
    EXPECT_EQ(stage.invalidCount(0), 1u);
    // Clears the counts along with the filter and hold states. Index 7 has no definition and reads
    // as 0.
    stage.resetStates();
    EXPECT_EQ(stage.invalidCount(0), 0u);
    EXPECT_EQ(stage.invalidCount(1), 0u);
    EXPECT_EQ(stage.invalidCount(7), 0u);
    store.reset();
    push(store, 0, {25});
    stage.compute(store, 0, 1);
    EXPECT_EQ(held(store, 1), std::vector<float>{5});
    // Had the filter kept its state from the 16 before, a 10 Hz low-pass would have moved only a
    // little towards 25.
    EXPECT_EQ(held(store, 2), std::vector<float>{25});  // the low-pass starts over from the first sample

    // A store without the output slots is left alone.
    ChannelStore small;
    // The stage needs three slots, one raw and two outputs. Slot 1 exists here, but nothing may be
    // written to it either, as the set of outputs is incomplete.
    small.configure(2, 0, 64);
    push(small, 0, {1});
    stage.compute(small, 0, 1);
    stage.padInvalid(small, 3);
    EXPECT_EQ(small.trace(1)->samplesWritten(), 0u);
}

}  // namespace
