/*
 * Builds three-phase voltage and current windows from lists of harmonics and checks that the
 * phasor extraction, the frequency estimate and the two chained together recover what went in.
 * synthesize turns Tone lists into samples, extract hands them to extractPhasors, and the expected
 * values are computed from the same lists. A tone's angle is its phase at the first sample, so its
 * expected phasor is simply its RMS value and angle. Refused inputs are covered too: the status
 * tells why, a PowerMeasure is cleared, and a frequency output keeps its old value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/processing/PowerEstimator.h"

namespace {

using namespace dsp;

constexpr double kPi = 3.14159265358979323846;

// One harmonic of one phase: RMS value and phase of its cosine at t = 0, in degrees.
struct Tone {
    int order;
    double rms;
    double degrees;
};

// Three voltages and three currents sampled from their harmonic content, plus optional noise.
struct Window {
    std::vector<double> v[3], i[3];
};

// RMS becomes peak through sqrt(2). An empty list gives 0, which is how a phase without current is
// written.
double toneValue(const std::vector<Tone>& tones, double f, double t) {
    double y = 0;
    for (const Tone& tone : tones)
        y += std::sqrt(2.0) * tone.rms * std::cos(2 * kPi * tone.order * f * t + tone.degrees * kPi / 180);
    return y;
}

// Samples lie at k / fs from t = 0. The noise argument is the peak-to-peak voltage noise and
// currents get a tenth of it: 0.5 means up to 0.25 either way on voltages and 0.025 on currents.
Window synthesize(const std::vector<Tone> (&v)[3], const std::vector<Tone> (&i)[3], double fs, double f, size_t n,
                  double noise = 0) {
    Window w;
    uint32_t seed = 12345;
    // A linear congruential generator wrapping modulo 2^32; its upper 24 bits give a value from
    // -0.5 up to, but not including, 0.5. The fixed seed repeats the same samples in each run, so
    // the tolerances below do not fail at random.
    const auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    for (int p = 0; p < 3; ++p) {
        w.v[p].resize(n);
        w.i[p].resize(n);
        for (size_t k = 0; k < n; ++k) {
            w.v[p][k] = toneValue(v[p], f, k / fs) + noise * uniform();
            w.i[p][k] = toneValue(i[p], f, k / fs) + noise * 0.1 * uniform();
        }
    }
    return w;
}

// n = 0 stands for the whole window, so a length of zero cannot be tested through this helper. A
// given n must not exceed the synthesized length, as the raw pointers carry no size.
uint8_t extract(const Window& w, double fs, double f, uint32_t cycles, uint32_t spc, uint32_t harmonics, Wiring wiring,
                PowerMeasure& m, size_t n = 0) {
    return extractPhasors(w.v[0].data(), w.v[1].data(), w.v[2].data(), w.i[0].data(), w.i[1].data(), w.i[2].data(),
                          n ? n : w.v[0].size(), fs, f, cycles, spc, harmonics, ClarkeScale::AmplitudeInvariant, wiring,
                          m);
}

double degreesOf(Complex z) { return std::arg(z) * 180 / kPi; }

// Angles a full turn apart count as equal: 179.9 - (-179.9) = 359.8 becomes -0.2.
double wrapDegrees(double d) { return std::remainder(d, 360.0); }

TEST(PowerEstimator, SampleAtInterpolatesInsideAndClampsAtTheEnds) {
    // A quintic is reproduced exactly by the 6-point stencil, also where it shifts at the ends.
    std::vector<double> y(20);
    // Degree 5 is the highest that six points determine, so a wrong weight or a misplaced stencil
    // shows up. 0.3 and 18.99 lie in the first and last interval, where a centred stencil would
    // reach outside the 20 samples.
    const auto poly = [](double x) { return 0.5 + x - 0.25 * x * x + 0.01 * x * x * x * x * x / 100; };
    for (size_t k = 0; k < y.size(); ++k) y[k] = poly(double(k));
    for (double x : {0.3, 1.5, 7.25, 12.9, 18.2, 18.99}) EXPECT_NEAR(sampleAt(y.data(), y.size(), x), poly(x), 1e-9);
    for (size_t k = 0; k < y.size(); ++k) EXPECT_EQ(sampleAt(y.data(), y.size(), double(k)), y[k]);
    EXPECT_EQ(sampleAt(y.data(), y.size(), -3.0), y[0]);
    EXPECT_EQ(sampleAt(y.data(), y.size(), 25.0), y[19]);
    // Five samples cannot fill the stencil; the result is then the first sample wherever x lies.
    const double five[5] = {4, 5, 6, 7, 8};
    for (double x : {-1.0, 0.0, 2.5, 4.0, 9.0}) EXPECT_EQ(sampleAt(five, 5, x), 4.0);
    EXPECT_EQ(sampleAt(nullptr, 0, 1.0), 0.0);
}

TEST(PowerEstimator, PureCosineGivesOnlyItsFundamental) {
    const std::vector<Tone> v[3] = {{{1, 100 / std::sqrt(2.0), 0}}, {{1, 0, 0}}, {{1, 0, 0}}};
    const std::vector<Tone> i[3] = {{}, {}, {}};
    const Window w = synthesize(v, i, 10000, 50, 2101);
    PowerMeasure m;
    ASSERT_EQ(extract(w, 10000, 50, 10, 128, 31, Wiring::FourWire, m), PowerOk);
    EXPECT_NEAR(std::abs(m.vHarmonics[0][1]), 100 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(degreesOf(m.vHarmonics[0][1]), 0, 1e-6);
    for (int h = 2; h <= 31; ++h) EXPECT_LT(std::abs(m.vHarmonics[0][h]), 1e-6) << h;
    // Slot 0 and slot 32, one past the requested 31, must hold an exact zero and not a small
    // residue.
    EXPECT_EQ(m.vHarmonics[0][0], Complex());
    EXPECT_EQ(m.vHarmonics[0][32], Complex());
    EXPECT_EQ(m.frequency, 50);
    EXPECT_EQ(m.status, PowerOk);
}

// Even and odd harmonics come out at their sizes and phases whatever the resampling density: a
// multiple of four, an even count and an odd one.
TEST(PowerEstimator, HarmonicsForEveryResamplingDensity) {
    const std::vector<Tone> v[3] = {{{1, 100, 20}, {2, 7, -50}, {4, 3, 110}, {5, 2, 0}}, {{1, 90, -100}}, {{2, 5, 33}}};
    const std::vector<Tone> i[3] = {{{1, 10, -30}, {4, 1, 60}}, {{2, 2, 170}}, {{1, 4, 80}, {3, 1, -10}}};
    // A cycle is 10000 / 49.6 = 201.6 samples long, so resampled points fall between the samples
    // and the interpolation is tested too.
    const double fs = 10000, f = 49.6;
    const Window w = synthesize(v, i, fs, f, 2101);
    for (uint32_t spc : {128u, 96u, 130u, 129u}) {
        SCOPED_TRACE(spc);
        PowerMeasure m;
        ASSERT_EQ(extract(w, fs, f, 10, spc, 7, Wiring::FourWire, m), PowerOk);
        for (int p = 0; p < 3; ++p)
            for (int h = 1; h <= 7; ++h) {
                // Orders missing from the list stay at zero, so leakage into an empty harmonic
                // fails as well as a wrong tone.
                Complex vExpected, iExpected;
                for (const Tone& t : v[p])
                    if (t.order == h) vExpected = std::polar(t.rms, t.degrees * kPi / 180);
                for (const Tone& t : i[p])
                    if (t.order == h) iExpected = std::polar(t.rms, t.degrees * kPi / 180);
                EXPECT_NEAR(std::abs(m.vHarmonics[p][h] - vExpected), 0, 2e-3) << p << " " << h;
                EXPECT_NEAR(std::abs(m.iHarmonics[p][h] - iExpected), 0, 2e-4) << p << " " << h;
            }
    }
}

// A distorted, unbalanced four-wire set at an off-nominal frequency with noise, against values
// computed here from the harmonic content that built it.
TEST(PowerEstimator, DistortedUnbalancedSetMatchesItsHarmonicContent) {
    const double fs = 10000, f = 50.7;
    // Each list has to start with its fundamental, because the checks below read v[p][0] and
    // i[p][0] as order 1. No phase has the 7th harmonic in both voltage and current, so that order
    // adds nothing to the mean power.
    const std::vector<Tone> v[3] = {{{1, 230, 10}, {3, 9, 40}, {5, 12, -20}},
                                    {{1, 220, -112}, {5, 7, 100}, {7, 4, 0}},
                                    {{1, 235, 128}, {3, 5, -60}}};
    const std::vector<Tone> i[3] = {{{1, 10, -20}, {3, 2, 10}, {5, 1.5, 0}},
                                    {{1, 12, -140}, {5, 1, 30}},
                                    {{1, 8, 100}, {3, 1.2, 20}, {7, 0.5, 45}}};
    const Window w = synthesize(v, i, fs, f, 2101, 0.5);
    PowerMeasure m;
    ASSERT_EQ(extract(w, fs, f, 10, 128, 31, Wiring::FourWire, m), PowerOk);

    double sumV2 = 0, sumV12 = 0, sumI2 = 0, sumI12 = 0, meanP = 0;
    for (int p = 0; p < 3; ++p) {
        double v2 = 0, i2 = 0;
        for (const Tone& t : v[p]) {
            v2 += t.rms * t.rms;
            const Complex got = m.vHarmonics[p][t.order];
            EXPECT_NEAR(std::abs(got), t.rms, 0.02) << p << " " << t.order;
            EXPECT_NEAR(wrapDegrees(degreesOf(got) - t.degrees), 0, 0.3) << p << " " << t.order;
            // Over whole cycles a product of two different orders averages to zero, so equal
            // orders alone add power: the fundamental of phase a gives 230 * 10 * cos(30 deg) =
            // 1992 W.
            for (const Tone& c : i[p])
                if (c.order == t.order) meanP += t.rms * c.rms * std::cos((t.degrees - c.degrees) * kPi / 180);
        }
        for (const Tone& t : i[p]) {
            i2 += t.rms * t.rms;
            EXPECT_NEAR(std::abs(m.iHarmonics[p][t.order]), t.rms, 0.01) << p << " " << t.order;
        }
        EXPECT_NEAR(m.vRms[p], std::sqrt(v2), 0.05);
        EXPECT_NEAR(m.iRms[p], std::sqrt(i2), 0.01);
        EXPECT_NEAR(m.v1Rms[p], v[p][0].rms, 0.02);
        sumV2 += v2;
        sumV12 += v[p][0].rms * v[p][0].rms;
        sumI2 += i2;
        sumI12 += i[p][0].rms * i[p][0].rms;
    }
    EXPECT_NEAR(m.meanP, meanP, 0.003 * meanP);
    // Mean p-q reactive power v_beta i_alpha - v_alpha i_beta, amplitude-invariant: per harmonic the
    // mean of a product of two tones is Re(X conj(Y)) of their RMS phasors.
    double meanQ = 0;
    // 7 is the highest order in the lists. Alpha and beta mix the phases, so here the 7th voltage
    // of phase b does pair with the 7th current of phase c, unlike in the per-phase sum for meanP.
    for (int h = 1; h <= 7; ++h) {
        Complex vh[3], ih[3];
        for (int p = 0; p < 3; ++p) {
            for (const Tone& t : v[p])
                if (t.order == h) vh[p] = std::polar(t.rms, t.degrees * kPi / 180);
            for (const Tone& t : i[p])
                if (t.order == h) ih[p] = std::polar(t.rms, t.degrees * kPi / 180);
        }
        const Complex vAlpha = 2.0 / 3 * (vh[0] - vh[1] / 2.0 - vh[2] / 2.0), vBeta = (vh[1] - vh[2]) / std::sqrt(3.0);
        const Complex iAlpha = 2.0 / 3 * (ih[0] - ih[1] / 2.0 - ih[2] / 2.0), iBeta = (ih[1] - ih[2]) / std::sqrt(3.0);
        meanQ += (vBeta * std::conj(iAlpha) - vAlpha * std::conj(iBeta)).real();
    }
    EXPECT_NEAR(m.meanQ, meanQ, 0.003 * std::fabs(meanQ));

    // Neutral current: the phasor sum of the three phase currents at each harmonic.
    double in2 = 0, in12 = 0;
    for (int h : {1, 3, 5, 7}) {
        Complex sum;
        for (int p = 0; p < 3; ++p)
            for (const Tone& t : i[p])
                if (t.order == h) sum += std::polar(t.rms, t.degrees * kPi / 180);
        in2 += std::norm(sum);
        if (h == 1) in12 = std::norm(sum);
    }
    EXPECT_NEAR(m.neutralRms, std::sqrt(in2), 0.02);
    EXPECT_NEAR(m.neutral1Rms, std::sqrt(in12), 0.02);

    // Sequence components of the fundamentals with explicit 120 degree rotations.
    Complex vp[3], ip[3];
    for (int p = 0; p < 3; ++p) {
        vp[p] = std::polar(v[p][0].rms, v[p][0].degrees * kPi / 180);
        ip[p] = std::polar(i[p][0].rms, i[p][0].degrees * kPi / 180);
    }
    const Complex rot = std::polar(1.0, 2 * kPi / 3);
    // The rotations bring b and c onto a: b at -112 goes to 8 degrees and c at 128 goes to 368,
    // again 8, next to a at 10, so the three add up. Swapping the rotations gives the negative
    // sequence, where they nearly cancel.
    const Complex v1 = (vp[0] + rot * vp[1] + rot * rot * vp[2]) / 3.0;
    const Complex v2 = (vp[0] + rot * rot * vp[1] + rot * vp[2]) / 3.0;
    const Complex i1 = (ip[0] + rot * ip[1] + rot * rot * ip[2]) / 3.0;
    EXPECT_NEAR(std::abs(m.voltageSequence.positive - v1), 0, 0.05);
    EXPECT_NEAR(std::abs(m.voltageSequence.negative - v2), 0, 0.05);
    EXPECT_NEAR(m.positivePower.s.real(), 3 * (v1 * std::conj(i1)).real(), 2.0);

    // IEEE 1459 effective quantities of a four-wire system.
    const double ve = std::sqrt(sumV2 / 3), ve1 = std::sqrt(sumV12 / 3);
    // The neutral counts as a fourth current in the effective value, while the sum is still
    // divided by 3.
    const double ie = std::sqrt((sumI2 + in2) / 3), ie1 = std::sqrt((sumI12 + in12) / 3);
    EXPECT_NEAR(m.ieee.ve, ve, 0.05);
    EXPECT_NEAR(m.ieee.ie, ie, 0.01);
    EXPECT_NEAR(m.ieee.se, 3 * ve * ie, 15);
    EXPECT_NEAR(m.ieee.se1, 3 * ve1 * ie1, 15);
    EXPECT_NEAR(m.ieee.thdeV, std::sqrt(ve * ve - ve1 * ve1) / ve1, 1e-3);
    EXPECT_NEAR(m.ieee.thdeI, std::sqrt(ie * ie - ie1 * ie1) / ie1, 2e-3);
}

// Without the currents the voltages come out bit for bit as with them, and nothing of the currents.
TEST(PowerEstimator, VoltagesAloneMatchTheFullAnalysis) {
    const std::vector<Tone> v[3] = {{{1, 230, 10}, {5, 12, -20}}, {{1, 220, -112}}, {{1, 235, 128}, {3, 5, -60}}};
    const std::vector<Tone> i[3] = {{{1, 10, -20}}, {{1, 12, -140}}, {{1, 8, 100}}};
    const Window w = synthesize(v, i, 10000, 49.3, 2101, 0.5);
    std::vector<double> samples;
    // This entry point takes one interleaved buffer, va, vb, vc, ia, ib, ic for each instant,
    // where extractPhasors takes six separate arrays.
    for (size_t k = 0; k < 2101; ++k)
        for (const std::vector<double>* x : {&w.v[0], &w.v[1], &w.v[2], &w.i[0], &w.i[1], &w.i[2]})
            samples.push_back((*x)[k]);
    PhasorExtractor full, voltages;
    // configure sets the points per cycle and the harmonics before extract runs. A third argument
    // of false leaves the currents out, though the buffer still holds all six channels.
    full.configure(128, 31);
    voltages.configure(128, 31, false);
    PowerMeasure a, b;
    ASSERT_EQ(full.extract(samples.data(), 2101, 10000, 49.3, 10, ClarkeScale::AmplitudeInvariant, Wiring::FourWire, a),
              PowerOk);
    ASSERT_EQ(
        voltages.extract(samples.data(), 2101, 10000, 49.3, 10, ClarkeScale::AmplitudeInvariant, Wiring::FourWire, b),
        PowerOk);
    for (int p = 0; p < 3; ++p)
        for (uint32_t h = 1; h <= 31; ++h) {
            EXPECT_EQ(b.vHarmonics[p][h], a.vHarmonics[p][h]) << p << " " << h;
            EXPECT_EQ(b.iHarmonics[p][h], Complex()) << p << " " << h;
        }
    EXPECT_EQ(b.voltageSequence.positive, a.voltageSequence.positive);
    EXPECT_EQ(b.vRms[1], a.vRms[1]);
    EXPECT_EQ(b.currentSequence.positive, Complex());
    EXPECT_EQ(b.meanP, 0.0);
    EXPECT_EQ(b.ieee.se, 0.0);
}

TEST(PowerEstimator, ChecksInTheirOrder) {
    const std::vector<Tone> v[3] = {{{1, 1, 0}}, {{1, 1, -120}}, {{1, 1, 120}}};
    // Ten 50 Hz cycles at 20 kHz need 10 * 20000 / 50 = 4000 intervals plus one sample, exactly
    // this window.
    const Window w = synthesize(v, v, 20000, 50, 4001);
    struct Case {
        double fs, f;
        uint32_t cycles, spc, harmonics;
        size_t n;
        uint8_t status;
    };
    // 65 harmonics at 256 points satisfy 2 H < spc (130 < 256) and are still refused, so a cap of
    // 64 applies besides the limit set by spc. Likewise 7 points per cycle are too few even for 3
    // harmonics, where 2 * 3 = 6 would fit.
    const Case cases[] = {
        {0, 50, 10, 128, 31, 4001, PowerBadSampleRate},
        {20000, 0, 10, 128, 31, 4001, PowerBadFrequency},
        {20000, 50, 10, 7, 3, 4001, PowerTooFewSamples},
        {20000, 50, 10, 128, 0, 4001, PowerTooFewSamples},
        {20000, 50, 0, 128, 31, 4001, PowerTooFewSamples},
        {20000, 50, 10, 256, 65, 4001, PowerBadHarmonics},
        {20000, 50, 10, 128, 64, 4001, PowerBadHarmonics},  // 2 H reaches spc
        {20000, 50, 10, 129, 64, 4001, PowerOk},
        {20000, 12000, 1, 128, 1, 4001, PowerBadHarmonics},  // even the fundamental is above fs/2
        {20000, 50, 10, 128, 31, 4001, PowerOk},             // exactly ceil(cycles fs / f) + 1
        {20000, 50, 10, 128, 31, 4000, PowerTooFewSamples},
    };
    for (const Case& c : cases) {
        PowerMeasure m;
        // A stale value put in beforehand shows that a refused call clears the measure and does
        // not leave an older result beside an error status.
        m.meanP = 7;
        const uint8_t status = extract(w, c.fs, c.f, c.cycles, c.spc, c.harmonics, Wiring::ThreeWire, m, c.n);
        EXPECT_EQ(status, c.status) << c.fs << " " << c.f << " " << c.spc << " " << c.harmonics << " " << c.n;
        EXPECT_EQ(m.status, c.status);
        if (c.status != PowerOk) {
            EXPECT_EQ(m.meanP, 0.0);
            EXPECT_EQ(m.frequency, 0.0);
        }
    }
}

TEST(PowerEstimator, ThreeWireLeavesTheNeutralAtZero) {
    const std::vector<Tone> v[3] = {{{1, 1, 0}}, {{1, 1, -120}}, {{1, 1, 120}}};
    const std::vector<Tone> i[3] = {{{1, 5, 0}}, {{1, 2, -90}}, {{1, 1, 45}}};  // no zero sum
    const Window w = synthesize(v, i, 10000, 50, 2101);
    PowerMeasure m;
    // The wiring decides, not the currents: they sum to a phasor of about 5.85, which ThreeWire
    // must not report and FourWire must.
    ASSERT_EQ(extract(w, 10000, 50, 10, 128, 5, Wiring::ThreeWire, m), PowerOk);
    EXPECT_EQ(m.neutralRms, 0.0);
    EXPECT_EQ(m.neutral1Rms, 0.0);
    ASSERT_EQ(extract(w, 10000, 50, 10, 128, 5, Wiring::FourWire, m), PowerOk);
    EXPECT_GT(m.neutralRms, 1.0);
}

// The highest harmonic the sample rate carries at nominal frequency crosses fs/2 once the frequency
// rises a little: the window is still measured with the harmonics below fs/2.
TEST(PowerEstimator, HarmonicsAtOrAboveHalfTheSampleRateAreLeftOut) {
    const double fs = 4010, f = 50.2;  // 40 x 50 < 2005 <= 40 x 50.2
    const std::vector<Tone> v[3] = {{{1, 100, 0}, {5, 3, 0}}, {{1, 100, -120}}, {{1, 100, 120}}};
    const std::vector<Tone> i[3] = {{{1, 10, 0}}, {{1, 10, -120}}, {{1, 10, 120}}};
    const Window w = synthesize(v, i, fs, f, 1000);
    PowerMeasure m;
    // The result is PowerOk although order 40 was asked for: leaving out a high harmonic is no
    // error, in contrast to a fundamental above fs/2, which is refused.
    ASSERT_EQ(extract(w, fs, f, 10, 128, 40, Wiring::ThreeWire, m), PowerOk);
    EXPECT_EQ(m.vHarmonics[0][40], Complex());
    EXPECT_NEAR(std::abs(m.vHarmonics[0][5]), 3, 0.01);
    EXPECT_LT(std::abs(m.vHarmonics[0][39]), 0.1);
    EXPECT_NEAR(std::abs(m.voltageSequence.positive), 100, 0.05);
    EXPECT_NEAR(m.meanP, 3000, 1);
    // One phase of three has a 3 V fifth harmonic, so Ve^2 - Ve1^2 = 9 / 3 = 3 and the ratio is
    // sqrt(3) / 100 = 0.0173.
    EXPECT_NEAR(m.ieee.thdeV, std::sqrt(3.0) / 100, 1e-3);
}

TEST(PowerEstimator, EstimateFrequencyOfABalancedSet) {
    const double fs = 10000;
    const auto balanced = [fs](double f) {
        const std::vector<Tone> v[3] = {{{1, 100, 10}}, {{1, 100, -110}}, {{1, 100, 130}}};
        return synthesize(v, v, fs, f, 4000);
    };
    const Window at53 = balanced(53);
    // No estimate can be -1, so this value reveals whether a call wrote to f.
    double f = -1;
    ASSERT_EQ(estimateFrequency(at53.v[0].data(), at53.v[1].data(), at53.v[2].data(), 4000, fs, 50, 10, f), PowerOk);
    EXPECT_NEAR(f, 53, 1e-6);

    const Window at65 = balanced(65);
    f = -1;
    EXPECT_EQ(estimateFrequency(at65.v[0].data(), at65.v[1].data(), at65.v[2].data(), 4000, fs, 50, 2, f),
              PowerOffNominal);
    EXPECT_EQ(f, -1);
    const double* v[3] = {at53.v[0].data(), at53.v[1].data(), at53.v[2].data()};
    EXPECT_EQ(estimateFrequency(v[0], v[1], v[2], 4000, 0, 50, 10, f), PowerBadSampleRate);
    EXPECT_EQ(estimateFrequency(v[0], v[1], v[2], 4000, fs, 0, 10, f), PowerBadNominal);
    EXPECT_EQ(estimateFrequency(v[0], v[1], v[2], 4000, fs, 50, 0, f), PowerTooFewSamples);
    // M is the sample count of the nominal cycles plus one, here 300 / 50 + 1 = 7, too short a
    // window. In the next call M = 2001, and M + M/4 = 2501 is one more than the 2500 samples
    // given.
    EXPECT_EQ(estimateFrequency(v[0], v[1], v[2], 4000, 300, 50, 1, f), PowerTooFewSamples);  // M = 7
    EXPECT_EQ(estimateFrequency(v[0], v[1], v[2], 2500, fs, 50, 10, f), PowerTooFewSamples);  // below M + M/4
    EXPECT_EQ(f, -1);
}

TEST(PowerEstimator, AnalyzeWindowEstimatesWhenNoFrequencyIsGiven) {
    const double fs = 10000;
    const std::vector<Tone> v[3] = {{{1, 100, 0}}, {{1, 100, -120}}, {{1, 100, 120}}};
    const std::vector<Tone> i[3] = {{{1, 5, -30}}, {{1, 5, -150}}, {{1, 5, 90}}};
    const Window w = synthesize(v, i, fs, 51.5, 4000);
    // An f of 0 asks for an estimate around fNominal; a positive one is used as given.
    const auto analyze = [&](double fNominal, double f, PowerMeasure& m) {
        return analyzeWindow(w.v[0].data(), w.v[1].data(), w.v[2].data(), w.i[0].data(), w.i[1].data(), w.i[2].data(),
                             4000, fs, fNominal, f, 10, 128, 7, ClarkeScale::AmplitudeInvariant, Wiring::ThreeWire, m);
    };
    PowerMeasure m;
    ASSERT_EQ(analyze(50, 0, m), PowerOk);
    EXPECT_NEAR(m.frequency, 51.5, 1e-5);
    // The current lags by 30 degrees in each phase: 1500 * cos(30 deg) = 1299 W.
    EXPECT_NEAR(m.positivePower.s.real(), 3 * 100 * 5 * std::cos(kPi / 6), 0.1);
    ASSERT_EQ(analyze(50, 51.5, m), PowerOk);
    EXPECT_EQ(m.frequency, 51.5);
    m.meanP = 9;
    // Without a given frequency the estimate needs the nominal one, so zero is refused. A failure
    // at this first stage has to clear the measure just as a failed extraction does.
    EXPECT_EQ(analyze(0, 0, m), PowerBadNominal);
    EXPECT_EQ(m.status, PowerBadNominal);
    EXPECT_EQ(m.meanP, 0.0);
}

}  // namespace
