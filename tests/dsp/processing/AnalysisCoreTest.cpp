/*
 * Checks the histogram, XY density and trend calculations on small arrays whose results can be
 * worked out by hand. The arrays are wrapped in an AnalysisInput that adds a start time and a
 * step, and each builder returns a result with an error tag, its data and a budget saying how much
 * went in and came out. Input refusals are tested once across the three builders, since they share
 * the same tags. The trend statistics are also compared with a direct scan of every window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/processing/AnalysisCore.h"

namespace {

using namespace dsp::analysis;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The result points into the vector without owning it, so the vector must outlive every use. The
// start time of 2.0 is nonzero so that a trend which forgets to add it shows up in the checks of
// point times.
AnalysisInput input(const std::vector<float>& values, double step = 0.001) {
    AnalysisInput in;
    in.values = values.data();
    in.count = values.size();
    in.startTime = 2.0;
    in.step = step;
    in.valid = true;
    return in;
}

TEST(AnalysisInputs, CommonChecks) {
    const std::vector<float> some{1, 2, 3};
    struct Case {
        AnalysisInput in;
        const char* error;
    };
    AnalysisInput invalid = input(some);
    invalid.valid = false;
    AnalysisInput invalidWithReason = invalid;
    invalidWithReason.reason = "bad_range";
    AnalysisInput empty = input(some);
    empty.count = 0;
    AnalysisInput noRate = input(some, 0.0);
    // Neither the count nor the valid flag is at fault here. The input is refused because not one
    // value is finite, which leaves no range to work on.
    const std::vector<float> nans{kNaN, INFINITY, -INFINITY};
    // An invalid input reports its own reason when it has one and no_samples otherwise.
    const Case cases[] = {
        {invalid, "no_samples"}, {invalidWithReason, "bad_range"}, {empty, "no_samples"},
        {noRate, "bad_rate"},    {input(nans), "bad_range"},
    };
    // A refused input must give the same tag from each builder and leave the output empty, so a
    // caller can't mistake leftovers for data.
    for (const Case& c : cases) {
        const HistogramResult h = buildHistogram(c.in, 64);
        EXPECT_FALSE(h.ok);
        EXPECT_EQ(h.error, c.error);
        EXPECT_TRUE(h.bins.empty());
        const XYResult xy = buildXY(c.in, c.in, 100);
        EXPECT_EQ(xy.error, c.error);
        EXPECT_TRUE(xy.points.empty());
        const TrendResult t = buildTrend(c.in, TrendStat::Mean, 1.0, 100);
        EXPECT_EQ(t.error, c.error);
        EXPECT_TRUE(t.points.empty());
    }
    // XY judges x fully before y.
    EXPECT_EQ(buildXY(noRate, invalid, 100).error, "bad_rate");
}

TEST(Histogram, SturgesBinsAndStatistics) {
    std::vector<float> values;
    for (int i = 0; i < 1000; ++i) values.push_back(float(i));
    // The two non-finite values must stay out of the bins and statistics but still count as input,
    // giving 1000 finite values out of 1002.
    values.push_back(kNaN);
    values.push_back(INFINITY);
    AnalysisInput in = input(values);
    // Stride and the sampled flag describe how the values were obtained beforehand. The histogram
    // does not act on them and only passes them on to the budget.
    in.stride = 4;
    in.sampled = true;
    const HistogramResult h = buildHistogram(in, 64);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.bins.size(), 11u);  // ceil(log2 1000) + 1
    EXPECT_EQ(h.finiteValues, 1000u);
    EXPECT_DOUBLE_EQ(h.minimum, 0);
    EXPECT_DOUBLE_EQ(h.maximum, 999);
    EXPECT_NEAR(h.mean, 499.5, 1e-9);
    // The integers 0 to n - 1 have the variance (n * n - 1) / 12 when divided by n, here about
    // 288.675 squared. Dividing by n - 1 would miss the tolerance.
    EXPECT_NEAR(h.stddev, std::sqrt((1000.0 * 1000.0 - 1) / 12), 1e-9);  // population form
    // Each bin is 999 / 11, about 90.82, wide. The first therefore takes 0 to 90 and the last
    // starts at about 908.18.
    const double width = 999.0 / 11;
    uint64_t total = 0;
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_NEAR(h.bins[i].lower, i * width, 1e-9);
        total += h.bins[i].count;
    }
    // Compared exactly: the last edge must be the maximum itself, not a sum of widths that
    // rounding could leave just below it.
    EXPECT_EQ(h.bins[10].upper, 999.0);
    EXPECT_EQ(total, 1000u);
    EXPECT_EQ(h.bins[0].count, 91u);   // 0 .. 90
    EXPECT_EQ(h.bins[10].count, 91u);  // 909 .. 999, the maximum included
    EXPECT_EQ(h.budget.inputValues, 1002u);
    EXPECT_EQ(h.budget.outputs, 11u);
    EXPECT_EQ(h.budget.stride, 4u);
    EXPECT_TRUE(h.budget.sampled);

    // The limit of 4 wins over the 11 bins the data would get, and a limit of 0 still yields one
    // bin.
    EXPECT_EQ(buildHistogram(in, 4).bins.size(), 4u);
    EXPECT_EQ(buildHistogram(in, 0).bins.size(), 1u);

    // Equal values have a range of zero, which can't be divided into bins. They fall into one bin
    // whose two edges coincide.
    const std::vector<float> equal(10, 2.5f);
    const HistogramResult flat = buildHistogram(input(equal), 64);
    ASSERT_EQ(flat.bins.size(), 1u);
    EXPECT_EQ(flat.bins[0].lower, 2.5);
    EXPECT_EQ(flat.bins[0].upper, 2.5);
    EXPECT_EQ(flat.bins[0].count, 10u);
    EXPECT_EQ(flat.stddev, 0.0);
}

TEST(XYDensity, GridSizeAndCells) {
    struct Case {
        size_t pairs;
        uint32_t maxPoints;
        uint64_t k;
    };
    // The side of the grid is the square root of the pair count rounded up, capped by the root of
    // maxPoints rounded down, and at least 1. For 20000 pairs the 142 is capped to 100, 50 pairs
    // give 8, and a limit of 50 gives 7.
    for (const Case c : {Case{20000, 10000, 100}, Case{50, 10000, 8}, Case{20000, 50, 7}, Case{1, 0, 1}}) {
        std::vector<float> x(c.pairs), y(c.pairs);
        for (size_t i = 0; i < c.pairs; ++i) {
            x[i] = float(i % 137);
            y[i] = float(i % 101);
        }
        const XYResult r = buildXY(input(x), input(y), c.maxPoints);
        ASSERT_TRUE(r.ok) << c.pairs;
        EXPECT_EQ(r.gridColumns, c.k) << c.pairs << " " << c.maxPoints;
        EXPECT_EQ(r.gridRows, c.k);
        EXPECT_EQ(r.density.size(), c.k * c.k);
    }

    // Five finite pairs on a 3 x 3 grid over [0, 1] x [0, 1]; the NaN pair is skipped.
    const std::vector<float> x{0, 1, 0, 1, 1, kNaN};
    const std::vector<float> y{0, 0, 1, 1, 1, 0.5};
    AnalysisInput xi = input(x);
    AnalysisInput yi = input(y);
    // Only y is marked as sampled and only y has stride 3, yet the budget of the pair must show
    // both.
    yi.stride = 3;
    yi.sampled = true;
    const XYResult r = buildXY(xi, yi, 10000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.gridColumns, 3u);
    ASSERT_EQ(r.points.size(), 4u);
    // Cells are a third wide and reported at their centres, 1/6 and 5/6, row by row from the
    // lowest y. The maximum 1 belongs to the last cell, and empty cells are left out of the
    // points.
    const XYCell expected[] = {
        {1 / 6.0, 1 / 6.0, 1}, {5 / 6.0, 1 / 6.0, 1}, {1 / 6.0, 5 / 6.0, 1}, {5 / 6.0, 5 / 6.0, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.points[i].x, expected[i].x, 1e-12) << i;
        EXPECT_NEAR(r.points[i].y, expected[i].y, 1e-12) << i;
        EXPECT_EQ(r.points[i].count, expected[i].count) << i;
    }
    // The density is stored as column + columns * row and, unlike the points, keeps the empty
    // cells, such as the middle one checked next.
    EXPECT_EQ(r.density[2 + 3 * 2], 2.0f);
    EXPECT_EQ(r.density[1 + 3 * 1], 0.0f);
    EXPECT_EQ(r.budget.inputValues, 6u);
    EXPECT_EQ(r.budget.outputs, 4u);
    EXPECT_EQ(r.budget.stride, 3u);
    EXPECT_TRUE(r.budget.sampled);

    // A constant y collapses the grid to one cell at the y value.
    const std::vector<float> flatY(x.size(), 4.0f);
    const XYResult flat = buildXY(xi, input(flatY), 10000);
    ASSERT_EQ(flat.points.size(), 1u);
    EXPECT_EQ(flat.points[0].count, 5u);
    EXPECT_EQ(flat.points[0].y, 4.0);
    // With one cell left, x is reported at the middle of its range from 0 to 1, although no pair
    // lies there.
    EXPECT_DOUBLE_EQ(flat.points[0].x, 0.5);

    const std::vector<float> shorter(5, 1.0f);
    // Six x values against five y values can't be paired one to one, so the call is refused
    // instead of cut to the shorter length.
    EXPECT_EQ(buildXY(xi, input(shorter), 100).error, "no_pair");
}

TEST(Trend, HopAndPointCount) {
    std::vector<float> values(1000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
    // Window 10 ms at 1 ms per value: 10 values.
    const TrendResult touching = buildTrend(input(values), TrendStat::Mean, 10.0, 1024);
    ASSERT_TRUE(touching.ok);
    ASSERT_EQ(touching.points.size(), 100u);
    EXPECT_FALSE(touching.budget.sampled);
    EXPECT_NEAR(touching.points[3].value, 34.5, 1e-9);
    EXPECT_NEAR(touching.points[3].time, 2.0 + 35 * 0.001, 1e-12);

    // Only 50 points are allowed, so windows move apart: starts at 0, 21, 42 and so on up to 987
    // make 48. The values between windows are never read, which is why the result is marked as
    // sampled.
    const TrendResult spread = buildTrend(input(values), TrendStat::Mean, 10.0, 50);
    ASSERT_EQ(spread.points.size(), 48u);  // hop floor(990 / 49) + 1 = 21
    EXPECT_TRUE(spread.budget.sampled);
    EXPECT_NEAR(spread.points[1].value, 21 + 4.5, 1e-9);
    EXPECT_EQ(spread.budget.outputs, 48u);
    EXPECT_EQ(spread.budget.secondCount, 48u);
    EXPECT_EQ(spread.budget.inputValues, 1000u);

    // With a limit of 1 the hop formula would divide by zero, so this case is separate and yields
    // just the first window.
    const TrendResult single = buildTrend(input(values), TrendStat::Mean, 10.0, 1);
    ASSERT_EQ(single.points.size(), 1u);
    EXPECT_NEAR(single.points[0].value, 4.5, 1e-9);

    // A window longer than the data shrinks to all 1000 values. The 1e300 case below makes sure
    // the clipping happens without the length overflowing an integer.
    const TrendResult whole = buildTrend(input(values), TrendStat::Pp, 5000.0, 100);
    ASSERT_EQ(whole.points.size(), 1u);
    EXPECT_EQ(whole.points[0].value, 999.0);
    EXPECT_EQ(buildTrend(input(values), TrendStat::Pp, 1e300, 100).points.size(), 1u);

    EXPECT_EQ(buildTrend(input(values), TrendStat::Mean, 0.0, 100).error, "bad_range");
    EXPECT_EQ(buildTrend(input(values), TrendStat::Mean, std::nan(""), 100).error, "bad_range");
}

TEST(Trend, StatisticsMatchABruteForceWindow) {
    // Touching windows carry sums and extremes from one window to the next; check them against a direct scan.
    std::vector<float> values;
    // A fixed seed and unsigned wraparound give the same values on every run, from -10.0 to 9.9 in
    // steps of 0.1, with a NaN at every 23rd place.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(i % 23 == 5 ? kNaN : float(int(seed >> 16) % 200 - 100) / 10.0f);
    }
    for (size_t k = 14; k < 21; ++k) values[k] = kNaN;  // window 2 is all NaN and yields no point
    const size_t len = 7;
    for (TrendStat stat : {TrendStat::Mean, TrendStat::Rms, TrendStat::Peak, TrendStat::Pp}) {
        const TrendResult r = buildTrend(input(values), stat, 7.0, 1024);
        ASSERT_TRUE(r.ok);
        size_t point = 0;
        // Only complete windows count: 42 of length 7 fit into 300 values and the last 6 are left
        // over. Dropping the all-NaN window leaves the 41 points checked at the end.
        for (size_t p = 0; p + len <= values.size(); p += len) {
            double sum = 0, squares = 0, lo = INFINITY, hi = -INFINITY;
            size_t c = 0;
            for (size_t i = p; i < p + len; ++i) {
                if (std::isnan(values[i])) continue;
                ++c;
                sum += values[i];
                squares += double(values[i]) * values[i];
                lo = std::min(lo, double(values[i]));
                hi = std::max(hi, double(values[i]));
            }
            if (c == 0) continue;
            // Listed in the numeric order of TrendStat, which indexes the array below. Reordering
            // the enum means reordering this list.
            const double expected[] = {sum / c, std::sqrt(squares / c), std::max(std::fabs(lo), std::fabs(hi)),
                                       hi - lo};
            ASSERT_LT(point, r.points.size());
            EXPECT_NEAR(r.points[point].value, expected[static_cast<int>(stat)], 1e-9) << "window at " << p;
            // The time lies half the number of finite values after the window start, not half the
            // window. Window 0 has a NaN at index 5, so c is 6 and the point lies at 2.003.
            EXPECT_NEAR(r.points[point].time, 2.0 + (p + c / 2.0) * 0.001, 1e-12);
            ++point;
        }
        EXPECT_EQ(point, r.points.size());
        EXPECT_EQ(point, 300u / 7 - 1);
    }
    const std::vector<float> pair{-3, 2};
    // Peak is the largest magnitude, so -3 beats 2, while peak to peak is 2 - (-3) = 5. A
    // statistic outside the enum yields 0 instead of an error.
    EXPECT_EQ(buildTrend(input(pair), TrendStat::Peak, 2.0, 10).points[0].value, 3.0);
    EXPECT_EQ(buildTrend(input(pair), TrendStat::Pp, 2.0, 10).points[0].value, 5.0);
    EXPECT_EQ(buildTrend(input(pair), static_cast<TrendStat>(9), 2.0, 10).points[0].value, 0.0);
}

TEST(Trend, StatTags) {
    const char* tags[] = {"mean", "rms", "peak", "pp"};
    // Ties each tag to its enum number in both directions, so reordering the enum breaks this
    // test.
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_STREQ(trendStatTag(static_cast<TrendStat>(s)), tags[s]);
        TrendStat parsed = TrendStat::Pp;
        EXPECT_TRUE(trendStatFromTag(tags[s], parsed));
        EXPECT_EQ(static_cast<uint32_t>(parsed), s);
    }
    // An unknown number falls back to mean. An unknown tag is refused and leaves the output
    // parameter as it was, and matching is case sensitive.
    EXPECT_STREQ(trendStatTag(static_cast<TrendStat>(8)), "mean");
    TrendStat untouched = TrendStat::Peak;
    EXPECT_FALSE(trendStatFromTag("RMS", untouched));
    EXPECT_EQ(untouched, TrendStat::Peak);
}

}  // namespace
