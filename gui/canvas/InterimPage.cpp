/*
 * Runs one page of canvases over the engine's live data. Each draw polls the program watch, builds
 * the toolbar context, settles freeze requests and plot flags, then draws the strip and the host
 * and serves PNG saving. It finally asks for further frames while background work is outstanding.
 * The structure lock is computed once per draw and handed to both the strip and the host.
 */
#include "gui/canvas/InterimPage.h"

#include <imgui.h>

#include "app/FramePacing.h"
#include "app/services/OperationLog.h"

namespace gui {

void applyFreezeRequests(CanvasHost& host, bool playback) {
    for (WaveCanvas& canvas : host.canvases) {
        // Canvas toggle and plot requests merge into one flip, so a button press and a plot
        // request in the same frame do not cancel each other out.
        bool flip = canvas.freezeToggle;
        canvas.freezeToggle = false;
        for (Panel& panel : canvas.panels)
            if (panel.kind == PanelKind::Plot && panel.wave.freezeRequest) {
                panel.wave.freezeRequest = false;
                flip = true;
            }
        if (!flip) continue;
        canvas.frozen = !canvas.frozen;
        // Done in both directions: copies from an earlier freeze must not survive into a new
        // freeze or into following.
        for (Panel& panel : canvas.panels) {
            if (panel.kind == PanelKind::Trend) analysisClearFrozen(panel.trend);
            if (panel.kind == PanelKind::Histogram) analysisClearFrozen(panel.histogram);
            if (panel.kind == PanelKind::XY) analysisClearFrozen(panel.xy);
        }
        const char* line = playback ? (canvas.frozen ? "回放静止：内存里那一截可自由缩放平移"
                                                     : "回放恢复跟随：画面重新贴到已载入那截的末尾")
                                    : (canvas.frozen ? "画面静止：时间与数据流照常，已创建快照，可自由缩放与平移"
                                                     : "恢复跟随：接着当前时间继续滚动（时间轴不清零）");
        OperationLog::Instance().Add(LogLevel::Info, line);
    }
}

void applyPlotFlags(CanvasHost& host, bool running, bool playback, double timeOrigin) {
    for (WaveCanvas& canvas : host.canvases)
        for (Panel& panel : canvas.panels) {
            if (panel.kind != PanelKind::Plot) continue;
            // With neither playback nor acquisition the plots stop following even on an unfrozen
            // canvas.
            panel.wave.followLatest = !canvas.frozen && (playback || running);
            panel.wave.snapshotOnFreeze = !playback && running;
            panel.wave.timeOrigin = timeOrigin;
        }
}

// `shell_` is given `watch_`, so `watch_` has to stay declared before it in the class to be
// constructed first.
InterimCanvasPage::InterimCanvasPage(dsp::AcquisitionEngine& engine, FileDialogs& dialogs)
    : engine_(engine), shell_(dialogs, watch_), saver_(dialogs) {}

// Runs while all members still exist, before their own destruction begins.
InterimCanvasPage::~InterimCanvasPage() { finishCanvasReportFilings(host_); }

// Normal recording locks the structure as well as acquisition does.
bool InterimCanvasPage::editable() const { return !engine_.acquiring() && !engine_.normalRecording(); }

ToolbarContext InterimCanvasPage::toolbarContext() const {
    ToolbarInputs in;
    in.running = engine_.acquiring();
    in.context = engine_.context();
    in.storeDepthSamples = engine_.store().window();
    in.deviceTypeName = engine_.deviceInfo().typeName;
    in.powerFits = engine_.powerEvents();
    // Points into `applied_`, or is null until a configuration has been set.
    in.applied = applied_ ? &*applied_ : nullptr;
    in.engine = &engine_;
    in.terminalRawMode = engine_.terminalRawMode();
    return buildToolbarContext(in);
}

void InterimCanvasPage::draw() {
    watch_.poll();
    const ToolbarContext context = toolbarContext();
    // Must precede applyPlotFlags, which derives following from `frozen`; swapped, plots would use
    // the old state for one frame. This page is live only, hence no playback and a time origin of
    // 0.
    applyFreezeRequests(host_, false);
    applyPlotFlags(host_, context.running, false, 0.0);
    const bool canEdit = editable();
    drawCanvasStrip(host_, canEdit);
    const dsp::RunContext run = engine_.context();
    drawCanvasHost(host_, engine_.store(), run, context, canEdit, {}, shell_);
    saver_.serve(host_, std::string(), host_.notice);
    if (saver_.busy()) requestContinuousFrames();  // the read-back needs the rendered frame
    // Unfinished filings and watched programs make progress by polling in draw, so a frame is
    // requested within 0.05 s even if the user does nothing.
    bool polling = !host_.orphanFilings.empty() || watch_.pending() > 0;
    for (const WaveCanvas& canvas : host_.canvases) polling = polling || canvas.filing;
    if (polling) requestFrameWithin(0.05);
}

}  // namespace gui
