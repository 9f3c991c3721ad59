/*
 * Measures the positive-sequence voltage phasor at the nominal frequency over Hann-weighted spans
 * of a shared sample buffer. Work that depends only on buffer position is done once per sample in
 * turned; both forms of positive then sum a span and undo the rotation of the window's start. One
 * form sums afresh through the doubled weights, the other carries three sums from window to window
 * in a Slide. configure comes first, then addSpan for each length, as both forms look their tables
 * up by handle.
 */
#include "dsp/processing/NominalPhasor.h"

#include <cmath>

#include "dsp/processing/Lanes.h"

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Sum of window[i] times the turned samples, as re, im, re, im: each weight is stored twice, so
// that a lane multiplies its own part of two samples at a time.
KV_WIDE_KERNEL void weightedSum(const double* twice, const Complex* turned, size_t length, double sums[4]) {
    const double* z = reinterpret_cast<const double*>(turned);
    Lanes4 acc{}, w, x;
    size_t i = 0;
    for (; i + 2 <= length; i += 2) {
        loadLanes(w, twice + 2 * i);
        loadLanes(x, z + 2 * i);
        acc += w * x;
    }
    storeLanes(sums, acc);
    // An odd length leaves one sample over, which is added to the first pair of lanes.
    if (i < length) {
        sums[0] += twice[2 * i] * z[2 * i];
        sums[1] += twice[2 * i] * z[2 * i + 1];
    }
}

}  // namespace

void NominalPhasor::configure(double fs, double fNominal, size_t positions) {
    // Clearing the tables voids handles handed out earlier, so spans have to be added again after
    // this.
    windows_.clear();
    turns_.clear();
    rotation_.resize(positions);
    for (size_t k = 0; k < positions; ++k) rotation_[k] = std::polar(1.0, -kTwoPi * fNominal * double(k) / fs);
    a_ = fortescueA();
    a2_ = fortescueA2();
}

size_t NominalPhasor::addSpan(size_t length) {
    std::vector<double> twice(2 * length);
    // A length of 4 gives the weights 0, 0.5, 1, 0.5, stored as 0, 0, 0.5, 0.5, 1, 1, 0.5, 0.5.
    for (size_t i = 0; i < length; ++i)
        twice[2 * i] = twice[2 * i + 1] = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(length));
    windows_.push_back(std::move(twice));
    std::vector<Complex> turns(length);
    for (size_t i = 0; i < length; ++i) turns[i] = std::polar(1.0, kTwoPi * double(i) / double(length));
    // Both tables grow together, so one handle indexes either.
    turns_.push_back(std::move(turns));
    return windows_.size() - 1;
}

Complex NominalPhasor::turned(size_t position, double va, double vb, double vc) const {
    // The samples are real, so va adds nothing to the imaginary part.
    const double re = va + a_.real() * vb + a2_.real() * vc, im = a_.imag() * vb + a2_.imag() * vc;
    const Complex r = rotation_[position];
    return {re * r.real() - im * r.imag(), re * r.imag() + im * r.real()};
}

Complex NominalPhasor::positive(size_t handle, const Complex* turned, size_t at, size_t start) const {
    const std::vector<double>& twice = windows_[handle];
    double sums[4];
    weightedSum(twice.data(), turned + at + start, twice.size() / 2, sums);
    const double re = sums[0] + sums[2], im = sums[1] + sums[3];
    // A sample at buffer position at + k carries the rotation of at + k; the conjugate for at
    // leaves that of k, its place in the window.
    const Complex back = std::conj(rotation_[at]);
    return Complex(re * back.real() - im * back.imag(), re * back.imag() + im * back.real()) / 3.0;
}

Complex NominalPhasor::positive(Slide& slide, const Complex* turned, size_t at, uint64_t epoch) const {
    const std::vector<Complex>& turns = turns_[slide.handle];
    const size_t length = turns.size();
    Complex* sums = slide.sums;
    // A jump of a whole span or more shares no samples with the old sums, so they are rebuilt. An
    // unchanged position passes through the loop below zero times and reuses them.
    if (!slide.valid || slide.epoch != epoch || at < slide.at || at - slide.at >= length) {
        sums[0] = sums[1] = sums[2] = Complex{};
        const Complex* z = turned + at + slide.start;
        for (size_t i = 0; i < length; ++i) {
            sums[0] += z[i];
            sums[1] += turns[i] * z[i];
            sums[2] += std::conj(turns[i]) * z[i];
        }
    } else {
        // Sliding by a sample turns the once-turned sums back by one step.
        const Complex forward = std::conj(turns[1 % length]), backward = turns[1 % length];
        for (size_t p = slide.at; p < at; ++p) {
            // The leaving sample has turn 1, and the entering one would have a full turn, also 1.
            // Their difference can therefore be added unturned, but only before the step is
            // applied.
            const Complex change = turned[p + slide.start + length] - turned[p + slide.start];
            sums[0] += change;
            sums[1] = (sums[1] + change) * forward;
            sums[2] = (sums[2] + change) * backward;
        }
    }
    slide.valid = true;
    slide.epoch = epoch;
    slide.at = at;
    const Complex hann = 0.5 * sums[0] - 0.25 * (sums[1] + sums[2]);
    return std::conj(rotation_[at]) * hann / 3.0;
}

}  // namespace dsp
