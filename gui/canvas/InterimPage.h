#pragma once

#include <optional>
#include <string>

#include "app/FileDialogs.h"
#include "app/ProgramWatch.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "gui/canvas/CanvasHostView.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/CanvasSnapshot.h"
#include "gui/canvas/PngSnapshot.h"
#include "gui/canvas/ToolbarContext.h"

// Until the realtime tab exists: the canvas strip and host over the engine's live data, with the
// least the page must do around them (freeze requests, plot flags, plot PNG requests).
namespace gui {

// Flips `frozen` once for each canvas whose freeze toggle or a plot's freeze request is set, drops
// the frozen copies of its analysis panels, and logs the change.
void applyFreezeRequests(CanvasHost& host, bool playback);
// Every plot follows unless its canvas is frozen (and the source moves), takes a snapshot on
// freezing while live acquisition runs, and counts time from `timeOrigin`.
void applyPlotFlags(CanvasHost& host, bool running, bool playback, double timeOrigin);

class InterimCanvasPage {
public:
    InterimCanvasPage(dsp::AcquisitionEngine& engine, FileDialogs& dialogs);
    ~InterimCanvasPage();

    void draw();
    // The configuration applied to the engine, for the toolbar context.
    void setApplied(const dsp::ApplyConfig& config) { applied_ = config; }

    CanvasHost& host() { return host_; }
    PlotPngSaver& pngSaver() { return saver_; }
    ToolbarContext toolbarContext() const;
    bool editable() const;

private:
    dsp::AcquisitionEngine& engine_;
    ProgramWatch watch_;
    CanvasReportShell shell_;
    PlotPngSaver saver_;
    CanvasHost host_;
    std::optional<dsp::ApplyConfig> applied_;
};

}  // namespace gui
