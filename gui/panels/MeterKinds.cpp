/*
 * Connects the meter row and the measure table to the canvas host by registering a draw operation
 * for each panel kind. A draw call drops a frame that lacks its host, store or context; otherwise
 * it turns the frame into a MeterFeed and passes that on to the panel's own drawing code.
 */
#include "gui/panels/MeterKinds.h"

#include <algorithm>

#include "gui/canvas/CanvasRanges.h"
#include "gui/canvas/ToolbarContext.h"
#include "gui/panels/MeasureView.h"
#include "gui/panels/MeterView.h"

namespace gui {

namespace {

bool complete(const PanelFrame& f) { return f.host && f.store && f.context; }

void drawMeterKind(Panel& panel, const PanelFrame& f) {
    if (!complete(f)) return;
    drawMeterPanel(panel, *f.host, *f.store, *f.context, meterFeedOf(f, 0.0), f.bodyHeight, f.editable);
}

// The measure table prints times: its feed counts from the source's time origin.
void drawMeasureKind(Panel& panel, const PanelFrame& f) {
    if (!complete(f)) return;
    const double t0 = f.toolbar ? f.toolbar->timeOriginSeconds : 0.0;
    drawMeasurePanel(panel, *f.host, *f.store, *f.context, meterFeedOf(f, t0), f.bodyHeight, f.editable);
}

}  // namespace

MeterFeed meterFeedOf(const PanelFrame& frame, double t0) {
    MeterFeed feed;
    feed.frozen = frame.meterFrozen;
    feed.t0 = t0;
    if (const CanvasRanges* r = frame.ranges) {
        // An invalid screen leaves screenFrom and screenTo at 0, and statRange answers such an
        // empty range with an error text.
        if (r->screenValid) {
            feed.screenFrom = r->screenFirst;
            feed.screenTo = r->screenEnd;
        }
        feed.cursorsOn = r->cursorsValid;
        feed.cursorFrom = std::min(r->cursorA, r->cursorB);
        feed.cursorTo = std::max(r->cursorA, r->cursorB);
    }
    return feed;
}

void registerMeterKinds() {
    PanelKindOps meter;
    meter.draw = drawMeterKind;
    setPanelKindOps(PanelKind::MeterRow, meter);
    PanelKindOps measure;
    measure.draw = drawMeasureKind;
    setPanelKindOps(PanelKind::Measure, measure);
}

}  // namespace gui
