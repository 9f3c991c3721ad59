#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/AnalysisCore.h"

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

// A private copy of one channel's input, taken when its canvas becomes still, so the panel's
// statistics no longer depend on what the parser thread writes afterwards.
struct AnalysisFrozenInput {
    std::vector<float> samples;
    uint64_t count = 0;
    double t0 = 0.0;  // s, time of the first sample
    double dt = 0.0;  // s between samples
    uint64_t rangeBegin = 0;
    uint64_t rangeEnd = 0;
    uint64_t stride = 1;  // store samples per kept sample
    uint16_t channel = 0;
    bool decimated = false;
    bool clipped = false;
    bool ok = false;
};

// Back to the reset values, the samples' memory released.
void resetFrozenInput(AnalysisFrozenInput& frozen);

struct TrendPanelState {
    AnalysisSourceLayout source;
    AnalysisScope scope = AnalysisScope::Screen;
    double tailMs = 250.0;  // window of the "tail_ms" and "anchor" scopes
    dsp::analysis::TrendStat stat = dsp::analysis::TrendStat::Rms;
    double windowMs = 250.0;  // the statistic's sliding window, 1 to 60000
    double refreshHz = 2.0;
    dsp::analysis::TrendResult result;
    std::vector<float> scratch;
    double nextDue = 0.0;  // interface clock, s
    bool dirty = true;     // recompute on the next draw
    std::string why;       // error tag of the last computation
    uint64_t lastBegin = 0;
    uint64_t lastEnd = 0;
    AnalysisFrozenInput frozen;
    bool held = false;  // results come from `frozen`
    bool refitY = false;
};

struct HistogramPanelState {
    AnalysisSourceLayout source;
    AnalysisScope scope = AnalysisScope::Screen;
    double tailMs = 250.0;
    double refreshHz = 2.0;
    dsp::analysis::HistogramResult result;
    std::vector<float> scratch;
    double nextDue = 0.0;
    bool dirty = true;
    std::string why;
    uint64_t lastBegin = 0;
    uint64_t lastEnd = 0;
    AnalysisFrozenInput frozen;
    bool held = false;
};

struct XYPanelState {
    AnalysisScope scope = AnalysisScope::Screen;
    double tailMs = 250.0;
    AnalysisSourceLayout sourceX;
    AnalysisSourceLayout sourceY;
    double refreshHz = 2.0;
    dsp::analysis::XYResult result;
    std::vector<float> scratchX;
    std::vector<float> scratchY;
    double nextDue = 0.0;
    bool dirty = true;
    std::string why;
    uint64_t lastBegin = 0;
    uint64_t lastEnd = 0;
    AnalysisFrozenInput frozenX;
    AnalysisFrozenInput frozenY;
    bool held = false;
};

// Drops the panel's frozen copies, clears `held` and sets `dirty`, so the next draw recomputes from
// live data; the trend also refits its Y axis. For freezing, resuming and a new run.
void analysisClearFrozen(TrendPanelState& state);
void analysisClearFrozen(HistogramPanelState& state);
void analysisClearFrozen(XYPanelState& state);

}  // namespace gui
