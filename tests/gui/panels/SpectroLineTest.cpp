/*
 * Checks the calculations behind the spectrum curve without a panel or a store: which window to
 * analyze, the level of a bin, its height on the axis and the peak. The window choice is compared
 * with a plain search over all candidates on thousands of generated ranges, then pinned at its
 * limits with numbers that can be worked out by hand. Window positions count decimated samples,
 * whereas range limits, targets and window ends count raw ones. The value tests feed in small
 * arrays and exact fractions, so most of the results can be compared for equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "gui/panels/SpectroLine.h"
#include "tests/gui/panels/SpectroFixtures.h"

namespace {

using gui::SpectroLineTarget;

// The window choice spelled out candidate by candidate, for comparison.
gui::SpectroLinePick byEnumeration(const dsp::SpectraAnalyzer& a, uint64_t target, uint64_t lo, uint64_t hi,
                                   uint64_t step, SpectroLineTarget kind) {
    // Returned as it stands when no candidate fits, so it doubles as the "not found" answer.
    gui::SpectroLinePick pick;
    const uint64_t n = a.plan().fftSize, d = std::max<uint32_t>(a.plan().decimation, 1);
    // (hi - 1) / d + 1 is the number of decimated samples below hi. Fewer than one window's worth
    // leaves no candidate, and turning those ranges away here keeps the next line from wrapping.
    // Testing lo >= hi first also keeps hi = 0 away from hi - 1.
    if (lo >= hi || (hi - 1) / d + 1 < n) return pick;
    // The largest multiple of the step whose window still ends in range. With hi 1000, no
    // decimation, N 256 and step 100 it is (999 - 256 + 1) / 100 = 7, position 700. The step must
    // not be 0.
    const uint64_t kMax = ((hi - 1) / d - n + 1) / step;
    uint64_t bestDistance = std::numeric_limits<uint64_t>::max();
    // Counts down to and including 0: the test reads k before the decrement, so the unsigned
    // counter never goes below zero inside the loop.
    for (uint64_t k = kMax + 1; k-- > 0;) {
        uint64_t start = 0, count = 0;
        a.rawSpanForColumn(k * step, start, count);
        // The span of raw samples includes the low-pass filter's share, so a window can be ruled
        // out at lo even though its own first sample lies in range.
        if (count == 0 || start < lo || start + count > hi) continue;
        const uint64_t end = d * (k * step + n);
        const uint64_t distance = end > target ? end - target : target - end;
        // Going downwards, the first candidate that fits is the newest.
        if (kind == SpectroLineTarget::Newest) return {true, k * step, end};
        if (distance <= bestDistance) {  // downwards: on equal distance the earlier window wins
            bestDistance = distance;
            pick = {true, k * step, end};
        }
    }
    return pick;
}

TEST(SpectroLineWindow, MatchesTheCandidatesOneByOne) {
    // Decimation 2 with its 57-tap filter, N 512; and no decimation, N 256.
    for (const dsp::SpectraPlan& plan : {spectrotest::planOf(10, 1000, dsp::SpectraWindow::Hann),
                                         spectrotest::planOf(40, 4000, dsp::SpectraWindow::Hann)}) {
        dsp::SpectraAnalyzer analyzer;
        ASSERT_TRUE(analyzer.configure(plan));
        // A fixed seed per plan makes a failure repeatable. The generator's output is set by the
        // standard and plain remainders are used instead of a distribution, so the ranges are the
        // same on all platforms.
        std::mt19937_64 random(plan.decimation);
        for (int i = 0; i < 3000; ++i) {
            // The length may be 0 or below one window, so empty and too short ranges are covered
            // too. Targets reach 13999 while hi stays below 11000, which puts some of them past
            // the last candidate.
            const uint64_t lo = random() % 6000, hi = lo + random() % 5000, step = 1 + random() % 300;
            const uint64_t target = random() % 14000;
            for (SpectroLineTarget kind : {SpectroLineTarget::Newest, SpectroLineTarget::Nearest}) {
                const gui::SpectroLinePick want = byEnumeration(analyzer, target, lo, hi, step, kind);
                const gui::SpectroLinePick got = gui::spectroLineWindow(analyzer, target, lo, hi, step, kind);
                ASSERT_EQ(got.found, want.found) << lo << " " << hi << " " << step << " " << target;
                EXPECT_EQ(got.position, want.position) << lo << " " << hi << " " << step << " " << target;
                EXPECT_EQ(got.rawEnd, want.rawEnd);
            }
        }
    }
}

TEST(SpectroLineWindow, EdgeCases) {
    const dsp::SpectraPlan plan = spectrotest::planOf(40, 4000, dsp::SpectraWindow::Hann);  // N 256, D 1
    dsp::SpectraAnalyzer analyzer;
    ASSERT_TRUE(analyzer.configure(plan));
    // The literals below hold for N 256 without decimation; a change in planning should fail here
    // and not in the checks that follow.
    ASSERT_EQ(plan.fftSize, 256u);
    ASSERT_EQ(plan.decimation, 1u);
    const auto window = [&](uint64_t target, uint64_t lo, uint64_t hi, uint64_t step, SpectroLineTarget kind) {
        return gui::spectroLineWindow(analyzer, target, lo, hi, step, kind);
    };
    EXPECT_FALSE(window(0, 0, 255, 1, SpectroLineTarget::Newest).found) << "fewer than N samples";
    EXPECT_TRUE(window(0, 0, 256, 1, SpectroLineTarget::Newest).found);
    EXPECT_FALSE(window(0, 10, 10, 1, SpectroLineTarget::Newest).found) << "an empty range";
    EXPECT_FALSE(window(0, 0, 1000, 0, SpectroLineTarget::Newest).found) << "no step";
    // An analyzer that was never configured has no usable plan and must give "not found".
    EXPECT_FALSE(gui::spectroLineWindow(dsp::SpectraAnalyzer{}, 0, 0, 1000, 1, SpectroLineTarget::Newest).found);

    const gui::SpectroLinePick newest = window(0, 0, 1000, 100, SpectroLineTarget::Newest);
    EXPECT_EQ(newest.position, 700u);  // 700 + 256 <= 1000 < 800 + 256
    EXPECT_EQ(newest.rawEnd, 956u);
    // Ends at 356 and 456 (steps of 100 from 100): 406 is as far from both; the earlier one wins.
    const gui::SpectroLinePick tie = window(406, 0, 1000, 100, SpectroLineTarget::Nearest);
    EXPECT_EQ(tie.position, 100u);
    // One sample past the tie the later window is closer: 456 is 49 away and 356 is 51.
    EXPECT_EQ(window(407, 0, 1000, 100, SpectroLineTarget::Nearest).position, 200u);
    // Targets outside the candidates settle on the nearest end: 0 takes the first window, 2^30 the
    // last one that fits.
    EXPECT_EQ(window(0, 0, 1000, 100, SpectroLineTarget::Nearest).position, 0u);
    EXPECT_EQ(window(1u << 30, 0, 1000, 100, SpectroLineTarget::Nearest).position, 700u);
    // A window must start at lo or later.
    EXPECT_EQ(window(0, 150, 1000, 100, SpectroLineTarget::Nearest).position, 200u);
}

TEST(SpectroLineValues, PlottedValuesStayInsideTheAxis) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const struct {
        gui::SpectroYUnit unit;
        double amplitude, dbfs, floor, range, fullScale, plotted;
    } cases[] = {
        {gui::SpectroYUnit::Dbfs, 1, -20, -90, 90, 1, -20},  {gui::SpectroYUnit::Dbfs, 1, 6, -90, 90, 1, 0},
        {gui::SpectroYUnit::Dbfs, 0, -inf, -90, 90, 1, -90},  // no energy sits on the floor
        {gui::SpectroYUnit::Dbfs, 1, -20, -90, -5, 1, -90},   // a negative range: everything at the floor
        {gui::SpectroYUnit::Linear, 5, 0, 0, 0, 10, 5},      {gui::SpectroYUnit::Linear, 12, 0, 0, 0, 10, 10},
        {gui::SpectroYUnit::Linear, 5, 0, 0, 0, -3, 0},  // a negative full scale draws at 0
        {gui::SpectroYUnit::Linear, -1, 0, 0, 0, 10, 0},
    };
    // The result is clamped, to floor and floor + range in dB or to 0 and full scale in linear
    // units. In the second case 6 dBFS is cut to -90 + 90 = 0.
    for (const auto& c : cases)
        EXPECT_EQ(gui::spectroLinePlotY(c.unit, c.amplitude, c.dbfs, c.floor, c.range, c.fullScale), c.plotted)
            << c.amplitude << " " << c.dbfs << " " << c.range << " " << c.fullScale;
    // NaN passes through unclamped. It has a check of its own because NaN equals nothing, itself
    // included.
    EXPECT_TRUE(std::isnan(gui::spectroLinePlotY(gui::SpectroYUnit::Dbfs, 1, nan, -90, 90, 1)));

    // A bin of amplitude 0.5 at full scale 1 (window sum 1, N 8, single-sided: doubled off bins 0 and 4).
    const gui::SpectroLevel mid = gui::spectroLineValues(0.0625f, 2, 8, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(mid.amplitude, 0.5);
    EXPECT_NEAR(mid.dbfs, 20 * std::log10(0.5), 1e-12);
    EXPECT_DOUBLE_EQ(gui::spectroLineValues(0.25f, 0, 8, 1.0, 1.0).amplitude, 0.5);
    EXPECT_EQ(gui::spectroLineValues(0, 2, 8, 1.0, 1.0).dbfs, -inf);
}

// A maximum seeded with a leading NaN would never be replaced, since comparisons with NaN are
// false; the case {nan, 2, nan} covers that. Zeros do not count as a peak.
TEST(SpectroLinePeak, TheLowestOfEqualMaximaAndNeverNaN) {
    const float nan = std::nanf("");
    const struct {
        std::vector<float> values;
        bool found;
        uint32_t bin;
    } cases[] = {
        {{0, 0, 0}, false, 0}, {{1, 3, 3}, true, 1}, {{nan, 2, nan}, true, 1}, {{nan, nan}, false, 0}, {{}, false, 0},
    };
    for (const auto& c : cases) {
        const gui::SpectroPeak peak =
            gui::spectroLinePeak(c.values.data(), uint32_t(c.values.size()), 10.0, 16, 8.0, 1.0);
        EXPECT_EQ(peak.found, c.found) << c.values.size();
        EXPECT_EQ(peak.bin, c.bin);
        if (!c.found) {
            // Without a peak the level is this fixed low number, not minus infinity, and the other
            // fields are not compared.
            EXPECT_EQ(peak.dbfs, -1e9);
            continue;
        }
        EXPECT_EQ(peak.frequencyHz, c.bin * 10.0);
        EXPECT_DOUBLE_EQ(peak.amplitude, dsp::spectraAmplitude(c.values[c.bin], c.bin, 16, 8.0));
    }
    EXPECT_FALSE(gui::spectroLinePeak(nullptr, 3, 1, 16, 8, 1).found);
}

}  // namespace
