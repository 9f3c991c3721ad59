#pragma once

#include <cstdint>

#include "gui/canvas/WaveWidget.h"

// The measuring cursors A and B of a plot: where they are placed, how they ride with a following
// view and keep their times in a frozen one, arrow-key steps and their readout.
namespace gui {

// The bookkeeping before the data of a frame whose X axis shows [lo, hi]: places cursors that are
// on and not placed at 25 % and 75 %; a following view keeps their fractions of the moving view
// (recomputed from their times when follow resumes), a frozen one keeps their times (set from the
// fractions on its first frame) and records the view. Cursors off are cleared.
void cursorsBeforeData(WaveWidget& w, double lo, double hi, bool following);

// A cursor dragged to `t`: while following it becomes a fraction of the view (so it cannot leave
// it), otherwise its time is kept as it is.
void cursorDragged(WaveWidget& w, bool cursorA, double t, double lo, double hi, bool following);

// A time typed into the cursor row: taken as it is, the cursors are placed, their fractions follow
// the last visible range, which a panel that does not follow records as the cursors' view.
void cursorTyped(WaveWidget& w, bool cursorA, double t);

// One arrow-key step of a cursor at `t`: a hundredth of the view with Shift, else one sample;
// clamped to the view.
double cursorKeyStep(double t, bool right, bool shift, double lo, double hi, double origin, double rate);

// Samples under the cursors, whether the data shown holds them (the snapshot's range while drawing
// from it, else the samples below `newest`), and their distance.
void cursorReadout(WaveWidget& w, double origin, double rate, bool fromSnapshot, uint64_t newest);

// Turns the cursors off: flags cleared, distances 0.
void cursorsOff(WaveWidget& w);

}  // namespace gui
