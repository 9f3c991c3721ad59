#pragma once

#include <cstdint>
#include <vector>

namespace dsp {

// One point of an unwrapped phase track.
struct PhasePoint {
    double time = 0.0;   // seconds
    double phase = 0.0;  // radians, continuous across +-pi
};

struct EventOptions {
    std::vector<double> tauCandidatesMs{1.0, 5.0, 10.0, 20.0};
    uint32_t minPointsPerSide = 8;
    double minFrequencyStep = 0.1;  // Hz
    double minPhaseJumpDeg = 0.5;
    double minConfidence = 0.5;
    double frequencySigmaFactor = 8.0;
    double phaseSigmaFactor = 6.0;
};

// A fitted frequency step and/or phase jump; all zero when nothing was detected.
struct EventFit {
    enum Kind : uint8_t { None = 0, FrequencyStep = 1, PhaseJump = 2, Both = 3 };

    bool detected = false;
    uint8_t kind = None;
    double t0 = 0.0;   // start time, s
    double f0 = 0.0;   // frequency before, Hz
    double f1 = 0.0;   // frequency after the ramp, Hz
    double tau = 0.0;  // ramp duration, s
    double phaseJumpDeg = 0.0;
    double confidence = 0.0;
    double residual = 0.0;            // RMS of the event fit, rad
    double lineResidual = 0.0;        // RMS of a straight line through the track, rad
    double frequencyStepSigma = 0.0;  // Hz
    double phaseJumpSigmaDeg = 0.0;
    double theta0 = 0.0;  // phase at t0 before the jump, rad
    double dtheta = 0.0;  // phase jump, rad

    double frequencyAt(double time) const;
    double phaseAt(double time) const;
};

// 0 detected, 1 no event (or no usable fit), 2 too few points.
uint8_t detectEvent(const std::vector<PhasePoint>& track, const EventOptions& options, EventFit& result);

}  // namespace dsp
