#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/CapacityPlan.h"
#include "dsp/core/FrameLayout.h"

namespace dsp {

// One power group of the applied configuration.
struct PowerStageInfo {
    std::string groupId;
    std::string groupName;
    uint32_t firstSlot = 0;  // display-store slot of the group's first output
    uint32_t outputCount = 0;
    uint64_t validFrom = 0;  // first valid output sample; refreshed during the run
    uint64_t windowSamples = 0;
    uint64_t holdBackSamples = 0;
    int32_t frequencySlot = -1;  // -1 when the group does not produce it
    int32_t phaseSlot = -1;
};

// What the applied configuration is, as the rest of the program reads it.
struct RunContext {
    FrameLayout layout;
    double framePeriodUs = 50.0;
    double frameRate = 0.0;
    double sampleRate = 0.0;
    int32_t infoChannel = -1;
    uint32_t framesPerRead = 0;
    CapacityPlan capacity;
    std::vector<std::string> analogNames;
    std::vector<std::string> digitalNames;
    // Derived and power outputs in slot order after the analog channels.
    std::vector<std::string> derivedNames;
    std::vector<std::string> derivedIds;
    uint32_t derivedDefinitions = 0;
    std::vector<int8_t> outputStages;  // per derived output: 0 front, 1 power, 2 back, -1 none
    std::vector<PowerStageInfo> powerStages;
    bool configured = false;
};

struct DeviceInfo {
    std::string typeName;
    std::string detail;
};

}  // namespace dsp
