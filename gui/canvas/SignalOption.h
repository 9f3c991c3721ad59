#pragma once

#include <cstdint>
#include <string>

namespace gui {

// One bindable signal: an analog display-store slot (raw channels first, then derived and power
// outputs) or a digital bit.
struct SignalOption {
    bool analog = true;
    uint16_t id = 0;
    std::string label;
};

// One analog trace of a plot; display value = raw value x gain + offset.
struct TraceBind {
    uint16_t channel = 0;
    std::string name;
    double gain = 1.0;
    double offset = 0.0;
    bool hidden = false;  // drawn or not; layouts do not store it
};

// One digital logic row of a plot.
struct DigitalBind {
    uint16_t channel = 0;  // bit number
    std::string name;
};

}  // namespace gui
