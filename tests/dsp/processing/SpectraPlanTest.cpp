/*
 * Checks how a display request becomes a spectrogram plan, with numbers worked out by hand. Each
 * step feeds the next: the highest frequency sets the decimation, the decimated rate and the
 * resolution set the FFT size, and the bin spacing and screen height set the rows. The rows, the
 * width and the memory budget then limit the columns and so the hop. Where the plan departs from
 * the request it carries notes, whose kinds and order are compared too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/processing/SpectraPlan.h"

namespace {

using dsp::SpectraNoteItem;
using dsp::SpectraRequest;
using dsp::SpectraWindow;

// A 10 s view on 800 x 300 pixels; tests that need other limits edit the returned request before
// planning.
SpectraRequest request(double fs, double resolution, double maxFrequency) {
    SpectraRequest r;
    r.sampleRate = fs;
    r.resolution = resolution;
    r.maxFrequency = maxFrequency;
    r.viewSpan = 10.0;
    r.width = 800;
    r.height = 300;
    return r;
}

// Keeps the order of the notes, so comparing the result also checks the order in which they are
// added.
std::vector<uint8_t> kinds(const dsp::SpectraPlan& plan) {
    std::vector<uint8_t> out;
    for (const SpectraNoteItem& n : plan.notes) out.push_back(n.kind);
    return out;
}

TEST(SpectraPlan, RefusalsInCheckOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        SpectraRequest r;
        const char* error;
    };
    // Every case starts from a request that plans successfully, so only the edited fields can
    // cause the refusal.
    auto with = [](auto edit) {
        SpectraRequest r = request(1000, 1, 100);
        edit(r);
        return r;
    };
    // The first three cases break two fields at once; the error must name the one checked first.
    // The last two sit just outside their limits: Nyquist is 500 Hz, and eight bins of 1 Hz need 8
    // Hz.
    const Case cases[] = {
        {with([&](SpectraRequest& r) {
             r.sampleRate = inf;
             r.viewSpan = 0;
         }),
         "no_sample_rate"},
        {with([](SpectraRequest& r) {
             r.viewSpan = -1;
             r.width = 0;
         }),
         "no_view"},
        {with([](SpectraRequest& r) {
             r.height = 0;
             r.resolution = 0;
         }),
         "no_screen"},
        {with([](SpectraRequest& r) { r.resolution = std::nan(""); }), "bad_resolution"},
        {with([](SpectraRequest& r) { r.maxFrequency = 0; }), "bad_max_freq"},
        {with([](SpectraRequest& r) { r.maxFrequency = 500.001; }), "max_freq_over_nyquist"},
        {with([](SpectraRequest& r) { r.maxFrequency = 7.999; }), "max_freq_too_narrow"},
    };
    for (const Case& c : cases) {
        const dsp::SpectraPlan plan = dsp::makeSpectraPlan(c.r);
        EXPECT_FALSE(plan.ok);
        EXPECT_EQ(plan.error, c.error);
        // A refused plan has no FFT size, while its decimation, hop and bins per row stay at 1
        // rather than 0.
        EXPECT_EQ(plan.fftSize, 0u);
        EXPECT_EQ(plan.decimation, 1u);
        EXPECT_EQ(plan.hop, 1u);
        EXPECT_EQ(plan.binsPerRow, 1u);
    }
    EXPECT_TRUE(dsp::makeSpectraPlan(request(1000, 1, 8)).ok);  // exactly 8 bins wide

    // A resolution so fine that fs/D over it overflows: the decimation is kept, nothing after it.
    const dsp::SpectraPlan unreachable = dsp::makeSpectraPlan(request(1000, 1e-320, 100));
    EXPECT_FALSE(unreachable.ok);
    EXPECT_EQ(unreachable.error, "fft_size_unreachable");
    // D = 2 still passes 100 Hz, as 0.3589 * 500 = 179; D = 4 would pass only 89.7. Then 500 /
    // 1e-320 exceeds the range of a double.
    EXPECT_EQ(unreachable.decimation, 2u);
    EXPECT_DOUBLE_EQ(unreachable.analysisRate, 500.0);
    EXPECT_EQ(unreachable.fftSize, 0u);
}

TEST(SpectraPlan, ZoomPlanWithRowsAndNotes) {
    const dsp::SpectraPlan plan = dsp::makeSpectraPlan(request(48000, 10, 1000));
    ASSERT_TRUE(plan.ok) << plan.error;
    // 1000 <= 0.3589 * 48000 / 16 = 1076.8, but not <= 538.4 for D = 32.
    EXPECT_EQ(plan.decimation, 16u);
    EXPECT_DOUBLE_EQ(plan.analysisRate, 3000.0);
    EXPECT_EQ(plan.fftSize, 512u);  // 3000 / 10 = 300 -> 512
    // A real input of N samples has N / 2 + 1 distinct bins.
    EXPECT_EQ(plan.bins, 257u);
    EXPECT_DOUBLE_EQ(plan.binSpacing, 3000.0 / 512);
    EXPECT_NEAR(plan.bandEdge, 0.35892857142857143 * 3000, 1e-9);
    EXPECT_EQ(plan.displayBins, 171u);  // floor(1000 / 5.859) + 1
    // One row per three pixels of height, as there are more bins than that.
    EXPECT_EQ(plan.rows, 100u);
    // 171 bins over 100 rows, rounded up.
    EXPECT_EQ(plan.binsPerRow, 2u);
    EXPECT_EQ(plan.hop, 64u);  // N / 8: 468.75 columns fit the 800 pixels
    // floor(468.75) + 2, the two extra being the partly visible columns at the edges.
    EXPECT_EQ(plan.columns, 470u);
    EXPECT_DOUBLE_EQ(plan.columnPeriod, 64.0 / 3000);
    EXPECT_DOUBLE_EQ(plan.coveredSpan, 470 * 64.0 / 3000);
    EXPECT_EQ(plan.rawSamplesPerFft, 512u * 16);
    // N log2 N, with log2 512 = 9.
    EXPECT_EQ(plan.fftCost, 512u * 9);
    // Kind 6 carries the bins and the rows they are merged into, kind 0 the requested resolution
    // and the actual spacing, kind 3 the column count.
    EXPECT_EQ(kinds(plan), (std::vector<uint8_t>{6, 0, 3}));
    EXPECT_DOUBLE_EQ(plan.notes[0].first, 171);
    EXPECT_DOUBLE_EQ(plan.notes[0].second, 100);
    EXPECT_DOUBLE_EQ(plan.notes[1].first, 10);
    EXPECT_DOUBLE_EQ(plan.notes[1].second, 3000.0 / 512);
    EXPECT_DOUBLE_EQ(plan.notes[2].first, 470);

    const dsp::SpectraPlan full = dsp::makeSpectraPlan(request(1000, 10, 500));
    EXPECT_EQ(full.decimation, 1u);
    // Without decimation there is no filter, so the band reaches up to Nyquist.
    EXPECT_DOUBLE_EQ(full.bandEdge, 500.0);
}

TEST(SpectraPlan, FftSizeRounding) {
    SpectraRequest exact = request(1024, 1, 200);  // too wide to decimate: 1024 / 1 is exactly 1024
    const dsp::SpectraPlan plan = dsp::makeSpectraPlan(exact);
    EXPECT_EQ(plan.decimation, 1u);
    EXPECT_EQ(plan.fftSize, 1024u);
    EXPECT_EQ(kinds(plan), (std::vector<uint8_t>{6, 3}));  // no resolution note: the spacing is exactly 1 Hz

    const dsp::SpectraPlan fine = dsp::makeSpectraPlan(request(1e6, 1, 400000));
    // A resolution of 1 Hz would need 1048576 points. The size stops at 262144, which leaves a
    // spacing of about 3.8 Hz and so a resolution note.
    EXPECT_EQ(fine.fftSize, 262144u);
    ASSERT_FALSE(fine.notes.empty());
    bool resolutionNote = false;
    for (const auto& n : fine.notes) resolutionNote |= n.kind == SpectraNoteItem::ResolutionChanged;
    EXPECT_TRUE(resolutionNote);

    struct Case {
        double x;
        uint32_t minimum, expected;
    };
    // A value a rounding error above a power of two stays there (1024.0005), while 1025 goes up.
    // Small values rise to the minimum, zero, negative and NaN give 0, and huge ones stop at 2^31,
    // the largest power of two in 32 bits.
    const Case cases[] = {{1024, 16, 1024}, {1024.0005, 16, 1024}, {1025, 16, 2048},        {3, 16, 16}, {0, 16, 0},
                          {-5, 16, 0},      {NAN, 16, 0},          {1e12, 16, 2147483648u}, {1, 1, 1}};
    for (const Case& c : cases) EXPECT_EQ(dsp::ceilPowerOfTwo(c.x, c.minimum), c.expected) << c.x;
}

TEST(SpectraPlan, HopLimitsAndTheirNotes) {
    // fs 1000, max 100: D = 2, fsD 500, N 512, hop 64 would need 781 columns for 100 s on 100 pixels.
    SpectraRequest r = request(1000, 1, 100);
    r.viewSpan = 100;
    r.width = 100;
    r.height = 600;
    r.history = 50;
    dsp::SpectraPlan plan = dsp::makeSpectraPlan(r);
    ASSERT_TRUE(plan.ok);
    // The hop doubles from 64 until the columns fit: 256 still needs 195, 512 needs 97.66.
    EXPECT_EQ(plan.hop, 512u);
    EXPECT_EQ(plan.columns, 99u);  // floor(97.66) + 2
    // There are fewer bins than the 200 rows the height allows, so each bin has its own row and no
    // kind 6 note appears.
    EXPECT_EQ(plan.rows, 103u);
    EXPECT_EQ(kinds(plan), (std::vector<uint8_t>{0, 2, 4}));
    // The columns cover 101.4 s, more than the 50 s of history. The last note gives the column
    // period before and after the hop grew.
    EXPECT_DOUBLE_EQ(plan.notes[1].first, 99 * 512 / 500.0);
    EXPECT_DOUBLE_EQ(plan.notes[1].second, 50);
    EXPECT_DOUBLE_EQ(plan.notes[2].first, 64 / 500.0);
    EXPECT_DOUBLE_EQ(plan.notes[2].second, 512 / 500.0);

    // The memory budget caps the columns below the width: 60000 / (12 * 100 rows) = 50, so hop 64 (78 columns)
    // doubles to 128 (39 columns, 41 with the two edge columns).
    r = request(1000, 1, 100);
    r.memoryBudget = 60000;
    r.bytesPerCell = 12;
    plan = dsp::makeSpectraPlan(r);
    // The rows must be known before the hop, since a column costs rows * bytesPerCell = 1200 bytes
    // of the budget.
    EXPECT_EQ(plan.rows, 100u);
    EXPECT_EQ(plan.hop, 128u);
    EXPECT_EQ(plan.columns, 41u);

    // A fixed hop is kept even when it needs more columns than allowed.
    r = request(1000, 1, 100);
    r.viewSpan = 1;
    r.width = 20;
    r.fixedHop = 10;
    plan = dsp::makeSpectraPlan(r);
    EXPECT_EQ(plan.hop, 10u);
    // One second at 500 Hz with hop 10 needs 50 + 2 columns; the count is cut to the 20 pixels and
    // the last note carries both numbers.
    EXPECT_EQ(plan.columns, 20u);
    EXPECT_EQ(kinds(plan), (std::vector<uint8_t>{6, 0, 1, 5}));
    EXPECT_DOUBLE_EQ(plan.notes[3].first, 52);
    EXPECT_DOUBLE_EQ(plan.notes[3].second, 20);

    r.height = 2;
    plan = dsp::makeSpectraPlan(r);
    // Two pixels are less than one row's height, yet one row remains and takes all the bins.
    EXPECT_EQ(plan.rows, 1u);
    EXPECT_EQ(plan.binsPerRow, plan.displayBins);
}

// 64-bit FNV-1a over the eight bytes of each value, lowest byte first, so the order of the values
// matters.
uint64_t fnv(std::initializer_list<uint64_t> values) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint64_t v : values)
        for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    return h;
}

TEST(SpectraPlan, FingerprintCoversTheColumnShape) {
    SpectraRequest r = request(48000, 10, 1000);
    r.window = SpectraWindow::Blackman;
    const dsp::SpectraPlan a = dsp::makeSpectraPlan(r);
    EXPECT_EQ(a.fingerprint(), fnv({512, 16, 64, 257, 100, 2, 2}));
    // 1050 Hz is still below the 1076.8 Hz limit of D = 16, so only the display bins change, from
    // 171 to 180. The sample rate is not part of the fingerprint.
    r.maxFrequency = 1050;  // more display bins, same rows and cells
    r.sampleRate = 48001;
    const dsp::SpectraPlan b = dsp::makeSpectraPlan(r);
    EXPECT_NE(a.displayBins, b.displayBins);
    EXPECT_EQ(a.fingerprint(), b.fingerprint());
    r.window = SpectraWindow::Hann;
    EXPECT_NE(dsp::makeSpectraPlan(r).fingerprint(), a.fingerprint());
}

TEST(SpectraPlan, WindowTags) {
    const char* tags[] = {"hann", "rect", "blackman", "flattop"};
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_STREQ(dsp::spectraWindowTag(static_cast<SpectraWindow>(w)), tags[w]);
        SpectraWindow parsed = SpectraWindow::Hann;
        EXPECT_TRUE(dsp::spectraWindowFromTag(tags[w], parsed));
        EXPECT_EQ(static_cast<uint32_t>(parsed), w);
    }
    EXPECT_STREQ(dsp::spectraWindowTag(static_cast<SpectraWindow>(7)), "hann");
    // Starts from a window other than the hann fallback, so a failed parse that wrote a default
    // would show. Tags are matched with their case.
    SpectraWindow untouched = SpectraWindow::Flattop;
    EXPECT_FALSE(dsp::spectraWindowFromTag("Hann", untouched));
    EXPECT_FALSE(dsp::spectraWindowFromTag(nullptr, untouched));
    EXPECT_EQ(untouched, SpectraWindow::Flattop);
}

}  // namespace
