/*
 * Checks the numeric pieces of a spectrogram column on their own, then the analyzer that chains
 * them. Raw samples are filtered and decimated, windowed, transformed into bin powers and reduced
 * to one cell per row. Expected values come from closed forms or from small sums worked by hand.
 * The analyzer tests build a plan, pass it to configure and only then ask for columns, because an
 * analyzer without an accepted plan produces nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "dsp/processing/SpectraCore.h"

namespace {

using dsp::SpectraAnalyzer;
using dsp::SpectraCell;
using dsp::SpectraWindow;

// The angle follows the absolute index first + i, so a piece that starts later continues the same
// wave. The 0.3 rad offset keeps a wave that starts at index 0 from starting on a zero crossing.
std::vector<float> sine(size_t n, double amplitude, double frequency, double fs, uint64_t first = 0) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * double(first + i) / fs + 0.3));
    return out;
}

// The view is fixed at 10 s on 800 x 300 pixels, which gives the 100 rows the cell checks below
// rely on. The plan is returned unchecked; the callers assert that configure accepts it.
dsp::SpectraPlan planFor(double fs, double resolution, double maxFrequency, SpectraWindow window) {
    dsp::SpectraRequest r;
    r.sampleRate = fs;
    r.resolution = resolution;
    r.maxFrequency = maxFrequency;
    r.window = window;
    r.viewSpan = 10;
    r.width = 800;
    r.height = 300;
    return dsp::makeSpectraPlan(r);
}

// The first of equal maxima wins, and an empty vector gives 0.
size_t argmax(const std::vector<float>& v) {
    return static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

TEST(SpectraWindows, TableAndCoefficients) {
    size_t count = 0;
    const dsp::SpectraWindowInfo* table = dsp::spectraWindowTable(count);
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(table[3].tag, "flattop");
    EXPECT_DOUBLE_EQ(table[2].coherentGain, 0.42);
    dsp::SpectraWindowInfo info;
    EXPECT_TRUE(dsp::spectraWindowInfo(SpectraWindow::Rect, info));
    EXPECT_DOUBLE_EQ(info.sideLobeDb, -13.5);
    // The four windows have the values 0 to 3, so 4 is the first one the lookup must refuse. The
    // coefficient fill further down treats unknown values differently and falls back to hann.
    EXPECT_FALSE(dsp::spectraWindowInfo(static_cast<SpectraWindow>(4), info));

    // Periodic windows of 8 points against their closed forms.
    const double hann[] = {0, 0.146447, 0.5, 0.853553, 1, 0.853553, 0.5, 0.146447};
    // Periodic means the cosine divides by 8, not 7: w[i] = 0.5 - 0.5 cos(2 pi i / 8). The peak of
    // 1 is at index 4 and the zero at index 0 has no twin at the end.
    std::vector<float> w;
    const dsp::WindowSums sums = dsp::fillWindowCoeffs(SpectraWindow::Hann, 8, w);
    ASSERT_EQ(w.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(w[i], hann[i], 1e-6);
    // Over a full period the cosines cancel, so the sum is 8 * 0.5 = 4 and the sum of squares is 8
    // * 0.375 = 3.
    EXPECT_NEAR(sums.sum, 4.0, 1e-6);
    EXPECT_NEAR(sums.squareSum, 3.0, 1e-6);
    dsp::fillWindowCoeffs(SpectraWindow::Flattop, 8, w);
    // At the middle point all cosine terms add with the same sign, so the value is the plain sum
    // of the five coefficients, about 1.
    EXPECT_NEAR(w[4], 0.21557895 + 0.41663158 + 0.277263158 + 0.083578947 + 0.006947368, 1e-6);
    dsp::fillWindowCoeffs(static_cast<SpectraWindow>(9), 8, w);
    EXPECT_NEAR(w[2], 0.5, 1e-7);  // unknown windows are hann
    // The vector still holds eight values from the call above; a length of 0 must clear it.
    const dsp::WindowSums none = dsp::fillWindowCoeffs(SpectraWindow::Rect, 0, w);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(none.sum, 0.0);
}

TEST(SpectraFilter, TapsCountsSymmetryAndResponse) {
    const std::pair<uint32_t, uint32_t> counts[] = {{0, 1}, {1, 1}, {2, 57}, {4, 113}, {4096, 114689}, {8192, 114689}};
    // From D = 2 on the count is 28 D + 1, for example 28 * 4 + 1 = 113. D of 0 or 1 needs a
    // single tap, and 8192 gets no more taps than 4096.
    for (auto [d, taps] : counts) EXPECT_EQ(dsp::spectraFilterTaps(d), taps) << d;

    std::vector<float> taps;
    dsp::fillAntiAliasCoeffs(1, taps);
    // Without decimation the filter is one unit tap, which passes the samples through unchanged.
    EXPECT_EQ(taps, std::vector<float>{1.0f});
    for (uint32_t d : {2u, 4u, 16u}) {
        dsp::fillAntiAliasCoeffs(d, taps);
        ASSERT_EQ(taps.size(), 28 * d + 1);
        double sum = 0;
        for (size_t i = 0; i < taps.size(); ++i) {
            sum += taps[i];
            // Symmetric taps delay every frequency equally, by 14 D raw samples.
            EXPECT_FLOAT_EQ(taps[i], taps[taps.size() - 1 - i]);
        }
        // The taps sum to 1, so a constant input keeps its level.
        EXPECT_NEAR(sum, 1.0, 1e-5);
        // Evaluates the frequency response directly from the taps at one frequency.
        auto gainDb = [&](double f) {  // f in cycles per raw sample
            std::complex<double> h = 0;
            for (size_t i = 0; i < taps.size(); ++i) h += double(taps[i]) * std::polar(1.0, -2 * M_PI * f * double(i));
            return 20 * std::log10(std::abs(h));
        };
        EXPECT_NEAR(gainDb(0.3 / d), 0.0, 0.01) << d;  // pass band
        EXPECT_LT(gainDb(0.5 / d), -70.0) << d;        // decimated Nyquist
        // After decimation 0.75 / D folds back to 0.25 / D, inside the pass band, so only the
        // filter can keep it out of the view.
        EXPECT_LT(gainDb(0.75 / d), -70.0) << d;
    }
}

TEST(SpectraFilter, DecimateAligned) {
    const float taps[] = {1, 2, 3};
    const float x[] = {1, 2, 3, 4, 5};  // raw indices 0..4
    float out[8] = {};
    bool truncated = true;
    // y[m] = 1*x[2m-2] + 2*x[2m-1] + 3*x[2m]; samples before the stream start are 0.
    EXPECT_EQ(dsp::decimateAligned(x, 0, 5, taps, 3, 2, 0, out, 5, 8, truncated), 3u);
    EXPECT_TRUE(truncated);  // the fourth output would need raw index 6
    EXPECT_FLOAT_EQ(out[0], 3);
    EXPECT_FLOAT_EQ(out[1], 1 + 4 + 9);
    EXPECT_FLOAT_EQ(out[2], 3 + 8 + 15);

    EXPECT_EQ(dsp::decimateAligned(x, 0, 5, taps, 3, 2, 1, out, 2, 8, truncated), 2u);
    // The flag was left true by the first call, so this also shows that each call sets it anew.
    EXPECT_FALSE(truncated);
    EXPECT_FLOAT_EQ(out[0], 14);

    EXPECT_EQ(dsp::decimateAligned(x, 0, 5, taps, 3, 2, 0, out, 5, 2, truncated), 2u);
    EXPECT_TRUE(truncated);  // capacity below the outputs wanted

    // Only an array that starts at the stream start may reach before it.
    EXPECT_EQ(dsp::decimateAligned(x, 3, 5, taps, 3, 2, 1, out, 1, 8, truncated), 0u);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(dsp::decimateAligned(x, 3, 5, taps, 3, 2, 3, out, 1, 8, truncated), 1u);
    EXPECT_FLOAT_EQ(out[0], 1 * 2 + 2 * 3 + 3 * 4);  // raw 4, 5, 6 are x[1], x[2], x[3]

    // A null input, no taps or no samples give zero outputs.
    EXPECT_EQ(dsp::decimateAligned(nullptr, 0, 5, taps, 3, 2, 0, out, 1, 8, truncated), 0u);
    EXPECT_EQ(dsp::decimateAligned(x, 0, 5, taps, 0, 2, 0, out, 1, 8, truncated), 0u);
    EXPECT_EQ(dsp::decimateAligned(x, 0, 0, taps, 3, 2, 0, out, 1, 8, truncated), 0u);
}

TEST(SpectraAnalyzer, SineLandsInItsBinWithItsAmplitudeForEveryWindow) {
    // fs 1024 Hz with 1 Hz resolution and a 200 Hz view: no decimation, N = 1024, bin k is k Hz.
    const double amplitude = 0.5;
    // Main lobe half widths in bins, indexed by window value: hann, rect, blackman, flattop. For
    // hann this leaves out bins 99 to 101.
    const int halfLobe[] = {2, 1, 3, 5};
    for (uint32_t w = 0; w < 4; ++w) {
        SpectraAnalyzer analyzer;
        ASSERT_TRUE(analyzer.configure(planFor(1024, 1, 200, static_cast<SpectraWindow>(w)))) << w;
        ASSERT_EQ(analyzer.plan().fftSize, 1024u);
        ASSERT_EQ(analyzer.plan().decimation, 1u);
        const std::vector<float> x = sine(1024, amplitude, 100, 1024);
        // One slot more than the 201 display bins, filled with -1, which no power can be, so that
        // a write past the end shows.
        std::vector<float> powers(analyzer.displayBins() + 1, -1.0f);
        const float* end = analyzer.analyzeColumnBins(x.data(), powers.data());
        EXPECT_EQ(end, powers.data() + 201);
        EXPECT_EQ(powers[201], -1.0f);  // nothing beyond the display bins
        powers.pop_back();
        ASSERT_EQ(argmax(powers), 100u) << w;
        // The amplitude is 2 sqrt(power) / window sum. For hann the sum is 512, a sine of 0.5
        // gives a magnitude of 0.5 * 512 / 2 = 128, and 2 * 128 / 512 is 0.5 again.
        const double a = dsp::spectraAmplitude(powers[100], 100, 1024, analyzer.windowSums().sum);
        EXPECT_NEAR(a, amplitude, 1e-4) << w;
        EXPECT_NEAR(dsp::spectraDbfs(a, 1.0), 20 * std::log10(amplitude), 1e-3) << w;
        // A bin-centred sine leaks only into the window's main lobe.
        for (int k = 0; k < 201; ++k) {
            if (std::abs(k - 100) < halfLobe[w]) continue;
            // The 1e-30 keeps the logarithm finite where a bin has no power at all.
            EXPECT_LT(10 * std::log10(powers[k] / powers[100] + 1e-30), -90.0) << "window " << w << " bin " << k;
        }
        // Cells: 201 bins over 100 rows; row 50 covers bins 100 and 101.
        std::vector<SpectraCell> cells(analyzer.plan().rows);
        analyzer.analyzeColumn(x.data(), cells.data());
        // The cell names the stronger of its two bins, so the peak keeps its exact frequency
        // although rows are coarser than bins.
        EXPECT_EQ(cells[50].bin, 100u);
        EXPECT_FLOAT_EQ(cells[50].value, powers[100]);
        // 100 cells of 8 bytes each.
        EXPECT_EQ(analyzer.rowBytes(), 800u);
    }
    // Between two bins the flat-top window still reads the true amplitude.
    SpectraAnalyzer flat;
    ASSERT_TRUE(flat.configure(planFor(1024, 1, 200, SpectraWindow::Flattop)));
    const std::vector<float> x = sine(1024, amplitude, 100.5, 1024);
    std::vector<float> powers(flat.displayBins());
    flat.analyzeColumnBins(x.data(), powers.data());
    // The tone lies halfway between bins 100 and 101, so either may be the peak. The check
    // therefore uses whichever bin was found.
    const size_t peak = argmax(powers);
    EXPECT_NEAR(dsp::spectraAmplitude(powers[peak], uint32_t(peak), 1024, flat.windowSums().sum), amplitude,
                amplitude * 0.002);
}

TEST(SpectraAnalyzer, DcWithRectWindow) {
    dsp::SpectraPlan plan = planFor(1024, 1, 200, SpectraWindow::Rect);
    SpectraAnalyzer analyzer;
    ASSERT_TRUE(analyzer.configure(plan));
    const std::vector<float> ones(1024, 1.0f);
    std::vector<float> powers(analyzer.displayBins());
    analyzer.analyzeColumnBins(ones.data(), powers.data());
    // The ones add up to 1024 in bin 0, and the power is the square of that.
    EXPECT_FLOAT_EQ(powers[0], 1024.0f * 1024.0f);
    EXPECT_NEAR(dsp::spectraAmplitude(powers[0], 0, 1024, analyzer.windowSums().sum), 1.0, 1e-6);
    EXPECT_NEAR(dsp::spectraAmplitude(powers[0], 512, 1024, 1024), 1.0, 1e-6);  // Nyquist is not doubled either
    // A bin between DC and Nyquist shares its amplitude with a mirrored negative frequency, hence
    // the factor 2.
    EXPECT_NEAR(dsp::spectraAmplitude(powers[0], 3, 1024, 1024), 2.0, 1e-6);
    EXPECT_EQ(dsp::spectraAmplitude(0, 3, 1024, 1024), 0.0);
    EXPECT_EQ(dsp::spectraAmplitude(1, 3, 1, 1024), 0.0);
    // A zero amplitude and a zero reference both give minus infinity. For the reference a plain
    // division would give plus infinity.
    EXPECT_EQ(dsp::spectraDbfs(0, 1), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(dsp::spectraDbfs(1, 0), -std::numeric_limits<double>::infinity());
}

TEST(SpectraAnalyzer, ZoomColumnsFromRawSamples) {
    // fs 8192 with a 700 Hz view: D = 4 (113 taps), fsD 2048, N 2048, bins 1 Hz apart.
    SpectraAnalyzer analyzer;
    ASSERT_TRUE(analyzer.configure(planFor(8192, 1, 700, SpectraWindow::Hann)));
    ASSERT_EQ(analyzer.plan().decimation, 4u);
    ASSERT_EQ(analyzer.plan().fftSize, 2048u);
    ASSERT_EQ(analyzer.tapCount(), 113u);

    uint64_t start = 0, count = 0;
    analyzer.rawSpanForColumn(0, start, count);
    EXPECT_EQ(start, 0u);
    // The last of the 2048 decimated samples sits at raw index 4 * 2047. The 112 samples of filter
    // history would lie before the stream, so the span is cut at 0.
    EXPECT_EQ(count, 4u * 2047 + 1);
    analyzer.rawSpanForColumn(100, start, count);
    // The argument counts decimated samples: 100 sits at raw 400, and the 113 taps reach back 112
    // more, to 288.
    EXPECT_EQ(start, 400u - 112);
    EXPECT_EQ(count, 4u * (100 + 2047) - start + 1);

    const uint64_t rawTotal = 4 * (100 + 2047) + 1;
    // A 300 Hz tone passes the anti-alias filter; a 1700 Hz one would alias onto 348 Hz and must not.
    std::vector<float> raw = sine(rawTotal, 1.0, 300, 8192);
    const std::vector<float> alias = sine(rawTotal, 1.0, 1700, 8192);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] += alias[i];
    std::vector<float> powers(analyzer.displayBins());
    ASSERT_TRUE(analyzer.columnBinsFromRaw(raw.data(), raw.size(), 0, 100, powers.data()));
    EXPECT_EQ(argmax(powers), 300u);
    EXPECT_NEAR(dsp::spectraAmplitude(powers[300], 300, 2048, analyzer.windowSums().sum), 1.0, 2e-3);
    EXPECT_LT(10 * std::log10(powers[348] / powers[300]), -70.0);

    // The same column from a buffer that starts exactly at the first needed sample.
    std::vector<float> again(powers.size());
    ASSERT_TRUE(analyzer.columnBinsFromRaw(raw.data() + 288, raw.size() - 288, 288, 100, again.data()));
    // Exact equality: where the buffer starts must not change the arithmetic.
    EXPECT_EQ(again, powers);
    std::vector<SpectraCell> cells(analyzer.plan().rows);
    EXPECT_TRUE(analyzer.columnFromRaw(raw.data(), raw.size(), 0, 100, cells.data()));

    // One sample short at either end.
    EXPECT_FALSE(analyzer.columnBinsFromRaw(raw.data(), raw.size() - 1, 0, 100, powers.data()));
    // Raw 288 is missing here, and as the buffer does not begin at the stream start the gap is not
    // filled with zeros.
    EXPECT_FALSE(analyzer.columnBinsFromRaw(raw.data() + 289, raw.size() - 289, 289, 100, powers.data()));
    EXPECT_FALSE(analyzer.columnFromRaw(raw.data(), 0, 0, 100, cells.data()));
    // Column 0 reaches before the stream start and reads zero history there.
    EXPECT_TRUE(analyzer.columnBinsFromRaw(raw.data(), 4 * 2047 + 1, 0, 0, powers.data()));
    EXPECT_GT(analyzer.scratchBytes(), 4u * (2048 + 113 + 2 * 2048 + 2 + 2048));
}

TEST(SpectraAnalyzer, RefusedPlansLeaveItUnusable) {
    SpectraAnalyzer analyzer;
    const dsp::SpectraPlan good = planFor(1024, 1, 200, SpectraWindow::Hann);
    dsp::SpectraPlan noRows = good;
    noRows.rows = 0;
    dsp::SpectraPlan oddSize = good;
    oddSize.fftSize = 1000;
    dsp::SpectraPlan notOk = good;
    notOk.ok = false;
    std::vector<float> x(1024, 1.0f);
    // Four entries are enough only because a refused analyzer writes nothing; with the good plan
    // the calls below would write 201 bins and 100 cells.
    std::vector<float> out(4, -1.0f);
    std::vector<SpectraCell> cells(4, SpectraCell{-1.0f, 7});
    for (const dsp::SpectraPlan& plan : {noRows, oddSize, notOk}) {
        // A good plan is loaded each time, so the refusal has a working state to discard.
        ASSERT_TRUE(analyzer.configure(good));
        EXPECT_FALSE(analyzer.configure(plan));
        EXPECT_FALSE(analyzer.configured());
        EXPECT_EQ(analyzer.displayBins(), 0u);
        EXPECT_EQ(analyzer.plan().decimation, 1u);
        // The returned end equals the start: no bins were written.
        EXPECT_EQ(analyzer.analyzeColumnBins(x.data(), out.data()), out.data());
        analyzer.analyzeColumn(x.data(), cells.data());
        EXPECT_FALSE(analyzer.columnBinsFromRaw(x.data(), x.size(), 0, 0, out.data()));
        EXPECT_FALSE(analyzer.columnFromRaw(x.data(), x.size(), 0, 0, cells.data()));
        EXPECT_EQ(out[0], -1.0f);
        EXPECT_EQ(cells[0].bin, 7u);
    }
}

}  // namespace
