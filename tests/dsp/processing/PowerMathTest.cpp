/*
 * Checks the three-phase math on small inputs whose results can be worked out by hand: Clarke and
 * Park transforms, instantaneous powers, symmetrical components, IEEE 1459 quantities and
 * line-to-phase conversion. Results are compared with written-out formulas, with a round trip
 * through the inverse, or with a rule they must keep, such as a preserved sum of squares.
 * Degenerate input must give a defined outcome: zero, a fallback, a refusal, or NaN where the
 * input holds one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/processing/PowerMath.h"

namespace {

using namespace dsp;

constexpr double kPi = 3.14159265358979323846;

Complex polarDeg(double magnitude, double degrees) { return std::polar(magnitude, degrees * kPi / 180.0); }

void expectNear(Complex actual, Complex expected, double tolerance) {
    EXPECT_NEAR(actual.real(), expected.real(), tolerance);
    EXPECT_NEAR(actual.imag(), expected.imag(), tolerance);
}

TEST(PowerMath, ClarkeAndParkKnownValuesAndRoundTrips) {
    const Abc x{3.0, -1.0, 0.5};
    // Amplitude-invariant: alpha = 2/3 (a - b/2 - c/2), beta = (b - c)/sqrt3, zero = mean.
    const AlphaBetaZero amp = clarke(x, ClarkeScale::AmplitudeInvariant);
    EXPECT_NEAR(amp.alpha, 2.0 / 3.0 * 3.25, 1e-12);
    EXPECT_NEAR(amp.beta, -1.5 / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(amp.zero, 2.5 / 3.0, 1e-12);
    const AlphaBetaZero pow = clarke(x, ClarkeScale::PowerInvariant);
    EXPECT_NEAR(pow.alpha, std::sqrt(2.0 / 3.0) * 3.25, 1e-12);
    EXPECT_NEAR(pow.zero, 2.5 / std::sqrt(3.0), 1e-12);
    // The power-invariant form keeps the sum of squares.
    EXPECT_NEAR(pow.alpha * pow.alpha + pow.beta * pow.beta + pow.zero * pow.zero, 9.0 + 1.0 + 0.25, 1e-12);

    // The inverse has to get the same scale as the forward transform, or the values come back in
    // another size.
    for (ClarkeScale scale : {ClarkeScale::AmplitudeInvariant, ClarkeScale::PowerInvariant}) {
        const Abc back = inverseClarke(clarke(x, scale), scale);
        EXPECT_NEAR(back.a, x.a, 1e-12);
        EXPECT_NEAR(back.b, x.b, 1e-12);
        EXPECT_NEAR(back.c, x.c, 1e-12);
    }
    // Unknown scale values read as amplitude-invariant.
    EXPECT_DOUBLE_EQ(clarke(x, static_cast<ClarkeScale>(7)).alpha, amp.alpha);

    const DqZero at0 = park(amp, 0.0);
    EXPECT_DOUBLE_EQ(at0.d, amp.alpha);
    EXPECT_DOUBLE_EQ(at0.q, amp.beta);
    // The angles include a negative one and one past pi. Rotation leaves the zero component alone,
    // hence its tighter check.
    for (double theta : {-2.0, 0.3, 1.0, 4.0}) {
        const AlphaBetaZero back = inversePark(park(amp, theta), theta);
        EXPECT_NEAR(back.alpha, amp.alpha, 1e-12);
        EXPECT_NEAR(back.beta, amp.beta, 1e-12);
        EXPECT_DOUBLE_EQ(back.zero, amp.zero);
    }
    // A balanced set at angle wt is a constant d = peak, q = 0 in a frame rotating with it.
    const double wt = 0.7;
    const Abc balanced{std::cos(wt), std::cos(wt - 2 * kPi / 3), std::cos(wt + 2 * kPi / 3)};
    const DqZero dq = park(clarke(balanced, ClarkeScale::AmplitudeInvariant), wt);
    EXPECT_NEAR(dq.d, 1.0, 1e-12);
    EXPECT_NEAR(dq.q, 0.0, 1e-12);
}

TEST(PowerMath, InstantaneousPowers) {
    const Abc v{1, 2, 3}, i{4, -5, 6};
    EXPECT_DOUBLE_EQ(instantaneousPower(v, i), 4 - 10 + 18);
    const double qAmp =
        instantaneousQ(clarke(v, ClarkeScale::AmplitudeInvariant), clarke(i, ClarkeScale::AmplitudeInvariant));
    const double qPow = instantaneousQ(clarke(v, ClarkeScale::PowerInvariant), clarke(i, ClarkeScale::PowerInvariant));
    // Alpha and beta in amplitude-invariant form are sqrt(2/3) of the power-invariant ones, so a
    // product of two carries 2/3. Here qPow = (11 - 4 - 27) / sqrt(3) = -11.55 and qAmp = -7.70.
    EXPECT_NEAR(qAmp, 2.0 / 3.0 * qPow, 1e-12);
    // p-q theory: q = (1/sqrt3) [va (ic - ib) + vb (ia - ic) + vc (ib - ia)] in the power-invariant frame.
    EXPECT_NEAR(qPow, (1 * (6 + 5) + 2 * (4 - 6) + 3 * (-5 - 4)) / std::sqrt(3.0), 1e-12);
}

TEST(PowerMath, FortescueOfKnownUnbalancedSet) {
    // Phases built from chosen sequence components with explicit 120 degree rotations.
    const Complex v0 = polarDeg(5, 40), v1 = polarDeg(230, -10), v2 = polarDeg(12, 75);
    // In the positive sequence b lags a by 120 degrees, in the negative it leads, and the zero
    // sequence is equal in all three phases.
    const Phasor3 set{v0 + v1 + v2, v0 + v1 * polarDeg(1, -120) + v2 * polarDeg(1, 120),
                      v0 + v1 * polarDeg(1, 120) + v2 * polarDeg(1, -120)};
    const SequencePhasors s = fortescue(set);
    expectNear(s.zero, v0, 1e-10);
    expectNear(s.positive, v1, 1e-10);
    expectNear(s.negative, v2, 1e-10);
    const Phasor3 back = inverseFortescue(s);
    expectNear(back.a, set.a, 1e-10);
    expectNear(back.b, set.b, 1e-10);
    expectNear(back.c, set.c, 1e-10);

    const Complex a = fortescueA();
    const Complex A = polarDeg(100, 30);
    // a rotates by +120 degrees, so a * a is 240, the same as -120: the set is purely positive and
    // the other two components must vanish.
    const SequencePhasors balanced = fortescue({A, a * a * A, a * A});
    expectNear(balanced.positive, A, 1e-12);
    EXPECT_LT(std::abs(balanced.zero), 1e-12);
    EXPECT_LT(std::abs(balanced.negative), 1e-12);
}

TEST(PowerMath, PhasorAndSequencePower) {
    // 10 cos wt + 10 sin wt = 10 sqrt2 cos(wt - 45 deg): RMS 10, angle -45 degrees.
    expectNear(rmsPhasor(10, 10), polarDeg(10, -45), 1e-12);
    // The current lags by 30 degrees and Q must come out as +3450, which fixes the sign
    // convention: the current is conjugated, not the voltage.
    const ComplexPower s = sequencePower(polarDeg(230, 0), polarDeg(10, -30));
    EXPECT_NEAR(s.s.real(), 3 * 2300 * std::cos(kPi / 6), 1e-9);
    EXPECT_NEAR(s.s.imag(), 3 * 2300 * std::sin(kPi / 6), 1e-9);
    EXPECT_NEAR(s.magnitude, 6900, 1e-9);
}

TEST(PowerMath, Ieee1459OfKnownDistortedSet) {
    RmsSet r;
    for (int p = 0; p < 3; ++p) {
        r.v[p] = 100;
        r.v1[p] = 80;
        r.i[p] = 10;
        r.i1[p] = 6;
    }
    r.vPos = 80;
    r.iPos = 5;
    r.in = 6;
    r.in1 = 0;
    // S1+ = 3 * 80 * 5 = 1200 stays below Se1 = 3 * 80 * 6 = 1440, and su1 is the part of Se1 that
    // S1+ does not cover, taken as a difference of squares.
    const Ieee1459Values three = ieee1459(r, Wiring::ThreeWire);
    EXPECT_NEAR(three.ve, 100, 1e-12);
    EXPECT_NEAR(three.ie, 10, 1e-12);
    EXPECT_NEAR(three.se, 3000, 1e-9);
    EXPECT_NEAR(three.se1, 1440, 1e-9);
    EXPECT_NEAR(three.s1pos, 1200, 1e-9);
    EXPECT_NEAR(three.su1, std::sqrt(1440.0 * 1440 - 1200.0 * 1200), 1e-9);
    EXPECT_NEAR(three.deI, 3 * 80 * 8, 1e-9);  // IeH = sqrt(100 - 36)
    EXPECT_NEAR(three.deV, 3 * 60 * 6, 1e-9);  // VeH = sqrt(10000 - 6400)
    EXPECT_NEAR(three.seH, 3 * 60 * 8, 1e-9);
    EXPECT_NEAR(three.thdeV, 0.75, 1e-12);
    EXPECT_NEAR(three.thdeI, 8.0 / 6.0, 1e-12);
    // The non-fundamental power splits into its three parts.
    EXPECT_NEAR(three.seN * three.seN, three.deI * three.deI + three.deV * three.deV + three.seH * three.seH, 1e-6);

    // The neutral adds its square to those of the phases: sqrt(336 / 3) = 10.58 against 10 for
    // three wires.
    const Ieee1459Values four = ieee1459(r, Wiring::FourWire);
    EXPECT_NEAR(four.ie, std::sqrt((300.0 + 36) / 3), 1e-12);
    EXPECT_NEAR(four.ie1, 6, 1e-12);
    // Three-wire ignores the neutral whatever it holds.
    r.in = 1e9;
    r.in1 = -3;
    EXPECT_DOUBLE_EQ(ieee1459(r, Wiring::ThreeWire).ie, three.ie);
    EXPECT_DOUBLE_EQ(ieee1459(r, Wiring::ThreeWire).ie1, three.ie1);
}

TEST(PowerMath, Ieee1459ClampsDegenerateInputs) {
    // With no fundamental at all, a distortion relative to it would divide by zero, so both ratios
    // are defined as 0.
    RmsSet zero;
    zero.v[0] = 5;
    zero.i[1] = 2;
    const Ieee1459Values z = ieee1459(zero, Wiring::FourWire);
    EXPECT_EQ(z.thdeV, 0.0);
    EXPECT_EQ(z.thdeI, 0.0);
    EXPECT_TRUE(std::isfinite(z.seN));

    // 1 - (1 + 1e-9)^2 is about -2e-9, whose square root would be NaN, so such differences are
    // held at 0. su1 meets the same case with S1+ = 12 above Se1 = 3.
    RmsSet r;
    for (int p = 0; p < 3; ++p) {
        r.v[p] = r.v1[p] = 1;
        r.i[p] = 1.0;
        r.i1[p] = 1.0 + 1e-9;  // fundamental a hair above the total
    }
    r.vPos = 2;  // S1+ above Se1
    r.iPos = 2;
    const Ieee1459Values v = ieee1459(r, Wiring::ThreeWire);
    EXPECT_EQ(v.deI, 0.0);
    EXPECT_EQ(v.thdeI, 0.0);
    EXPECT_EQ(v.su1, 0.0);
    EXPECT_EQ(v.seN, 0.0);
}

// A total that is its fundamental rounded another way leaves no harmonic part; a harmonic a millionth
// of the fundamental is kept.
TEST(PowerMath, Ieee1459TakesADifferenceWithinRoundingForNone) {
    // The square root magnifies rounding: the next double above 220 is 2.8e-14 away, yet sqrt(v^2
    // - v1^2) comes to about 3.5e-6 V. Clamping negative differences does not catch this, as the
    // difference is positive.
    RmsSet r;
    for (int p = 0; p < 3; ++p) {
        r.v1[p] = 220.0;
        r.v[p] = std::nextafter(220.0, 300.0);
        r.i1[p] = 10.0;
        r.i[p] = std::nextafter(10.0, 20.0);
    }
    r.vPos = 220.0;
    r.iPos = 10.0;
    const Ieee1459Values pure = ieee1459(r, Wiring::ThreeWire);
    for (double residue : {pure.thdeV, pure.thdeI, pure.seN, pure.deI, pure.deV, pure.seH, pure.su1})
        EXPECT_EQ(residue, 0.0);

    // The squares differ by a relative 1e-12 and must survive: sqrt(1e-10) / 10 = 1e-6. This
    // limits how wide the rounding threshold may be.
    for (int p = 0; p < 3; ++p) r.i[p] = std::sqrt(100.0 + 1e-10);
    EXPECT_NEAR(ieee1459(r, Wiring::ThreeWire).thdeI, 1e-6, 1e-9);
    // Taking small differences for zero must not swallow a NaN, or a broken measurement would read
    // as free of distortion.
    r.v[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(ieee1459(r, Wiring::ThreeWire).thdeV));
}

TEST(PowerMath, LineAndPhaseConversions) {
    const Abc x{5, -2, 3};
    // The lines are a - b, b - c and c - a and sum to zero, so the common part of the phases is
    // lost: the way back gives 3, -4, 1, the input less its mean of 2.
    const Abc line = phaseToLine(x);
    EXPECT_DOUBLE_EQ(line.a, 7);
    EXPECT_DOUBLE_EQ(line.b, -5);
    EXPECT_DOUBLE_EQ(line.c, -2);
    const Abc back = lineToPhase(line);
    const double mean = (5 - 2 + 3) / 3.0;
    EXPECT_NEAR(back.a, x.a - mean, 1e-12);
    EXPECT_NEAR(back.b, x.b - mean, 1e-12);
    EXPECT_NEAR(back.c, x.c - mean, 1e-12);

    double out[3] = {9, 9, 9};
    EXPECT_TRUE(completeFromTwo(1, 2, ThirdPhasePolicy::MinusSum, out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], -3);
    double untouched[3] = {9, 9, 9};
    // An unknown policy returns false and leaves the output alone, unlike an unknown ClarkeScale,
    // which falls back to amplitude-invariant.
    EXPECT_FALSE(completeFromTwo(1, 2, static_cast<ThirdPhasePolicy>(1), untouched));
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(untouched[2], 9);
}

}  // namespace
