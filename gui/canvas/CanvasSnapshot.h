#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/FileDialogs.h"
#include "app/ProgramWatch.h"
#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/ToolbarContext.h"
#include "report/CanvasSnapshotMeta.h"

// Canvas snapshot reports: "生成报告" reads the canvas back after the frame is rendered, and a popup
// then files the picture with its context and statistics into a report directory. Filing runs as
// a task; the frame only polls it.
namespace gui {

// Local time "YYYY-MM-DD hh:mm:ss.mmm".
std::string nowStampForCanvasReport();

// The statistics rows of one plot panel over its visible range: each bound analog trace whose slot
// the store has, from the plot's frozen copy of that trace while a snapshot is in force.
void plotSnapshotStats(const Panel& panel, const dsp::ChannelStore& store, double sampleRate,
                       std::vector<report::ChannelStat>& rows);
// The rows of every expanded plot panel in stack order; none while the rate is not positive.
std::vector<report::ChannelStat> collectCanvasReportStats(const WaveCanvas& canvas, const dsp::ChannelStore& store,
                                                          const dsp::RunContext& context);

// What is filed with the picture.
report::CanvasSnapshotMeta canvasSnapshotMeta(const WaveCanvas& canvas, const ToolbarContext& context);

// "生成报告" may be pressed: a configured source, the canvas still or acquisition stopped, and no
// capture or popup of the canvas in progress.
bool reportButtonEnabled(const WaveCanvas& canvas, const ToolbarContext& context);

// Starts a snapshot of the canvas window (x0, y0)–(x1, y1), interface coordinates of the main
// viewport: stamp, statistics, and the capture request armed for after this frame's rendering.
void startCanvasSnapshot(CanvasHost& host, WaveCanvas& canvas, const dsp::ChannelStore& store,
                         const dsp::RunContext& context, double x0, double y0, double x1, double y1);

// What the popup needs of the page: the folder dialog and the watch over started file managers.
class CanvasReportShell {
public:
    CanvasReportShell(FileDialogs& dialogs, ProgramWatch& watch) : dialogs(dialogs), watch(watch) {}
    FileDialogs& dialogs;
    ProgramWatch& watch;
    std::string folderFor;  // id of the canvas whose folder dialog is open
};

// "打开报告目录": the folder root/"Reports"/<the report name made a folder name>, created when
// missing, in the file manager; a name that cannot be one is refused in `captureError`.
void openCanvasReportFolder(CanvasHost& host, WaveCanvas& canvas, CanvasReportShell& shell);
// "记录到报告": starts filing the captured pixels as a task; false (with `captureError`) when the
// report name cannot be a folder name. The outcome is taken by the popup or by
// pollCanvasReportFilings.
bool fileCanvasSnapshot(WaveCanvas& canvas, const ToolbarContext& context);

// The popup's state machine, run for each drawn canvas right after its body, in its id scope.
void runCanvasReportPopup(CanvasHost& host, WaveCanvas& canvas, const ToolbarContext& context,
                          CanvasReportShell& shell);
// Picks up finished filings of every canvas (also of canvases closed while filing).
void pollCanvasReportFilings(CanvasHost& host);
// Keeps the filing of a canvas about to be destroyed until it ends.
void keepFilingOf(CanvasHost& host, WaveCanvas& canvas);
// Waits for every filing still running (at exit).
void finishCanvasReportFilings(CanvasHost& host);

}  // namespace gui
