/*
 * Checks how a layout, a frame rate and a wanted window become a memory plan: ring, reserve,
 * samples, levels of detail and digital words. The expected values follow one formula, where a
 * point costs 4 + 6.4 bytes for each channel plus 8 bytes if there are digital bits. The window is
 * first brought into 0.05 to 60 seconds, then cut if the plan would exceed the budget.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/core/CapacityPlan.h"

namespace {

// Fields not set here, such as the sample type, keep the layout's defaults.
dsp::FrameLayout layoutOf(uint32_t analog, uint32_t digitalBits, uint32_t oversampling = 1) {
    dsp::FrameLayout layout;
    layout.analogChannels = analog;
    layout.digitalBits = digitalBits;
    layout.oversampleRatio = oversampling;
    return layout;
}

TEST(CapacityPlan, TwoHundredChannelsAtTwentyKilohertzFitTenSeconds) {
    // 408-byte frames at 20000 frames/s: 0.1 s of frames is 816000 bytes, below the smallest ring.
    const dsp::CapacityPlan plan = dsp::planCapacity(layoutOf(200, 32), 20000, 10, 0, dsp::kDisplayMemoryBudget);
    EXPECT_EQ(plan.ringBytes, 8388608u);
    EXPECT_EQ(plan.reserveBytes, 33554432u);
    EXPECT_EQ(plan.pointsHeld, 200000u);
    EXPECT_DOUBLE_EQ(plan.secondsHeld, 10.0);
    EXPECT_FALSE(plan.limited);
    EXPECT_EQ(plan.channels, 200u);
    // 160,000,000 bytes of samples and 256,000,000 of levels. With the digital words, ring and
    // reserve this is about 460 million, under the budget, so the window is not cut.
    EXPECT_EQ(plan.sampleBytes, 4ull * 200000 * 200);
    EXPECT_EQ(plan.lodBytes, uint64_t(6.4 * 200000 * 200));
    // One 64-bit word a point, although the layout has just 32 digital bits.
    EXPECT_EQ(plan.digitalBytes, 8ull * 200000);
    EXPECT_EQ(plan.totalBytes, plan.sampleBytes + plan.lodBytes + plan.digitalBytes + 8388608u + 33554432u);
    EXPECT_EQ(plan.plannedBytes, plan.totalBytes);
}

TEST(CapacityPlan, TheBudgetCutsALongWindow) {
    // 200 channels: (1073741824 - 8 MiB - 32 MiB) / (10.4 x 20000 x 200 + 8 x 20000) = 24.7 s.
    const dsp::CapacityPlan plan = dsp::planCapacity(layoutOf(200, 32), 20000, 60, 0, dsp::kDisplayMemoryBudget);
    const double expected = (1073741824.0 - 8388608 - 33554432) / (10.4 * 20000 * 200 + 8 * 20000);
    EXPECT_NEAR(plan.secondsHeld, expected, 1e-9);
    EXPECT_TRUE(plan.limited);
    EXPECT_EQ(plan.requestedSeconds, 60.0);
    EXPECT_EQ(plan.shortSeconds, 1.0);
    // Rounded down, since a further point would not fit: 20000 x 24.7078 gives 494156.
    EXPECT_EQ(plan.pointsHeld, uint64_t(20000 * expected));
}

TEST(CapacityPlan, EdgeCases) {
    struct Case {
        const char* name;
        dsp::FrameLayout layout;
        double frameRate;
        double seconds;
        uint32_t derived;
        uint64_t points;
        // The window after clamping, not the time the points span: 16 points at 2 a second would
        // last 8 s, yet the plan reports 1 s.
        double held;
        uint64_t ring;
    };
    // Points are rate x oversampling x window, with two floors. At 0.5 a second the rate counts as
    // 1, so 30 s give 30 points and not 15; 100 a second over 0.05 s would give 5 and is raised to
    // 16. With a ratio of 65535, 100 x 65535 x 0.05 = 327675.
    const Case cases[] = {
        {"window below the minimum", layoutOf(1, 0), 1000, 0.01, 0, 50, 0.05, 8388608},
        {"window above the maximum", layoutOf(1, 0), 1000, 100, 0, 60000, 60, 8388608},
        {"not a number counts as the minimum", layoutOf(1, 0), 1000, std::nan(""), 0, 50, 0.05, 8388608},
        {"under one point per second", layoutOf(1, 0), 0.5, 30, 0, 30, 30, 8388608},
        {"at least 16 points", layoutOf(1, 0), 2, 1, 0, 16, 1, 8388608},
        {"a window below the minimum still holds 16 points", layoutOf(1, 0), 100, 0.01, 0, 16, 0.05, 8388608},
        {"derived outputs share the budget", layoutOf(1, 0), 1000, 10, 3, 10000, 10, 8388608},
        // 0.1 s of 1048564-byte frames at 100/s is 10.5 MB: the next power of two.
        {"a fast stream gets a larger ring", layoutOf(8, 0, 65535), 100, 0.05, 0, 327675, 0.05, 16777216},
        // ... and never more than 64 MiB.
        {"the ring stops at 64 MiB", layoutOf(8, 0, 65535), 1000, 0.05, 0, 3276750, 0.05, 67108864},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dsp::CapacityPlan plan =
            dsp::planCapacity(c.layout, c.frameRate, c.seconds, c.derived, dsp::kDisplayMemoryBudget);
        EXPECT_EQ(plan.pointsHeld, c.points);
        EXPECT_DOUBLE_EQ(plan.secondsHeld, c.held);
        EXPECT_EQ(plan.ringBytes, c.ring);
        // Derived outputs are stored like analog channels and so cost the same.
        EXPECT_EQ(plan.channels, c.layout.analogChannels + c.derived);
        EXPECT_EQ(plan.derivedChannels, c.derived);
    }
}

TEST(CapacityPlan, FourChannelsAtTenKilohertzHoldTenSeconds) {
    const dsp::CapacityPlan plan = dsp::planCapacity(layoutOf(4, 0), 10000, 10, 0, dsp::kDisplayMemoryBudget);
    EXPECT_EQ(plan.ringBytes, 8388608u);
    EXPECT_DOUBLE_EQ(plan.secondsHeld, 10.0);
    EXPECT_EQ(plan.pointsHeld, 100000u);
    // 100000 points x 4 channels x 4 bytes; the levels take 6.4 bytes in place of 4.
    EXPECT_EQ(plan.sampleBytes, 1600000u);
    EXPECT_EQ(plan.lodBytes, 2560000u);
    EXPECT_EQ(plan.digitalBytes, 0u);
    EXPECT_EQ(plan.totalBytes, 1600000u + 2560000u + 8388608u + 33554432u);
    EXPECT_FALSE(plan.limited);
}

// 32 Int32 channels and 64 digital bits at four points a frame, a million frames a second, 10 derived
// outputs: the budget left after the largest ring and the reserve holds about half a second.
TEST(CapacityPlan, AWideFastLayoutFillsTheBudgetToTheLastPoint) {
    dsp::FrameLayout layout = layoutOf(32, 64, 4);
    layout.sampleType = dsp::SampleType::Int32;
    // Four points a frame make 4,000,000 points a second. A point costs 10.4 x 42 + 8 = 444.8
    // bytes, so the 973078528 bytes left hold 2187676 points, or 0.547 s.
    const dsp::CapacityPlan plan = dsp::planCapacity(layout, 1000000, 60, 10, dsp::kDisplayMemoryBudget);
    EXPECT_EQ(plan.channels, 42u);
    EXPECT_EQ(plan.ringBytes, 67108864u);
    EXPECT_NEAR(plan.secondsHeld, 0.547, 0.0005);
    EXPECT_TRUE(plan.limited);
    const uint64_t available = dsp::kDisplayMemoryBudget - 67108864 - 33554432;
    // The plan's own formula, with both products cut to whole bytes. The checks below bracket the
    // result: the points held fit and one more does not.
    const auto bytesOf = [](uint64_t points) {
        return uint64_t(4.0 * double(points) * 42) + uint64_t(double(points) * 42 * 6.4) + 8 * points;
    };
    EXPECT_LE(bytesOf(plan.pointsHeld), available);
    EXPECT_GT(bytesOf(plan.pointsHeld + 1), available);
    EXPECT_LE(plan.totalBytes, dsp::kDisplayMemoryBudget);
    // What is left over is less than about one point's 445 bytes.
    EXPECT_GT(plan.totalBytes, dsp::kDisplayMemoryBudget - 1024);
}

// A recording's frame period is outside input: an absurdly short one gives rates no count can hold.
TEST(CapacityPlan, AbsurdRatesSaturateInsteadOfWrapping) {
    for (const double rate : {1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        const dsp::CapacityPlan plan = dsp::planCapacity(layoutOf(4, 8), rate, 10, 0, dsp::kDisplayMemoryBudget);
        EXPECT_EQ(plan.pointsHeld, UINT64_MAX);
        EXPECT_EQ(plan.sampleBytes, UINT64_MAX);
        EXPECT_EQ(plan.digitalBytes, UINT64_MAX);
        EXPECT_EQ(plan.ringBytes, 67108864u);
        // The parts are already at the maximum, so adding the ring and the reserve must not wrap
        // to a small total.
        EXPECT_EQ(plan.totalBytes, UINT64_MAX);
        EXPECT_TRUE(plan.limited);
        // No window fits the budget at such a rate, so the shortest one is reported.
        EXPECT_EQ(plan.secondsHeld, 0.05);
    }
}

TEST(CapacityPlan, NoRateOrNoOversamplingGivesTheEmptyPlan) {
    struct Case {
        double rate;
        uint32_t oversampling;
    };
    // The third case has a usable rate and fails on its oversampling alone.
    for (const Case c : {Case{0.0, 1}, Case{-5.0, 1}, Case{1000.0, 0}}) {
        SCOPED_TRACE(c.rate);
        const dsp::CapacityPlan plan =
            dsp::planCapacity(layoutOf(4, 8, c.oversampling), c.rate, 30, 2, dsp::kDisplayMemoryBudget);
        EXPECT_EQ(plan.pointsHeld, 0u);
        EXPECT_EQ(plan.totalBytes, 0u);
        EXPECT_EQ(plan.channels, 0u);
        EXPECT_EQ(plan.derivedChannels, 0u);
        EXPECT_EQ(plan.ringBytes, 0u);
        EXPECT_FALSE(plan.limited);
        EXPECT_EQ(plan.minSeconds, 0.05);
        EXPECT_EQ(plan.shortSeconds, 1.0);
        // The call asked for 30 s; 10 is the value an untouched plan carries, as are the two
        // limits above.
        EXPECT_EQ(plan.requestedSeconds, 10.0);
    }
}

}  // namespace
