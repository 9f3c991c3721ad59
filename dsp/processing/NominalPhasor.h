#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/processing/PowerMath.h"

namespace dsp {

// Positive-sequence Hann DFT of three phases at the nominal frequency over spans of an analysis
// window: each span is weighted with the periodic Hann window of its own length, and every sample
// is turned by exp(-j 2 pi f0 k / fs) with k its position in the window. Unscaled.
//
// The samples come from a buffer that successive, overlapping windows share: each buffer sample is
// combined into va + a vb + a^2 vc and turned by its buffer position once, and a window starting
// at buffer position `at` turns the sum back by that position. The rotation and the windows are
// tabulated when configured, so measuring allocates nothing.
class NominalPhasor {
public:
    // Buffer positions 0 .. positions - 1.
    void configure(double fs, double fNominal, size_t positions);
    // Tabulates the Hann window of a span length; returns its handle.
    size_t addSpan(size_t length);
    size_t spanLength(size_t handle) const { return windows_[handle].size() / 2; }

    // The three phases of buffer position p, combined and turned.
    Complex turned(size_t position, double va, double vb, double vc) const;
    // Span [start, start + length of the handle) of the window starting at buffer position `at`,
    // from turned buffer samples.
    Complex positive(size_t handle, const Complex* turned, size_t at, size_t start) const;

    // The same span of window after window of one filling of the buffer (`epoch`), its Hann sum
    // carried along: as 0.5 - 0.5 cos is 0.5 - 0.25 (e^jx + e^-jx), the sum is made of the plain
    // sum and the sums turned once either way, and each of these slides by a sample at the cost
    // of one sample in and one out. They are summed afresh for a new epoch (the buffer moved or
    // started over), which also bounds how far their rounding can drift.
    struct Slide {
        size_t handle = 0, start = 0;
        bool valid = false;
        uint64_t epoch = 0;
        size_t at = 0;
        Complex sums[3];  // the sample at span position i turned by 1, e^(j theta i), e^(-j theta i)
    };
    Complex positive(Slide& slide, const Complex* turned, size_t at, uint64_t epoch) const;

private:
    std::vector<Complex> rotation_;             // exp(-j 2 pi f0 p / fs)
    std::vector<std::vector<double>> windows_;  // each weight twice, for the real and imaginary parts
    std::vector<std::vector<Complex>> turns_;   // e^(j 2 pi i / length) of each span
    Complex a_, a2_;                            // the Fortescue operator and its square
};

}  // namespace dsp
