#pragma once

#include <cstdint>

namespace gui {

// The kinds of panel; configuration files store them by tag (see panelKindTag).
enum class PanelKind : uint8_t {
    Plot = 0,
    MeterRow = 1,
    Spectro = 2,
    Measure = 3,
    DataTerminal = 4,
    Trend = 5,
    Histogram = 6,
    XY = 7,
};

constexpr uint32_t kPanelKindCount = 8;

}  // namespace gui
