/*
 * Brings a page of canvases up to date once per frame, before drawing. The frame function runs
 * fixed steps over the page, the memory kept from the last frame and the data source: seed, check
 * bindings, plan and load the recorded span, log moves, then react to new data. Changes are found
 * by comparing with that memory (spans, counters, generations, a fingerprint), so each step must
 * store what it has seen or it would fire again next frame. Freeze requests and plot flags come
 * last and act on the state the earlier steps leave.
 */
#include "gui/tabs/RealtimeFrame.h"

#include <algorithm>

#include "app/services/OperationLog.h"
#include "gui/canvas/PageFlags.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/ViewRequests.h"
#include "gui/source/SourceState.h"

namespace gui {

namespace {

constexpr uint32_t kMaxDigitalBits = 64;

// In live mode this only clears what playback left on the canvases. In playback it works out each
// canvas's span and centre and, once the spans have settled, asks the source to load them.
void planRecordedSpan(CanvasHost& page, RealtimeFrameMemory& memory, const RealtimeFrameInput& in, bool anyFrozen,
                      SourceState& source) {
    if (!in.playback) {
        for (WaveCanvas& canvas : page.canvases) {
            canvas.neededSpan = 0.0;
            canvas.squeezed = false;
        }
        memory.fileSeconds = 0.0;
        return;
    }
    // The longest span a view may ask for is what the buffer holds, but at least 0.05 s; without a
    // configuration it is 10 s.
    const double maxSpan = in.context->configured ? std::max(in.context->capacity.secondsHeld, 0.05) : 10.0;
    std::vector<CanvasViewRequest> requests = requestedSegmentViews(page, maxSpan);
    const double length = source.fileSeconds();
    memory.fileSeconds = length;
    std::vector<double> spans;
    spans.reserve(requests.size());
    for (size_t i = 0; i < requests.size() && i < page.canvases.size(); ++i) {
        WaveCanvas& canvas = page.canvases[i];
        CanvasViewRequest& request = requests[i];
        canvas.neededSpan = request.spanSeconds;
        // The canvas and its request get the same clamped centre, so what is loaded matches what
        // is shown.
        canvas.viewPos = request.anchorSeconds = clampViewCentre(canvas.viewPos, request.spanSeconds, length);
        canvas.squeezed = false;
        spans.push_back(request.spanSeconds);
    }
    // A load waits until the spans equal those of the previous frame, so a zoom in progress does
    // not trigger one at every step. A frozen canvas also holds loading back, except while no
    // frames are loaded yet.
    const bool unchanged = spans == memory.lastSpans;
    memory.lastSpans = std::move(spans);
    if (unchanged && !(anyFrozen && source.loadedFrames != 0)) {
        // The text is remembered before the call so that a failure repeating every frame with the
        // same words is not stored anew.
        const std::string before = source.lastError;
        std::string error;
        if (!source.ensureLoaded(requests, error) && !error.empty() && error != before) source.lastError = error;
    }
    // Stands outside the load branch because the flags were cleared above and must be set again on
    // frames that load nothing.
    for (uint64_t index : source.unservedViews)
        if (index < page.canvases.size()) page.canvases[size_t(index)].squeezed = true;
}

// Compares change counters rather than positions, so several changes within one frame give one
// line with the final position. When the number of canvases differs, the counters are taken over
// silently, since the old ones no longer line up by index.
void logPositionChanges(CanvasHost& page, RealtimeFrameMemory& memory) {
    if (memory.lastPosCounters.size() != page.canvases.size()) {
        memory.lastPosCounters.clear();
        for (const WaveCanvas& canvas : page.canvases) memory.lastPosCounters.push_back(canvas.viewPosChanges);
        return;
    }
    for (size_t i = 0; i < page.canvases.size(); ++i) {
        const WaveCanvas& canvas = page.canvases[i];
        if (canvas.viewPosChanges == memory.lastPosCounters[i]) continue;
        memory.lastPosCounters[i] = canvas.viewPosChanges;
        OperationLog::Instance().AddF(LogLevel::Info, "画布「%s」的位置落到 %.3f s", canvas.title.c_str(),
                                      canvas.viewPos);
    }
}

// An analysis panel's results and frozen copies come from data that is gone: a statistics line of
// the recording must not stay on over the live stream.
template <class State>
void dropAnalysis(State& state) {
    analysisClearFrozen(state);
    state.result = {};
    state.why.clear();
}

void dropPanelData(WaveCanvas& canvas) {
    for (Panel& panel : canvas.panels) {
        if (panel.kind == PanelKind::Spectro && panel.spectro) spectroInvalidateData(*panel.spectro);
        if (panel.kind == PanelKind::Trend) dropAnalysis(panel.trend);
        if (panel.kind == PanelKind::Histogram) dropAnalysis(panel.histogram);
        if (panel.kind == PanelKind::XY) dropAnalysis(panel.xy);
    }
}

// A new file generation resets the views completely; a new span generation alone keeps positions
// and freezing and only redraws and drops computed data. The result is true only for a new file
// generation seen in playback.
bool followSourceGenerations(CanvasHost& page, RealtimeFrameMemory& memory, const RealtimeFrameInput& in,
                             SourceState& source) {
    if (source.fileGeneration != memory.seenData) {
        memory.seenData = source.fileGeneration;
        // The span generation is taken over as well, otherwise the next frame would handle the
        // same change again as a new span.
        memory.seenSpan = source.spanGeneration;
        // With no remembered spans, a page with canvases counts as changed at the next plan, so
        // loading waits one more frame.
        memory.lastSpans.clear();
        for (WaveCanvas& canvas : page.canvases) {
            canvas.frozen = false;
            canvas.viewPos = 0.0;
            canvas.squeezed = false;
            resetPlotsForNewData(canvas);
            dropPanelData(canvas);
        }
        return in.playback;
    }
    if (source.spanGeneration != memory.seenSpan) {
        memory.seenSpan = source.spanGeneration;
        // `squeezed` stays as the load just set it: clearing it here would let a canvas the loader
        // did not serve draw the other canvas's span for a frame.
        for (WaveCanvas& canvas : page.canvases) {
            for (Panel& panel : canvas.panels)
                if (panel.kind == PanelKind::Plot) panel.wave.forceRedraw = true;
            dropPanelData(canvas);
        }
    }
    return false;
}

}  // namespace

BindingFingerprint bindingFingerprintOf(const dsp::ChannelStore& store, const dsp::RunContext& context) {
    BindingFingerprint f;
    f.analog = store.traceCount();
    f.digital = std::min(context.layout.digitalBits, kMaxDigitalBits);
    f.rate = context.sampleRate;
    f.info = context.infoChannel;
    f.outputs = LayoutFile::outputMapOf(context);
    f.analogNames = context.analogNames;
    f.digitalNames = context.digitalNames;
    f.derivedNames = context.derivedNames;
    f.stages = context.outputStages;
    f.lang = currentLang();  // the derived outputs' stage suffixes are translated
    return f;
}

// Does nothing until a configuration is in force, and returns early while the fingerprint is the
// same, so the page is searched only after a change. The old fingerprint is replaced after the
// bindings have been moved, because its output map says where they pointed.
void checkBindings(CanvasHost& page, BindingFingerprint& last, const dsp::ChannelStore& store,
                   const dsp::RunContext& context) {
    if (!context.configured) return;
    BindingFingerprint now = bindingFingerprintOf(store, context);
    if (now == last) return;
    const uint64_t removed =
        LayoutFile::followOutputs(page, last.outputs, now.outputs) + pruneBindings(page, store, context);
    last = std::move(now);
    if (removed != 0)
        OperationLog::Instance().AddF(LogLevel::Warn,
                                      "配置换了，%zu 条绑定越界或指向信息通道被剔掉（剩下的名字已按当前配置重取）",
                                      size_t(removed));
}

// Keeps the whole span inside the run: span 4 in length 10 allows centres 2 to 8, so 9 becomes 8.
// A span of 12 does not fit and gives the middle, 5; that case must leave first, since std::clamp
// requires lo <= hi.
double clampViewCentre(double centre, double span, double length) {
    const double lo = span / 2, hi = length - span / 2;
    if (hi < lo) return length / 2;
    return std::clamp(centre, lo, hi);
}

// The flag is set before anything is added, so a plot that cannot be created is not tried again
// every frame.
void seedDefaultPage(CanvasHost& page, RealtimeFrameMemory& memory, const dsp::ChannelStore& store,
                     const dsp::RunContext& context) {
    if (!context.configured || memory.seeded) return;
    memory.seeded = true;
    addCanvas(page);
    std::string error;
    if (Panel* plot = addPanel(page, 0, PanelKind::Plot, error)) presetCurves(*plot, store, context);
}

// Touches plot panels only; the canvas's own position and frozen flag are left to the caller.
void resetPlotsForNewData(WaveCanvas& canvas) {
    for (Panel& panel : canvas.panels) {
        if (panel.kind != PanelKind::Plot) continue;
        WaveWidget& w = panel.wave;
        w.followLatest = true;
        w.snapshotCopies.clear();
        w.copyStarts.clear();
        w.digitalSnapshot.reset();
        w.snapshotTaken = false;
        w.cursorsOn = false;
        w.cursorsPlaced = false;
        w.visibleT0 = 0.0;
        w.visibleT1 = 1.0;
        w.caches.clear();
        w.forceRedraw = true;
    }
}

// The context and store pointers are dereferenced in live mode as well as playback, so both must
// be set.
RealtimeFrameOutcome prepareRealtimeFrame(CanvasHost& page, RealtimeFrameMemory& memory, const RealtimeFrameInput& in,
                                          SourceState& source) {
    RealtimeFrameOutcome out;
    // Playback always allows editing; live mode only while neither acquisition nor the recorder
    // runs.
    out.structureEditable = in.playback || (!in.acquiring && !in.recorderRunning);
    for (const WaveCanvas& canvas : page.canvases) out.anyFrozen = out.anyFrozen || canvas.frozen;
    // Frozen canvases do not count while live mode is idle. The value is taken before this frame's
    // freeze requests and is not updated by them.
    if (!in.playback && !in.acquiring) out.anyFrozen = false;

    seedDefaultPage(page, memory, *in.store, *in.context);
    checkBindings(page, memory.bindings, *in.store, *in.context);
    // Planning comes before the generation check so that data loaded here is reacted to in the
    // same frame. Logging sits between them to report the planned position, not the 0 that a new
    // file sets.
    planRecordedSpan(page, memory, in, out.anyFrozen, source);
    logPositionChanges(page, memory);
    out.adoptRecordingLayout = followSourceGenerations(page, memory, in, source);

    applyFreezeRequests(page, in.playback);
    applyPlotFlags(page, in.acquiring, in.playback, in.timeOrigin);
    return out;
}

}  // namespace gui
