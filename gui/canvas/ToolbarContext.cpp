/*
 * Prepares in two steps what the toolbars read about the data source. buildToolbarContext turns
 * the page's inputs into one context, choosing between live and playback values;
 * canvasToolbarContext copies that result and overrides the fields that depend on the canvas. The
 * page's context has to come first, because the copy derives its window limit and its state flags
 * from it.
 */
#include "gui/canvas/ToolbarContext.h"

#include <algorithm>

#include "app/services/LangCatalog.h"
#include "dsp/core/FrameLayout.h"
#include "dsp/engine/SourceFactory.h"
#include "dsp/sources/SerialPort.h"
#include "gui/canvas/ViewRequests.h"

namespace gui {

std::string deviceDetailText(const dsp::ApplyConfig& config) {
    switch (dsp::DeviceKind(config.kind)) {
        case dsp::DeviceKind::Virtual:
            return tr("虚拟硬件");
        case dsp::DeviceKind::Serial:
            return dsp::serialDetailLine(dsp::serialSettingsOf(config));
        case dsp::DeviceKind::Ft4222hSpiSlave:
            return tr("FT4222H（第二阶段支持）");
        case dsp::DeviceKind::Tcp:
            // Without a host the text is empty, rather than a lone colon and port.
            return config.tcpHost.empty() ? std::string() : config.tcpHost + ":" + std::to_string(config.tcpPort);
        default:
            return {};
    }
}

ToolbarContext buildToolbarContext(const ToolbarInputs& in) {
    ToolbarContext c;
    const dsp::RunContext& run = in.context;
    c.running = in.running;
    c.playback = in.playback;
    c.configured = run.configured;
    c.sourceName = in.playback ? tr("文件回放") : (run.configured ? in.deviceTypeName : std::string());
    c.sampleRateHz = run.sampleRate;
    c.sampleTypeName = dsp::sampleTypeName(run.layout.sampleType);
    // Has to be set before the power events below, whose times are shifted by it.
    c.timeOriginSeconds = in.playback ? in.loadedStartSeconds : 0.0;

    if (!run.powerStages.empty()) {
        // Fits and stages are paired by index, so the shorter list sets the bound. Undetected fits
        // are skipped, which means an index into powerEvents is not a stage index; groupId tells
        // which stage a mark belongs to.
        const size_t n = std::min(run.powerStages.size(), in.powerFits.size());
        for (size_t i = 0; i < n; ++i) {
            const dsp::EventFit& fit = in.powerFits[i];
            if (!fit.detected) continue;
            const dsp::PowerStageInfo& group = run.powerStages[i];
            ToolbarContext::PowerEventMark mark;
            mark.groupId = group.groupId;
            mark.groupName = group.groupName;
            mark.frequencyChannel = group.frequencySlot;
            mark.phaseChannel = group.phaseSlot;
            // In playback a fit at 1.5 s in a span loaded from 30 s is marked at 31.5 s.
            mark.timeSeconds = fit.t0 + c.timeOriginSeconds;
            mark.freqBeforeHz = fit.f0;
            mark.freqAfterHz = fit.f1;
            mark.rampMs = fit.tau * 1000.0;
            mark.phaseJumpDeg = fit.phaseJumpDeg;
            mark.confidence = fit.confidence;
            c.powerEvents.push_back(std::move(mark));
        }
    }

    if (run.configured) {
        // The lower bounds keep the window limit above zero and the divisions below away from a
        // zero rate. A store of 1000000 samples at 50000 Hz is 20 s deep.
        c.bufferSeconds = c.maxWindowSeconds = std::max(run.capacity.secondsHeld, 0.05);
        c.storeDepthSeconds = double(in.storeDepthSamples) / std::max(run.sampleRate, 1.0);
        c.framePeriodSeconds = 1.0 / std::max(run.frameRate, 1.0);
    } else {
        c.bufferSeconds = c.maxWindowSeconds = 10.0;
        c.storeDepthSeconds = c.framePeriodSeconds = 0.0;
    }
    c.recordingSeconds = in.playback ? in.recordingSeconds : 0.0;
    c.loadCapacitySeconds = in.playback ? in.loadCapacitySeconds : 0.0;
    if (in.playback) c.crowdingCanvasTitle = in.crowdingCanvasTitle;

    c.sourceKind = in.applied ? in.applied->kind : 0;
    if (in.playback) {
        // Playback clears the live-only fields even when the inputs carry an engine, so liveReady
        // stays false although configured may be true.
        c.engine = nullptr;
        c.liveReady = c.terminalRawMode = false;
        c.infoChannel = -1;
    } else {
        c.engine = in.engine;
        c.liveReady = run.configured;
        c.terminalRawMode = in.terminalRawMode;
        c.infoChannel = run.infoChannel;
        // applied may be null, and the detail line then stays empty.
        if (c.liveReady && in.applied) c.deviceDetail = deviceDetailText(*in.applied);
    }
    return c;
}

ToolbarContext canvasToolbarContext(const ToolbarContext& page, const WaveCanvas& canvas) {
    ToolbarContext c = page;
    c.still = canvas.frozen || !(page.running || page.playback);
    c.snapshot = false;
    // One plot or spectrogram holding a snapshot is enough to set the flag for the whole canvas.
    for (const Panel& panel : canvas.panels) {
        if (panel.kind == PanelKind::Plot && panel.wave.snapshotTaken) c.snapshot = true;
        if (panel.kind == PanelKind::Spectro && panel.spectro && panel.spectro->hasSnapshot) c.snapshot = true;
    }
    c.preRollSeconds = canvasPreRollSeconds(canvas);
    // The pre-roll is taken out of the buffer, and at least 0.05 s of window is left. A 10 s
    // buffer with 2 s of pre-roll allows 8 s; with 9.97 s of pre-roll it allows 0.05 s.
    const double b = std::max(page.bufferSeconds, 0.05);
    const double p = std::max(c.preRollSeconds, 0.0);
    c.maxWindowSeconds = b > p + 0.05 ? b - p : 0.05;
    c.anchored = page.playback && !canvas.frozen;
    // Filled in even when anchored is false, so the flag decides whether the value applies.
    c.anchorSeconds = canvas.dragging ? canvas.dragPos : canvas.viewPos;
    c.squeezed = page.playback && canvas.squeezed;
    return c;
}

}  // namespace gui
