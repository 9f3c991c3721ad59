#pragma once

// A power-analysis group over the first six analog channels: voltages on 0..2, currents on 3..5.
#include <cstdint>

#include "dsp/processing/PowerConfig.h"

namespace kvtest {

inline dsp::PowerGroup threePhaseGroup() {
    dsp::PowerGroup group;
    group.id = "pa";
    for (uint32_t ch = 0; ch < 6; ++ch) {
        dsp::DerivedInput input;
        input.ch = ch;
        (ch < 3 ? group.config.voltage_inputs : group.config.current_inputs).push_back(input);
    }
    return group;
}

}  // namespace kvtest
