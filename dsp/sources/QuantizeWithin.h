#pragma once

#include <cstdint>

#include "dsp/core/FrameLayout.h"

namespace dsp {

// Quantises values known to lie within ±tolerance of the exact ones, as quantizeToType would the
// exact ones. Where that interval may quantise to more than one result, the entry is NaN and the
// caller computes it exactly.
void quantizeWithin(const double* values, uint32_t count, double tolerance, SampleType type, double* out);

// How much further than `tolerance` the exact value may lie from `value` and still quantise as
// quantizeWithin gives `value` with that tolerance, which goes to `code`; -infinity (code NaN) where
// quantizeWithin leaves even that to the exact computation.
double quantizeMargin(double value, double tolerance, SampleType type, double& code);

}  // namespace dsp
