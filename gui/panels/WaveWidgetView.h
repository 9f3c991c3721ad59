#pragma once

#include <cstdint>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/ToolbarContext.h"
#include "gui/canvas/WaveWidget.h"

// The plot panel's views: the plot with its logic rows, the toolbar above it, the cursor row and
// the window slider below. Interface thread; they read the display store without a lock.
namespace gui {

// Pixels per level-of-detail bucket the toolbar offers.
inline constexpr uint32_t kBucketPxValues[2] = {4, 1};

// Draws the plot and the logic rows at the cursor; the number of analog lines plus logic rows
// drawn, 0 when nothing was drawn. `group` is the canvas's shared width (may be null).
int drawWaveWidget(WaveWidget& w, const dsp::ChannelStore& store, const dsp::RunContext& run, WidgetGroup* group,
                   const ToolbarContext& context);
// The toolbar rows; `context.snapshot` is the widget's own snapshot flag.
void drawWaveToolbar(WaveWidget& w, const ToolbarContext& context);
// PNG snapshot, copy readout, cursors A and B.
void drawWaveCursorControls(WaveWidget& w);
// The row of the window width below the plot.
void drawWaveWindowSlider(WaveWidget& w, WidgetGroup* group, const ToolbarContext& context);

}  // namespace gui
