/*
 * Puts analysis panels back on live input by emptying their frozen copies and marking them for
 * recomputation.
 */
#include "gui/canvas/AnalysisPanels.h"

namespace gui {

// Assigning a fresh value also drops the vector's capacity, which clear() would keep.
void resetFrozenInput(AnalysisFrozenInput& frozen) { frozen = AnalysisFrozenInput{}; }

void analysisClearFrozen(TrendPanelState& state) {
    resetFrozenInput(state.frozen);
    state.held = false;
    state.dirty = true;
    state.refitY = true;
}

void analysisClearFrozen(HistogramPanelState& state) {
    resetFrozenInput(state.frozen);
    state.held = false;
    state.dirty = true;
}

void analysisClearFrozen(XYPanelState& state) {
    resetFrozenInput(state.frozenX);
    resetFrozenInput(state.frozenY);
    state.held = false;
    state.dirty = true;
}

}  // namespace gui
