#pragma once

// Test helpers: power-signal disturbances used by several tests.

#include "dsp/sources/PowerInject.h"

namespace injects {

inline dsp::PowerInject frequency(double hz, double cycles, double transitionMs) {
    dsp::PowerInject inject;
    inject.kind = dsp::PowerInjectKind::Frequency;
    inject.frequencyHz = hz;
    inject.frequencyCycles = cycles;
    inject.frequencyTransitionMs = transitionMs;
    return inject;
}

}  // namespace injects
