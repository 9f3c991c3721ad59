#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/processing/PowerMath.h"

namespace dsp {

// Positive-sequence Hann DFT of three phases at the nominal frequency over spans of an analysis
// window: each span is weighted with the periodic Hann window of its own length, and every sample
// is turned by exp(-j 2 pi f0 k / fs) with k its position in the window. Unscaled. The rotation and
// the windows are tabulated when configured, so measuring allocates nothing.
class NominalPhasor {
public:
    // Window positions 0 .. positions - 1.
    void configure(double fs, double fNominal, size_t positions);
    // Tabulates the Hann window of a span length; returns its handle.
    size_t addSpan(size_t length);
    size_t spanLength(size_t handle) const { return windows_[handle].size(); }

    // Span [start, start + length of the handle) of the three phases, which hold window positions.
    Complex positive(size_t handle, const double* va, const double* vb, const double* vc, size_t start) const;

private:
    std::vector<Complex> rotation_;
    std::vector<std::vector<double>> windows_;
};

}  // namespace dsp
