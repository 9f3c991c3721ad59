/*
 * Turns successive measurements of a three-phase signal into one held frequency-step or phase-jump
 * event. Voltage samples feed a ring of per-sample phase angles, and successful measurements feed
 * a second ring of coarser phase points. Every few measurements the newest points are fitted, a
 * detection is sharpened on the per-sample ring, and the result is held, kept pending or dropped.
 * configure must run first because it sizes the buffers. A window's samples should be added before
 * its measurement is reported, since refinement reads no further than the recorded history.
 */
#include "dsp/processing/PowerEventTracker.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr size_t kMaxPoints = 512;

// The history size must be a power of two because its indices wrap with a mask; 4764 gives 8192,
// and 0 gives 1.
uint64_t powerOfTwoAtLeast(uint64_t n) {
    uint64_t size = 1;
    while (size < n) size <<= 1;
    return size;
}

// Shifts a phase by whole turns towards a prediction.
double unwrapTowards(double phase, double prediction) {
    // Rounding picks the nearest turn: phase 0.1 with prediction 12.6 gains two turns and becomes
    // 12.67.
    return phase + kTwoPi * std::round((prediction - phase) / kTwoPi);
}

}  // namespace

void PowerEventTracker::configure(const PowerConfig& config, double fs, uint64_t window, uint64_t lag, uint64_t hop,
                                  NominalPhasor& phasor) {
    enabled_ = config.event_detection;
    fs_ = fs;
    fNominal_ = config.f_nom;
    window_ = window;
    lag_ = lag;
    hop_ = hop;
    options_ = EventOptions{};
    options_.tauCandidatesMs = config.event_tau_candidates_ms;
    options_.minFrequencyStep = config.event_min_df;
    options_.minConfidence = config.event_min_confidence;
    options_.minPointsPerSide = 8;
    options_.minPhaseJumpDeg = 0.5;
    // Refinement changes its points per side on each call, so it works on its own copy and leaves
    // the coarse fit's limits alone.
    refineOptions_ = options_;
    phasor_ = &phasor;
    holdBack_ = 0;
    const uint64_t hops = std::max<uint64_t>(hop, 1);
    const std::vector<double>& taus = options_.tauCandidatesMs;
    const double longest = taus.empty() ? 0.0 : *std::max_element(taus.begin(), taus.end()) / 1000;
    if (enabled_) {
        const double guard = std::max(longest + 0.01, 0.03);
        holdBack_ = uint64_t(std::llround(guard * fs));
        // Keeps the delay at two hops or more: at 10 kHz a 30 ms guard is 300 samples, which a hop
        // of 200 raises to 400.
        if (holdBack_ != 0 && holdBack_ < 2 * hop) holdBack_ = 2 * hop;
    }
    // One nominal cycle, at least 16 samples but never longer than the window; 200 samples at 10
    // kHz and 50 Hz.
    const uint64_t span = std::min<uint64_t>(window, std::max<uint64_t>(uint64_t(std::llround(fs / fNominal_)), 16));
    makesPoints_ = enabled_ && lag >= span;
    pointSpan_ = makesPoints_ ? phasor.addSpan(span) : 0;

    history_.assign(enabled_ ? powerOfTwoAtLeast(holdBack_ + 2 * window + 4 * hops + 64) : 0, 0.0);
    historyMask_ = history_.empty() ? 0 : history_.size() - 1;
    points_.assign(enabled_ ? kMaxPoints : 0, PhasePoint{});
    // Enough points to cover two windows: window 2000 and hop 100 give 42.
    fitCapacity_ = std::clamp<size_t>(size_t(2 * window / hops + 2), 32, kMaxPoints);
    fitBuffer_.clear();
    fitBuffer_.reserve(enabled_ ? fitCapacity_ : 0);
    // Refinement reads 60 ms before a start and at least 60 ms after it, every fs / 2500 samples.
    const uint64_t step = std::max<uint64_t>(uint64_t(std::llround(fs / 2500)), 1);
    refineCapacity_ = size_t((0.06 + std::max(longest + 0.04, 0.06)) * fs / double(step)) + 4;
    refineBuffer_.clear();
    refineBuffer_.reserve(enabled_ ? refineCapacity_ : 0);
    reset();
}

// Clearing historyNext_ lets sample numbering start again from 0; otherwise extendHistory would
// skip every index below the old end. Buffer sizes and settings stay.
void PowerEventTracker::reset() {
    historyNext_ = 0;
    historyHasData_ = false;
    pointHead_ = pointCount_ = 0;
    havePrevious_ = false;
    previousCentre_ = 0;
    previousPhase_ = 0;
    updates_ = 0;
    dropHeld();
}

// Also forgets the pending candidate, so after a release a new event again needs two agreeing
// detections.
void PowerEventTracker::dropHeld() {
    holding_ = false;
    held_ = EventFit{};
    windowStart_ = windowEnd_ = phaseOffset_ = 0;
    mismatches_ = 0;
    pendingValid_ = false;
    pending_ = EventFit{};
}

void PowerEventTracker::extendHistory(uint64_t first, const double* samples, uint64_t count) {
    if (!enabled_) return;
    // Overlapping windows repeat samples, so only those beyond the recorded end are added.
    for (uint64_t index = std::max(first, historyNext_); index < first + count; ++index) {
        const double* v = samples + 6 * (index - first);
        const AlphaBetaZero ab = clarke({v[0], v[1], v[2]}, ClarkeScale::AmplitudeInvariant);
        double angle = std::atan2(ab.beta, ab.alpha);
        // After a gap (a window that could not be read) the newest recorded value is the reference.
        if (historyHasData_) {
            const double previous = history_[(historyNext_ - 1) & historyMask_];
            // The remainder lies within half a turn, so the stored angle runs on without jumps:
            // after 6.2, a raw -0.05 is stored as 6.233.
            angle = previous + std::remainder(angle - previous, kTwoPi);
        }
        history_[index & historyMask_] = angle;
        historyNext_ = index + 1;
        historyHasData_ = true;
    }
}

void PowerEventTracker::onMeasurement(uint64_t centre, double frequency, double theta, const Complex* turned,
                                      size_t at) {
    if (!enabled_) return;
    const double time = double(centre) / fs_;
    // Judged only from 20 ms after the ramp. The fifth miss in a row beyond 0.05 Hz releases the
    // event, and one agreeing measurement restarts the count.
    if (holding_ && time > held_.t0 + held_.tau + 0.02) {
        if (std::fabs(frequency - held_.frequencyAt(time)) > 0.05) {
            if (++mismatches_ > 4) dropHeld();
        } else {
            mismatches_ = 0;
        }
    }
    addPhasePoint(centre, frequency, turned, at);
    update(centre, theta);
}

void PowerEventTracker::addPhasePoint(uint64_t centre, double frequency, const Complex* turned, size_t at) {
    if (!makesPoints_) return;
    const size_t span = phasor_->spanLength(pointSpan_);
    const Complex p = phasor_->positive(pointSpan_, turned, at, size_t(lag_ - span / 2));
    // Adds the nominal advance over half a span, which is pi for 200 samples at 10 kHz and 50 Hz.
    double phase = std::arg(p) + kTwoPi * fNominal_ * double(span / 2) / fs_;
    if (havePrevious_)
        phase = unwrapTowards(phase, previousPhase_ + kTwoPi * frequency * double(centre - previousCentre_) / fs_);
    // Once the ring is full this slot is the oldest point, so the head moves on below.
    points_[(pointHead_ + pointCount_) % kMaxPoints] = {double(centre) / fs_, phase};
    if (pointCount_ < kMaxPoints)
        ++pointCount_;
    else
        pointHead_ = (pointHead_ + 1) % kMaxPoints;
    havePrevious_ = true;
    previousCentre_ = centre;
    previousPhase_ = phase;
}

void PowerEventTracker::update(uint64_t centre, double theta) {
    // detectEvent needs 2 * 8 + 2 = 18 points with the 8 per side set in configure.
    if (pointCount_ <= 17) return;
    // Measurements per 10 ms, at least one: hop 20 at 10 kHz fits on every fifth.
    const uint64_t every =
        std::max<uint64_t>(uint64_t(std::llround(0.01 * fs_ / double(std::max<uint64_t>(hop_, 1)))), 1);
    if (++updates_ % every != 0) return;
    const size_t m = std::min({pointCount_, kMaxPoints, fitCapacity_});
    if (m <= 17) return;
    fitBuffer_.resize(m);
    // Unrolls the newest m points oldest first, as the fit relies on ascending times.
    for (size_t k = 0; k < m; ++k) fitBuffer_[k] = points_[(pointHead_ + pointCount_ - m + k) % kMaxPoints];

    EventFit candidate;
    // A fit without a detection leaves both the held and the pending event untouched.
    if (detectEvent(fitBuffer_, options_, candidate) != 0) return;
    EventFit refined;
    const bool wasRefined = refine(candidate, refined);
    if (wasRefined) candidate = refined;

    // A start past the held window replaces the event without confirmation. Inside the window,
    // only a refined fit with confidence more than 0.15 higher does, so 0.70 needs above 0.85;
    // earlier starts are ignored.
    if (holding_) {
        const bool later = candidate.t0 > windowEnd_ + 1e-9;
        const bool better = candidate.t0 >= windowStart_ - 1e-9 && candidate.t0 <= windowEnd_ + 1e-9 && wasRefined &&
                            candidate.confidence > held_.confidence + 0.15;
        if (later || better) accept(candidate, centre, theta);
        return;
    }
    // The second detection must agree within 20 ms and 0.05 Hz of step, and its own fit is the one
    // held. Otherwise it becomes the new pending candidate.
    if (pendingValid_ && std::fabs(candidate.t0 - pending_.t0) <= 0.02 &&
        std::fabs((candidate.f1 - candidate.f0) - (pending_.f1 - pending_.f0)) <= 0.05) {
        accept(candidate, centre, theta);
        return;
    }
    pendingValid_ = true;
    pending_ = candidate;
}

bool PowerEventTracker::refine(const EventFit& fit, EventFit& refined) {
    if (!enabled_ || window_ < 16 || !historyHasData_) return false;
    // Older samples have been overwritten in the ring, so reading starts no earlier than this.
    const uint64_t oldest = historyNext_ > history_.size() ? historyNext_ - history_.size() : 0;
    const uint64_t from = std::max(uint64_t(std::floor(std::max(fit.t0 * fs_ - 0.06 * fs_, 0.0))), oldest);
    const uint64_t to =
        std::min(uint64_t(std::floor(std::max((fit.t0 + std::max(fit.tau + 0.04, 0.06)) * fs_, 0.0))), historyNext_);
    // Needs over 16 samples and at least 10 ms on either side of the start.
    if (from + 16 >= to || fit.t0 - double(from) / fs_ < 0.01 || double(to) / fs_ - fit.t0 < 0.01) return false;
    const uint64_t step = std::max<uint64_t>(uint64_t(std::llround(fs_ / 2500)), 1);
    refineBuffer_.clear();
    for (uint64_t u = from; u < to && refineBuffer_.size() < refineCapacity_; u += step)
        refineBuffer_.push_back({double(u) / fs_, history_[u & historyMask_]});
    if (refineBuffer_.size() < 32) return false;
    // Scales with the track: 300 points ask for 12 per side.
    const uint32_t perSide = std::max<uint32_t>(6, uint32_t(refineBuffer_.size() / 24));
    refineOptions_.minPointsPerSide = perSide;
    if (detectEvent(refineBuffer_, refineOptions_, refined) != 0) return false;
    // A start moved by more than 30 ms is rejected, and the caller keeps the coarse fit.
    return std::fabs(refined.t0 - fit.t0) <= 0.03;
}

void PowerEventTracker::accept(const EventFit& candidate, uint64_t centre, double theta) {
    holding_ = true;
    held_ = candidate;
    pendingValid_ = false;
    pending_ = EventFit{};
    mismatches_ = 0;
    // With t0 = 1 s, tau = 20 ms and a 200 ms window, the output window runs from 0.96 s to 1.14
    // s.
    windowStart_ = candidate.t0 - std::max(2 * candidate.tau, 0.03);
    windowEnd_ = candidate.t0 + candidate.tau + double(window_) / (2 * fs_) + 0.02;
    // The fitted phase has its own reference; this offset makes it equal theta at the present
    // centre.
    phaseOffset_ = theta - candidate.phaseAt(double(centre) / fs_);
}

}  // namespace dsp
