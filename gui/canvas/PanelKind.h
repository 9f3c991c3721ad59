#pragma once

#include <cstdint>
#include <string>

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

// What layouts store for each kind, in kind order. Kept apart from the kinds' table so that the
// layout records and their JSON can name the kinds without the canvas library.
inline constexpr const char* kPanelKindTags[kPanelKindCount] = {"plot",          "meter_row", "spectro",   "measure",
                                                                "data_terminal", "trend",     "histogram", "xy"};

// "unknown" for a code outside the kinds.
constexpr const char* panelKindTag(PanelKind kind) {
    const uint32_t code = static_cast<uint32_t>(kind);
    return code < kPanelKindCount ? kPanelKindTags[code] : "unknown";
}

// Exact, case-sensitive match; `kind` is untouched on a miss.
inline bool panelKindFromTag(const std::string& tag, PanelKind& kind) {
    for (uint32_t code = 0; code < kPanelKindCount; ++code) {
        if (tag == kPanelKindTags[code]) {
            kind = static_cast<PanelKind>(code);
            return true;
        }
    }
    return false;
}

}  // namespace gui
