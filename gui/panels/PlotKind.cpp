/*
 * Connects the plot panel kind to the canvas host through a table of three callbacks.
 * registerPlotKind hands the table over, and from then on the host reaches the toolbar, draw and
 * snapshotStats functions through it. The toolbar has to be laid out before the body, because draw
 * measures down from the toolbar's stored rectangle to the cursor.
 */
#include "gui/panels/PlotKind.h"

#include <imgui.h>

#include <algorithm>

#include "gui/canvas/CanvasSnapshot.h"
#include "gui/canvas/PanelKindOps.h"
#include "gui/canvas/StackLayout.h"
#include "gui/canvas/ToolbarContext.h"
#include "gui/panels/WaveView.h"
#include "gui/panels/WaveWidgetView.h"

namespace gui {

namespace {

WidgetGroup* groupOf(const PanelFrame& frame) {
    if (!frame.host || frame.canvasIndex >= frame.host->canvases.size()) return nullptr;
    return &frame.host->canvases[frame.canvasIndex].group;
}

void toolbar(Panel& panel, const PanelFrame& frame) {
    ToolbarContext context = *frame.toolbar;
    // Set on a copy, so the flag of this panel doesn't reach the frame's shared toolbar context.
    context.snapshot = panel.wave.snapshotTaken;
    drawWaveToolbar(panel.wave, context);
    drawWaveCursorControls(panel.wave);
}

void draw(Panel& panel, const PanelFrame& frame) {
    WaveWidget& w = panel.wave;
    // The body's height holds the toolbar rows above and the slider row below the plot.
    const ImGuiStyle& style = ImGui::GetStyle();
    // toolbarRect is in screen coordinates, so the window's top is subtracted before comparing it
    // with the cursor.
    const float used = ImGui::GetCursorPosY() - (w.toolbarRect[1] - ImGui::GetWindowPos().y);
    const float slider = ImGui::GetFrameHeight() + 2 * style.ItemSpacing.y;
    // A body of 300 with 60 used and a slider row of 30 leaves 210; 0 means no height was given.
    w.allottedHeight = frame.bodyHeight > 0 ? std::max(frame.bodyHeight - used - slider, 1.0f) : 0.0f;
    const size_t lanes = frame.store && frame.store->digitalTrace() ? w.digitalRows.size() : 0;
    panel.minBodyPx =
        used + slider +
        allottedForPlot(kUsablePlotPx, lanes, ImGui::GetTextLineHeight(), style.ItemSpacing.y, w.laneShare);
    WidgetGroup* group = groupOf(frame);
    drawWaveWidget(w, *frame.store, *frame.context, group, *frame.toolbar);
    drawWaveWindowSlider(w, group, *frame.toolbar);
}

void snapshotStats(const Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                   std::vector<report::ChannelStat>& rows) {
    plotSnapshotStats(panel, store, context.sampleRate, rows);
}

}  // namespace

void registerPlotKind() {
    PanelKindOps ops;
    ops.toolbar = toolbar;
    ops.draw = draw;
    ops.snapshotStats = snapshotStats;
    setPanelKindOps(PanelKind::Plot, ops);
}

}  // namespace gui
