/*
 * Turns the panels of each canvas into one request: where the view stands, how many seconds it
 * spans and how much earlier data its spectrograms need. requestedSegmentViews walks the canvases,
 * and requestOf folds the open panels of one canvas into a single span taken from its plots,
 * spectrograms and analysis tails. canvasPreRollSeconds supplies the earlier data and also limits
 * the tails when a capacity is given. contourChannelIds stands apart: it lists the channels of one
 * plot as sorted 16-bit codes.
 */
#include "gui/canvas/ViewRequests.h"

#include <algorithm>
#include <cmath>

#include "dsp/processing/SpectraCore.h"

namespace gui {

namespace {

// Spans come from layouts: anything not finite counts as nothing.
double finiteOrZero(double seconds) { return std::isfinite(seconds) ? seconds : 0.0; }

// The recorded seconds an analysis panel's own window needs; 0 for the scopes that follow the views.
double tailSeconds(AnalysisScope scope, double tailMs) {
    if (scope != AnalysisScope::TailMs && scope != AnalysisScope::Anchor) return 0.0;
    return finiteOrZero(tailMs * 0.001);
}

// The part of one FFT's raw input, filter run-in included, that a single step does not cover. With
// 1500 samples needed, a step of 500 and a rate of 1000 Hz this is 1.0 s.
double preRollOf(const SpectroPanel& spectro) {
    const dsp::SpectraPlan& plan = spectro.plan;
    if (!plan.ok || !std::isfinite(plan.sampleRate) || !(plan.sampleRate > 0)) return 0.0;
    const uint64_t decimation = plan.decimation == 0 ? 1 : plan.decimation;
    const uint64_t hop = plan.hop == 0 ? 1 : plan.hop;
    const uint64_t needed = plan.rawSamplesPerFft + dsp::spectraFilterTaps(uint32_t(decimation)) - 1;
    const uint64_t step = hop * decimation;
    // Compared before subtracting: both are unsigned, so a step larger than the need would wrap to
    // a huge number.
    return step >= needed ? 0.0 : double(needed - step) / plan.sampleRate;
}

CanvasViewRequest requestOf(const WaveCanvas& canvas, double capacity) {
    uint64_t visible = 0;
    const WaveWidget* lead = nullptr;
    double widestPlot = 0;
    double widestSpectro = 0;
    double tail = 0;  // seconds
    for (const Panel& panel : canvas.panels) {
        if (panel.collapsed) continue;
        ++visible;
        switch (panel.kind) {
            case PanelKind::Plot:
                if (!lead) lead = &panel.wave;
                widestPlot = std::max(widestPlot, finiteOrZero(panel.wave.windowSeconds));
                break;
            case PanelKind::Spectro:
                if (panel.spectro) widestSpectro = std::max(widestSpectro, finiteOrZero(panel.spectro->windowSeconds));
                break;
            case PanelKind::Trend:
                tail = std::max(tail, tailSeconds(panel.trend.scope, panel.trend.tailMs));
                break;
            case PanelKind::Histogram:
                tail = std::max(tail, tailSeconds(panel.histogram.scope, panel.histogram.tailMs));
                break;
            case PanelKind::XY:
                tail = std::max(tail, tailSeconds(panel.xy.scope, panel.xy.tailMs));
                break;
            default:
                break;
        }
    }

    // In a shared group with more than one open panel of whatever kind, the first open plot
    // decides even if another is wider: windows of 2 s and 5 s give 2, but 5 when not shared.
    double span = lead && canvas.group.shared && visible > 1 ? finiteOrZero(lead->windowSeconds) : widestPlot;
    span = std::max(span, widestSpectro);
    if (tail > 0) {
        double wanted = 0;
        if (capacity > 0) {
            const double preRoll = canvasPreRollSeconds(canvas);
            const double room = std::max(capacity, 0.05);
            // The tail gets what the pre-roll leaves of the capacity: 10 s held and 2 s of
            // pre-roll cut a 30 s tail to 8. The limit does not fall below 0.05 s, even when the
            // pre-roll exceeds the capacity.
            const double limit = room > preRoll + 0.05 ? room - preRoll : 0.05;
            wanted = tail > 0.01 ? std::min(tail, limit) : 0.01;
        } else {
            wanted = std::max(tail, 1.0);
        }
        span = std::max(span, wanted);
    }
    // An open panel without a usable window still gets 1 s; a canvas with every panel collapsed
    // asks for 0 and then skips the pre-roll too.
    if (!(span > 0) || !std::isfinite(span)) span = visible > 0 ? 1.0 : 0.0;

    CanvasViewRequest request;
    request.anchorSeconds = canvas.viewPos;
    request.spanSeconds = span;
    request.moveCount = canvas.viewPosChanges;
    request.preRollSeconds = span > 0 ? canvasPreRollSeconds(canvas) : 0.0;
    return request;
}

}  // namespace

double canvasPreRollSeconds(const WaveCanvas& canvas) {
    double preRoll = 0;
    // The largest need, not the sum, because the histories of all spectrograms end at the same
    // view and overlap.
    for (const Panel& panel : canvas.panels)
        if (!panel.collapsed && panel.kind == PanelKind::Spectro && panel.spectro)
            preRoll = std::max(preRoll, preRollOf(*panel.spectro));
    return preRoll;
}

std::vector<CanvasViewRequest> requestedSegmentViews(const CanvasHost& host, double capacity) {
    std::vector<CanvasViewRequest> requests;
    requests.reserve(host.canvases.size());
    for (const WaveCanvas& canvas : host.canvases) requests.push_back(requestOf(canvas, capacity));
    return requests;
}

std::vector<uint16_t> contourChannelIds(const WaveWidget& wave, uint32_t analogLimit, uint32_t digitalLimit) {
    std::vector<uint16_t> codes;
    for (const TraceBind& trace : wave.traces)
        if (trace.channel < analogLimit) codes.push_back(trace.channel);
    for (const DigitalBind& row : wave.digitalRows)
        if (row.channel < digitalLimit) codes.push_back(uint16_t(row.channel | 0x8000));
    std::sort(codes.begin(), codes.end());
    // unique drops only neighbouring repeats, so the sort must come first.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace gui
