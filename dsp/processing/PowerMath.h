#pragma once

#include <complex>
#include <cstdint>

namespace dsp {

using Complex = std::complex<double>;

// Instantaneous values of three phases, or of the three lines ab, bc, ca.
struct Abc {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

struct AlphaBetaZero {
    double alpha = 0.0;
    double beta = 0.0;
    double zero = 0.0;
};

struct DqZero {
    double d = 0.0;
    double q = 0.0;
    double zero = 0.0;
};

// Complex RMS phasors of the three phases.
struct Phasor3 {
    Complex a;
    Complex b;
    Complex c;
};

struct SequencePhasors {
    Complex zero;
    Complex positive;
    Complex negative;
};

struct ComplexPower {
    Complex s;  // P + jQ
    double magnitude = 0.0;
};

// Inputs of the IEEE 1459 effective quantities.
struct RmsSet {
    double v[3] = {0, 0, 0};   // total RMS phase voltages
    double i[3] = {0, 0, 0};   // total RMS phase currents
    double v1[3] = {0, 0, 0};  // fundamental RMS phase voltages
    double i1[3] = {0, 0, 0};  // fundamental RMS phase currents
    double in = 0.0;           // total RMS neutral current
    double in1 = 0.0;          // fundamental RMS neutral current
    double vPos = 0.0;         // |V1+|
    double iPos = 0.0;         // |I1+|
};

struct Ieee1459Values {
    double ve = 0.0;
    double ie = 0.0;
    double se = 0.0;
    double ve1 = 0.0;
    double ie1 = 0.0;
    double se1 = 0.0;
    double s1pos = 0.0;
    double su1 = 0.0;
    double seN = 0.0;
    double deI = 0.0;
    double deV = 0.0;
    double seH = 0.0;
    double thdeV = 0.0;
    double thdeI = 0.0;
};

// Values other than PowerInvariant read as amplitude-invariant.
enum class ClarkeScale : uint8_t { AmplitudeInvariant = 0, PowerInvariant = 1 };
// Only FourWire adds the neutral current to the effective current.
enum class Wiring : uint8_t { ThreeWire = 0, FourWire = 1 };
// MinusSum completes the missing phase as -(a + b); no other value completes anything.
enum class ThirdPhasePolicy : uint8_t { MinusSum = 0 };

// Inline: the estimator calls these for every resampled point of every window.
inline AlphaBetaZero clarke(const Abc& x, ClarkeScale scale) {
    const bool power = scale == ClarkeScale::PowerInvariant;
    const double ka = power ? 0.81649658092772603273 : 2.0 / 3.0;               // sqrt(2/3)
    const double kb = power ? 0.70710678118654752440 : 0.57735026918962576451;  // 1/sqrt2, 1/sqrt3
    const double k0 = power ? 0.57735026918962576451 : 1.0 / 3.0;
    return {ka * (x.a - x.b / 2 - x.c / 2), kb * (x.b - x.c), k0 * (x.a + x.b + x.c)};
}
Abc inverseClarke(const AlphaBetaZero& x, ClarkeScale scale);
DqZero park(const AlphaBetaZero& x, double theta);
// Park with cos and sin of the angle already at hand.
inline DqZero park(const AlphaBetaZero& x, double cosTheta, double sinTheta) {
    return {x.alpha * cosTheta + x.beta * sinTheta, -x.alpha * sinTheta + x.beta * cosTheta, x.zero};
}
AlphaBetaZero inversePark(const DqZero& x, double theta);

inline double instantaneousPower(const Abc& v, const Abc& i) { return v.a * i.a + v.b * i.b + v.c * i.c; }
// Carries the scaling of the components it is given.
inline double instantaneousQ(const AlphaBetaZero& v, const AlphaBetaZero& i) {
    return v.beta * i.alpha - v.alpha * i.beta;
}

// The operator a = e^(j 2 pi / 3) and its square, as the transforms use them.
Complex fortescueA();
Complex fortescueA2();
SequencePhasors fortescue(const Phasor3& p);
Phasor3 inverseFortescue(const SequencePhasors& s);

// RMS phasor of a cos wt + b sin wt.
Complex rmsPhasor(double a, double b);
// Three-phase complex power of one sequence: 3 V conj(I).
ComplexPower sequencePower(Complex v, Complex i);

// Effective voltage is the quadratic mean of the three phase voltages for both wirings.
Ieee1459Values ieee1459(const RmsSet& r, Wiring wiring);

Abc lineToPhase(const Abc& line);
Abc phaseToLine(const Abc& phase);
bool completeFromTwo(double a, double b, ThirdPhasePolicy policy, double out[3]);

}  // namespace dsp
