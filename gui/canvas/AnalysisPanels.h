#pragma once

#include <cstdint>
#include <string>

namespace gui {

// Data range of an analysis panel; layouts store the tags "screen", "tail_ms", "cursor_ab", "anchor".
enum class AnalysisScope : uint8_t { Screen = 0, TailMs = 1, CursorAB = 2, Anchor = 3 };

// The chosen source signal of an analysis panel.
struct AnalysisSourceLayout {
    bool has = false;
    bool analog = true;
    uint16_t channel = 0;
    std::string name;  // bare name when chosen, to find the slot again

    bool operator==(const AnalysisSourceLayout&) const = default;
};

struct TrendPanelState {
    AnalysisSourceLayout source;
    AnalysisScope scope = AnalysisScope::Screen;
    double tailMs = 250.0;  // window of the "tail_ms" and "anchor" scopes
    bool dirty = true;      // recompute on the next draw
};

struct HistogramPanelState {
    AnalysisSourceLayout source;
    AnalysisScope scope = AnalysisScope::Screen;
    double tailMs = 250.0;
    bool dirty = true;
};

struct XYPanelState {
    AnalysisScope scope = AnalysisScope::Screen;
    double tailMs = 250.0;
    AnalysisSourceLayout sourceX;
    AnalysisSourceLayout sourceY;
    bool dirty = true;
};

}  // namespace gui
