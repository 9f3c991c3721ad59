#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/PanelKind.h"
#include "report/CanvasSnapshotMeta.h"

// The operations through which the canvas host reaches each panel kind. The panel kinds' library
// fills them at start-up, so this library never links it.
namespace gui {

struct ToolbarContext;  // the canvas's context of this frame, built by the canvas host
struct CanvasRanges;    // the canvas's screen range, cursor pair and anchor of this frame

// What the canvas body hands a panel's kind for one frame.
struct PanelFrame {
    CanvasHost* host = nullptr;
    uint64_t canvasIndex = 0;
    const dsp::ChannelStore* store = nullptr;
    const dsp::RunContext* context = nullptr;
    const ToolbarContext* toolbar = nullptr;
    const CanvasRanges* ranges = nullptr;
    bool meterFrozen = false;  // meter rows and measure tables keep their values
    float bodyHeight = 0;      // pixels the kind may fill: its chrome rows and its body
    bool editable = false;     // structure may change (acquisition stopped)
};

// Null entries are operations the kind does not have.
struct PanelKindOps {
    // The rows the kind draws above its body.
    void (*toolbar)(Panel& panel, const PanelFrame& frame) = nullptr;
    // The body; a kind without it shows that it is not available yet.
    void (*draw)(Panel& panel, const PanelFrame& frame) = nullptr;
    // The kind's binding controls of the panel header (a signal checklist).
    void (*bind)(Panel& panel, const PanelFrame& frame) = nullptr;
    // Appends the statistics rows a canvas snapshot report files for the panel.
    void (*snapshotStats)(const Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                          std::vector<report::ChannelStat>& rows) = nullptr;
    // The host is about to remove the panel during a frame (its "×", closing its canvas); what the
    // kind started outside the panel must not outlive it. `context` is the canvas's of the frame.
    void (*leaving)(Panel& panel, const ToolbarContext& context) = nullptr;
};

// Installs the kind's operations; a kind outside the table is ignored.
void setPanelKindOps(PanelKind kind, const PanelKindOps& ops);
// The kind's operations; all null until they are installed, and for a kind outside the table.
const PanelKindOps& panelKindOps(PanelKind kind);
// Tells the kinds that these panels leave the page: before the host removes one panel, closes a
// canvas, or a layout replaces the page.
void panelLeaving(Panel& panel, const ToolbarContext& context);
void panelsLeaving(WaveCanvas& canvas, const ToolbarContext& context);

}  // namespace gui
