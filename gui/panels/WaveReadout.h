#pragma once

#include <cstddef>
#include <string>

#include "gui/canvas/SignalOption.h"
#include "gui/canvas/WaveWidget.h"

// Texts of a plot panel that are built from values: trace labels, display-scale suffixes and the
// plain-text readout its "复制读数" button copies.
namespace gui {

// The trace's name, or "CH<channel + 1>" written into `buffer` when the name is empty.
const char* waveTraceLabel(const TraceBind& trace, char* buffer, size_t size);
// " ×a +b" when b is not 0 (the sign of b always written), " ×a" when only a differs from 1, else
// nothing.
std::string waveScaleSuffix(double gain, double offset);
// The state, the visible range, one screen and the rate, the cursors and the names of the traces
// shown, one line each.
std::string formatPlotReadout(const WaveWidget& w);

}  // namespace gui
