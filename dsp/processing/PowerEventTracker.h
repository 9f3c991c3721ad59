#pragma once

#include <cstdint>
#include <vector>

#include "dsp/processing/NominalPhasor.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/processing/PowerEvents.h"

namespace dsp {

// Frequency-step and phase-jump tracking of one power group: one phase point per successful
// measurement, an event fit about every 10 ms of signal, confirmation of a first detection by a
// second one, refinement on the per-sample phase history, and the held event.
class PowerEventTracker {
public:
    // Sizes every buffer. `phasor` must stay configured for the same window while tracking.
    void configure(const PowerConfig& config, double fs, uint64_t window, uint64_t lag, uint64_t hop,
                   NominalPhasor& phasor);
    void reset();

    // Samples that output writing stays behind the newest measurement centre; 0 without detection.
    uint64_t holdBack() const { return holdBack_; }
    bool enabled() const { return enabled_; }

    // The processed samples of a measurement window starting at absolute sample `first`, six values
    // per sample, the phase voltages first.
    void extendHistory(uint64_t first, const double* samples, uint64_t count);
    // After a successful measurement at centre c with frequency f and phase angle theta; `turned`
    // holds the window's voltages as the nominal phasor takes them, the window starting at `at`.
    void onMeasurement(uint64_t centre, double frequency, double theta, const Complex* turned, size_t at);

    // The held event (all zero when none) and whether time t lies in its output window.
    const EventFit& held() const { return held_; }
    bool holding() const { return holding_; }
    bool inEventWindow(double time) const { return holding_ && time >= windowStart_ - 1e-12 && time <= windowEnd_; }
    double phaseOffset() const { return phaseOffset_; }

private:
    void addPhasePoint(uint64_t centre, double frequency, const Complex* turned, size_t at);
    void update(uint64_t centre, double theta);
    bool refine(const EventFit& fit, EventFit& refined);
    void accept(const EventFit& candidate, uint64_t centre, double theta);
    void dropHeld();

    bool enabled_ = false;
    double fs_ = 0, fNominal_ = 0;
    uint64_t window_ = 0, lag_ = 0, hop_ = 0, holdBack_ = 0;
    EventOptions options_;        // for the fit of the phase points
    EventOptions refineOptions_;  // for the refinement, whose points per side vary
    const NominalPhasor* phasor_ = nullptr;
    size_t pointSpan_ = 0;      // handle of the one-cycle span of a phase point
    bool makesPoints_ = false;  // the window holds a whole span around its centre

    std::vector<double> history_;  // unwrapped phase by absolute sample index modulo its size
    uint64_t historyMask_ = 0, historyNext_ = 0;
    bool historyHasData_ = false;

    std::vector<PhasePoint> points_;  // ring of the newest phase points
    size_t pointHead_ = 0, pointCount_ = 0;
    std::vector<PhasePoint> fitBuffer_;
    size_t fitCapacity_ = 0;
    std::vector<PhasePoint> refineBuffer_;
    size_t refineCapacity_ = 0;
    bool havePrevious_ = false;
    uint64_t previousCentre_ = 0;
    double previousPhase_ = 0;
    uint64_t updates_ = 0;

    bool holding_ = false;
    EventFit held_;
    double windowStart_ = 0, windowEnd_ = 0, phaseOffset_ = 0;
    uint32_t mismatches_ = 0;
    bool pendingValid_ = false;
    EventFit pending_;
};

}  // namespace dsp
