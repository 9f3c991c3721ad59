#pragma once

#include <cstdint>

#include "gui/canvas/CanvasHostView.h"

namespace gui {

// Fills the current canvas tile: header row, position row in playback, the page's hook, the
// canvas ranges and the panel stack with splitters, headers, bodies and drop targets.
void drawCanvasBody(uint64_t canvasIndex, WaveCanvas& canvas, CanvasHost& host, const dsp::ChannelStore& store,
                    const dsp::RunContext& runContext, const ToolbarContext& context, bool editable,
                    const PerCanvasHook& hook);

}  // namespace gui
