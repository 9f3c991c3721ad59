#pragma once

#include <functional>
#include <string>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/CanvasSnapshot.h"
#include "gui/canvas/SignalOption.h"
#include "gui/canvas/ToolbarContext.h"

// The canvas host: the strip of page-wide controls and the canvas deck with every canvas's tile,
// its body and its snapshot-report popup. Interface thread, inside the page's main child window.
namespace gui {

using PerCanvasHook = std::function<void(WaveCanvas& canvas, const ToolbarContext& context)>;

// "＋画布", the counts, the deck's arrangement and the notice line.
void drawCanvasStrip(CanvasHost& host, bool editable);
// The deck "##canvas_dock" (also with no canvases) and the canvases it shows; destroys the canvases
// closed in this frame. `store` and `runContext` are the current source's; `hook` may be empty.
void drawCanvasHost(CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& runContext,
                    const ToolbarContext& context, bool editable, const PerCanvasHook& hook, CanvasReportShell& shell);
// Registers the deck's arrangement with imgui.ini ("[Deck][Korvessan]"); once per context.
void installDeckIniEntry();

// The playback position range of a canvas: half the needed span from each end of the recording,
// both at the middle when the span exceeds it.
void positionRange(double neededSpan, double recordingSeconds, double& lo, double& hi);
// The notice a dropped signal gives (null `option`: the payload did not decode), binding it when
// the lock allows. The label comes from the drop's run context.
std::string applySignalDrop(Panel& panel, const SignalOption* option, bool editable);
// Whether a panel's own area takes dropped signals (a meter row's cells take them one by one).
bool takesPanelDrops(const Panel& panel);
// The notice of a signal dropped on the canvas below its panels: it goes to the last panel of the
// stack when that one takes drops; otherwise the notice says where to drop.
std::string applyDropBelowPanels(WaveCanvas& canvas, const SignalOption* option, bool editable);
// The disabled summary beside a panel's title; a spectrogram names its signal by the label it has now.
std::string panelSummary(const Panel& panel, const dsp::RunContext& runContext);

}  // namespace gui
