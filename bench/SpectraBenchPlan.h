#pragma once

#include <cstdint>

#include "dsp/processing/SpectraPlan.h"

namespace benchplan {

// FFT size n and decimation d: 1 Hz spacing at n x d samples per second, rows of a 300-pixel plot.
inline dsp::SpectraRequest spectraRequest(uint32_t n, uint32_t d) {
    dsp::SpectraRequest r;
    r.sampleRate = double(n) * d;
    r.resolution = 1.0;
    r.maxFrequency = d == 1 ? 0.45 * n : 0.3 * n;
    r.viewSpan = 10;
    r.width = 800;
    r.height = 300;
    return r;
}

}  // namespace benchplan
