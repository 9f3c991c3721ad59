#include "dsp/processing/PowerMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

bool powerInvariant(ClarkeScale scale) { return scale == ClarkeScale::PowerInvariant; }

// Each square here reaches the difference through about ten roundings (the harmonic sum and its root
// in the estimator, the square, the phase sum, the mean, the root and the square again), each within
// half an ulp: two equal squares may end up that far apart, which is no part left over.
constexpr double kSquareRounding = 10 * std::numeric_limits<double>::epsilon();

// The root of whole − part, where part is a share of whole; a difference within the rounding of the
// squares is 0, not the root of rounding noise, which would read as a ratio of about 1e-8.
double residueRoot(double whole, double part) {
    const double rest = whole - part;
    if (std::isfinite(whole) && rest <= kSquareRounding * whole) return 0.0;
    return std::sqrt(std::max(rest, 0.0));
}

}  // namespace

Abc inverseClarke(const AlphaBetaZero& x, ClarkeScale scale) {
    if (powerInvariant(scale)) {
        const double z = x.zero / std::sqrt(3.0);
        const double a = x.alpha / std::sqrt(6.0), b = x.beta / std::sqrt(2.0);
        return {std::sqrt(2.0 / 3.0) * x.alpha + z, -a + b + z, -a - b + z};
    }
    const double b = std::sqrt(3.0) / 2 * x.beta;
    return {x.alpha + x.zero, -x.alpha / 2 + b + x.zero, -x.alpha / 2 - b + x.zero};
}

DqZero park(const AlphaBetaZero& x, double theta) { return park(x, std::cos(theta), std::sin(theta)); }

AlphaBetaZero inversePark(const DqZero& x, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    return {x.d * c - x.q * s, x.d * s + x.q * c, x.zero};
}

// Evaluated once: every window's sequence components use them.
Complex fortescueA() {
    static const Complex a{std::cos(kTwoPi / 3), std::sin(kTwoPi / 3)};
    return a;
}

Complex fortescueA2() {
    static const Complex a2 = fortescueA() * fortescueA();
    return a2;
}

SequencePhasors fortescue(const Phasor3& p) {
    const Complex a = fortescueA(), a2 = fortescueA2();
    return {(p.a + p.b + p.c) / 3.0, (p.a + a * p.b + a2 * p.c) / 3.0, (p.a + a2 * p.b + a * p.c) / 3.0};
}

Phasor3 inverseFortescue(const SequencePhasors& s) {
    const Complex a = fortescueA(), a2 = fortescueA2();
    return {s.zero + s.positive + s.negative, s.zero + a2 * s.positive + a * s.negative,
            s.zero + a * s.positive + a2 * s.negative};
}

Complex rmsPhasor(double a, double b) { return Complex(a, -b) / std::sqrt(2.0); }

ComplexPower sequencePower(Complex v, Complex i) {
    const Complex s = 3.0 * v * std::conj(i);
    return {s, std::abs(s)};
}

Ieee1459Values ieee1459(const RmsSet& r, Wiring wiring) {
    const bool fourWire = wiring == Wiring::FourWire;
    const auto squares = [](const double x[3]) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; };
    Ieee1459Values o;
    o.ve = std::sqrt(squares(r.v) / 3);
    o.ie = std::sqrt((squares(r.i) + (fourWire ? r.in * r.in : 0.0)) / 3);
    o.se = 3 * o.ve * o.ie;
    o.ve1 = std::sqrt(squares(r.v1) / 3);
    o.ie1 = std::sqrt((squares(r.i1) + (fourWire ? r.in1 * r.in1 : 0.0)) / 3);
    o.se1 = 3 * o.ve1 * o.ie1;
    o.s1pos = 3 * r.vPos * r.iPos;
    o.su1 = residueRoot(o.se1 * o.se1, o.s1pos * o.s1pos);
    o.seN = residueRoot(o.se * o.se, o.se1 * o.se1);
    const double ieH = residueRoot(o.ie * o.ie, o.ie1 * o.ie1);
    const double veH = residueRoot(o.ve * o.ve, o.ve1 * o.ve1);
    o.deI = 3 * o.ve1 * ieH;
    o.deV = 3 * veH * o.ie1;
    o.seH = 3 * veH * ieH;
    o.thdeV = o.ve1 > 0 ? veH / o.ve1 : 0.0;
    o.thdeI = o.ie1 > 0 ? ieH / o.ie1 : 0.0;
    return o;
}

Abc lineToPhase(const Abc& line) { return {(line.a - line.c) / 3, (line.b - line.a) / 3, (line.c - line.b) / 3}; }

Abc phaseToLine(const Abc& phase) { return {phase.a - phase.b, phase.b - phase.c, phase.c - phase.a}; }

bool completeFromTwo(double a, double b, ThirdPhasePolicy policy, double out[3]) {
    if (policy != ThirdPhasePolicy::MinusSum) return false;
    out[0] = a;
    out[1] = b;
    out[2] = -(a + b);
    return true;
}

}  // namespace dsp
