#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"

namespace dsp {

// Derived definitions and power groups that still fit new hardware, with one note per change.
struct DownstreamTrim {
    std::vector<DerivedDef> definitions;
    std::vector<PowerGroup> groups;
    std::vector<std::string> notes;
};

// Drops definitions and groups that read analog channels the new layout lacks, the information
// channel (-1 for none) or outputs that disappear with them, and lowers the harmonic order of
// groups whose IEEE 1459 decomposition the new sample rate cannot carry. Never fails.
DownstreamTrim trimDownstreamForHardware(uint32_t analogChannels, double sampleRate, int32_t infoChannel,
                                         const std::vector<DerivedDef>& definitions,
                                         const std::vector<PowerGroup>& groups);

}  // namespace dsp
