#pragma once

#include <string>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TabItemRealtime.h"

// Test-only (builds with KV_GUI_TESTS): the test script's verbs on the realtime tab's sidebar.
//
//   dump-realtime <file>              write the sidebar's state and the rectangles of its controls as JSON
//   realtime-point <start|record-header|record-enable|shard|spike|spike-header|power-header|splitter|
//                   contour <canvas>>
//                                     move the real pointer (xdotool) to the middle of that control
//   realtime-open <folder>            open a recording as the source, as the hardware tab does
//   realtime-set index=<0|1>          tick or untick "后台建索引"
//   realtime-set <key=value>...       the recording draft: record=<0|1>, shard=<MB>, dir=<folder>;
//                                     the spike draft: points=<n>, value=<v>, pick=<A3|D1> (once each);
//                                     power=<0..3> requests that power injection for the next frame;
//                                     current-harmonic=<order>,<percent> fills the draft's first current row
namespace gui {

// False for a command that failed; `known` tells whether the verb is one of these.
bool runRealtimeVerb(TabItemRealtime& tab, SourceState& source, dsp::AcquisitionEngine& engine,
                     const std::string& verb, const std::string& arg, int windowX, int windowY, bool& known);

}  // namespace gui
