/*
 * Turns the live page into plain layout records that can be written out and read back. capture
 * walks the canvases and hands each panel to capturePanel, which fills the common fields and then
 * calls the one function that fits the panel's kind. Those functions pass numbers and codes
 * through a few small range helpers, with a default-built record supplying the fallbacks, and look
 * up channel names in the run context. The context must therefore be the one the live channel
 * numbers belong to, or the saved names will point later matching at the wrong signals.
 */
#include "gui/layout/LayoutCapture.h"

#include <algorithm>
#include <cmath>

#include "dsp/processing/SpectraPlan.h"
#include "gui/canvas/PanelKind.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/config/LayoutLimits.h"

namespace gui::LayoutFile {

namespace {

// The live page can hold values the reader refuses (a contour seam dragged on a tiny canvas stores a
// share above 1); a layout that cannot be loaded again would lose the whole file or recording, so
// capture brings each value into the reader's range.
double positiveOr(double value, double fallback) { return layoutPositive(value) ? value : fallback; }
// For values that may be zero or negative, such as offsets and axis limits: only NaN and the
// infinities are replaced.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }
double clampedOr(double value, double lo, double hi, double fallback) {
    // NaN is tested first because std::clamp compares with < and would hand it back unchanged. An
    // infinity needs no such test: it ends at the nearer bound.
    return std::isnan(value) ? fallback : std::clamp(value, lo, hi);
}
// A code outside 0..hi goes to the fallback, not to the nearest bound, since a neighbouring code
// means a different choice, not a close one. With hi = 3, code 3 stays and code 4 becomes the
// fallback.
int32_t codeOr(int32_t code, int32_t hi, int32_t fallback) { return code >= 0 && code <= hi ? code : fallback; }

// At most `bytes` bytes, never ending inside a UTF-8 sequence.
std::string cutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte to be left out, and it exists because the text is longer than
    // the limit. While it is a continuation byte the cut would split a character, so it moves back
    // to that character's lead byte. "a中" is 4 bytes; with a limit of 3 the cut moves from 3 to 1
    // and leaves "a".
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string analogName(uint16_t channel, const dsp::RunContext& context) { return chanName(true, channel, context); }

// Trend, histogram and XY panels bind analog signals only, whatever the flag says.
AnalysisSourceLayout sourceOf(const AnalysisSourceLayout& live, const dsp::RunContext& context) {
    AnalysisSourceLayout source = live;
    // The name is taken afresh from the context, replacing the one the live source carried, so
    // that number and name agree at the moment of capture. An unbound source gets an empty name,
    // though its channel number is still copied.
    source.name = live.has ? analogName(live.channel, context) : std::string();
    return source;
}

void capturePlot(const WaveWidget& wave, const dsp::RunContext& context, PanelLayout& p) {
    // Never changed, only read: each bad value falls back to what a new panel record would hold.
    const PanelLayout d;
    p.windowSeconds = positiveOr(wave.windowSeconds, d.windowSeconds);
    p.refreshHz = positiveOr(wave.refreshHz, d.refreshHz);
    p.pxPerBucket = wave.pxPerBucket;
    p.followLatest = wave.followLatest;
    p.laneShare = clampedOr(wave.laneShare, kLayoutMinShare, kLayoutMaxShare, d.laneShare);
    p.yLocked = wave.yLocked == 1;
    // Limits are recorded only for a locked axis; otherwise the record keeps its default limits,
    // whatever the live ones are.
    if (p.yLocked) {
        p.yMin = finiteOr(wave.yMin, d.yMin);
        p.yMax = finiteOr(wave.yMax, d.yMax);
    }
    p.traces.reserve(wave.traces.size());
    for (const TraceBind& t : wave.traces)
        p.traces.push_back({t.channel, analogName(t.channel, context), finiteOr(t.gain, 1.0), finiteOr(t.offset, 0.0)});
    p.digitals.reserve(wave.digitalRows.size());
    for (const DigitalBind& r : wave.digitalRows)
        p.digitals.push_back({r.channel, chanName(false, r.channel, context)});
}

void captureMeter(const MeterRow& row, const dsp::RunContext& context, PanelLayout& p) {
    const MeterCellLayout d;
    // The fallback comes from a temporary panel record because `d` is a cell record here, and the
    // refresh rate belongs to the whole row.
    p.meterRefreshHz = positiveOr(row.refreshHz, PanelLayout().meterRefreshHz);
    p.cells.reserve(row.cells.size());
    for (const MeterCell& c : row.cells) {
        MeterCellLayout cell;
        cell.analog = c.analog;
        cell.channel = c.channel;
        cell.name = chanName(c.analog, c.channel, context);
        cell.stat = codeOr(static_cast<int32_t>(c.stat), kLayoutMaxMeterStat, d.stat);
        cell.scope = codeOr(static_cast<int32_t>(c.scope), kLayoutMaxMeterScope, d.scope);
        cell.tailMs = positiveOr(c.tailMs, d.tailMs);
        cell.digits = codeOr(c.digits, kLayoutMaxDigits, d.digits);
        // The alarm limits below are captured even when the alarm is off, so switching it on after
        // a reload finds them again.
        cell.alarmOn = c.alarmOn;
        cell.alarmLo = finiteOr(c.alarmLo, d.alarmLo);
        cell.alarmHi = finiteOr(c.alarmHi, d.alarmHi);
        p.cells.push_back(std::move(cell));
    }
}

void captureSpectro(const SpectroPanel& s, const dsp::RunContext& context, PanelLayout& p) {
    const PanelLayout d;
    p.freqResolutionHz = positiveOr(s.resolutionHz, d.freqResolutionHz);
    p.maxFreqHz = positiveOr(s.maxFreqHz, d.maxFreqHz);
    p.window = dsp::spectraWindowTag(s.window);
    // The floor may be negative, so it only has to be finite, while the range has to be above
    // zero.
    p.dbFloor = finiteOr(s.dbFloor, d.dbFloor);
    p.dbRange = positiveOr(s.dbRange, d.dbRange);
    // Zero is a valid full scale here, which is why positiveOr isn't used. NaN fails the >=
    // comparison, and isfinite rejects infinity.
    p.fullScale = s.fullScale >= 0.0 && std::isfinite(s.fullScale) ? s.fullScale : d.fullScale;
    p.windowSeconds = positiveOr(s.windowSeconds, d.windowSeconds);
    p.style = s.style == SpectroStyle::Curve ? "line" : "waterfall";
    p.yUnit = s.yUnit == SpectroYUnit::Linear ? "linear" : "dbfs";
    p.hasSignal = s.hasSignal;
    p.signalChannel = s.signalChannel;
    p.signalName = s.hasSignal ? analogName(s.signalChannel, context) : std::string();
}

void captureMeasure(const MeasureTable& table, const dsp::RunContext& context, PanelLayout& p) {
    const PanelLayout d;
    // Rows past the limit are left out from the end; the first ones keep their order.
    const size_t rows = std::min(table.rows.size(), kLayoutMaxMeasureRows);
    p.rows.reserve(rows);
    for (size_t i = 0; i < rows; ++i) {
        const MeasureEntry& r = table.rows[i];
        p.rows.push_back({r.analog, r.channel, chanName(r.analog, r.channel, context)});
    }
    p.measureScope = codeOr(static_cast<int32_t>(table.scope), kLayoutMaxMeterScope, d.measureScope);
    p.measureTailMs = positiveOr(table.tailMs, d.measureTailMs);
    p.measureRefreshHz = positiveOr(table.refreshHz, d.measureRefreshHz);
    p.digits = codeOr(table.digits, kLayoutMaxDigits, d.digits);
    p.columns = table.cols;
}

void captureTerminal(const DataTerminalState& t, PanelLayout& p) {
    const PanelLayout d;
    p.rxHex = t.rxHex;
    p.rxTimestamp = t.rxTimestamp;
    p.autoscroll = t.autoscroll;
    // Out-of-range sizes and periods move to the nearest bound instead of the default, so a
    // setting that is too large stays as large as allowed.
    p.maxKb = std::clamp(t.maxKb, kTerminalMinKb, kTerminalMaxKb);
    p.sidebarShare = clampedOr(t.sidebarShare, kTerminalMinSidebarShare, kTerminalMaxSidebarShare, d.sidebarShare);
    p.sendShare = clampedOr(t.sendShare, kTerminalMinSendShare, kTerminalMaxSendShare, d.sendShare);
    p.txHex = t.txHex;
    p.lineEnding = codeOr(static_cast<int32_t>(t.lineEnding), kLayoutMaxLineEnding, d.lineEnding);
    p.periodic = t.periodic;
    p.periodMs = std::clamp(t.periodMs, kTerminalMinPeriodMs, kTerminalMaxPeriodMs);
    // The limit counts bytes, not characters: a Chinese character usually takes three.
    p.sendText = cutUtf8(t.sendText, kTerminalMaxSendTextBytes);
}

// The largest code the analysis tags name.
constexpr int32_t kMaxAnalysisScope = static_cast<int32_t>(AnalysisScope::Anchor);
// Must name the highest trend code. If a later one is added without moving this, panels using it
// are saved with the default statistic.
constexpr int32_t kMaxTrendStat = static_cast<int32_t>(dsp::analysis::TrendStat::Pp);

void captureTrend(const TrendPanelState& t, const dsp::RunContext& context, PanelLayout& p) {
    const PanelLayout d;
    p.trendSource = sourceOf(t.source, context);
    p.trendStat = codeOr(static_cast<int32_t>(t.stat), kMaxTrendStat, d.trendStat);
    p.windowMs = positiveOr(t.windowMs, d.windowMs);
    p.trendRefreshHz = positiveOr(t.refreshHz, d.trendRefreshHz);
    p.trendScope = codeOr(static_cast<int32_t>(t.scope), kMaxAnalysisScope, d.trendScope);
    p.trendTailMs = positiveOr(t.tailMs, d.trendTailMs);
}

void captureHistogram(const HistogramPanelState& h, const dsp::RunContext& context, PanelLayout& p) {
    const PanelLayout d;
    p.histogramSource = sourceOf(h.source, context);
    p.histogramRefreshHz = positiveOr(h.refreshHz, d.histogramRefreshHz);
    p.histogramScope = codeOr(static_cast<int32_t>(h.scope), kMaxAnalysisScope, d.histogramScope);
    p.histogramTailMs = positiveOr(h.tailMs, d.histogramTailMs);
}

void captureXY(const XYPanelState& x, const dsp::RunContext& context, PanelLayout& p) {
    const PanelLayout d;
    // The two axes are captured independently, so a panel with only one of them bound keeps that
    // one.
    p.xSource = sourceOf(x.sourceX, context);
    p.ySource = sourceOf(x.sourceY, context);
    p.xyRefreshHz = positiveOr(x.refreshHz, d.xyRefreshHz);
    p.xyScope = codeOr(static_cast<int32_t>(x.scope), kMaxAnalysisScope, d.xyScope);
    p.xyTailMs = positiveOr(x.tailMs, d.xyTailMs);
}

PanelLayout capturePanel(const Panel& panel, const dsp::RunContext& context) {
    PanelLayout p;
    p.id = panel.id;
    p.title = panel.title;
    // p.weight still holds the record's default at this point, so it serves as its own fallback.
    p.weight = positiveOr(panel.weight, p.weight);
    p.collapsed = panel.collapsed;
    // A code outside the kinds would make the whole layout unreadable: it stays a default plot.
    if (static_cast<uint32_t>(panel.kind) >= kPanelKindCount) return p;
    p.kind = panelKindTag(panel.kind);
    // Only the fields of the panel's own kind are filled; the rest stay at their defaults. Plot
    // and spectrum panels both write windowSeconds, which can't clash because one panel takes one
    // branch.
    switch (panel.kind) {
        case PanelKind::Plot:
            capturePlot(panel.wave, context, p);
            break;
        case PanelKind::MeterRow:
            captureMeter(panel.meter, context, p);
            break;
        case PanelKind::Spectro:
            // A spectrum panel without its state object is still saved under its kind, with
            // default settings.
            if (panel.spectro) captureSpectro(*panel.spectro, context, p);
            break;
        case PanelKind::Measure:
            captureMeasure(panel.measure, context, p);
            break;
        case PanelKind::DataTerminal:
            captureTerminal(panel.terminal, p);
            break;
        case PanelKind::Trend:
            captureTrend(panel.trend, context, p);
            break;
        case PanelKind::Histogram:
            captureHistogram(panel.histogram, context, p);
            break;
        case PanelKind::XY:
            captureXY(panel.xy, context, p);
            break;
    }
    return p;
}

}  // namespace

ChannelFingerprint fingerprintOf(const dsp::ChannelStore& store, const dsp::RunContext& context) {
    // The cap matches the one resolveBinding applies to digital bits, so a frame with 80 bits
    // counts as 64 in both places. The rate is passed on unchecked; capture replaces a non-finite
    // one with 0.
    return {store.traceCount(), std::min<uint32_t>(context.layout.digitalBits, 64), context.sampleRate};
}

PageLayout capture(const ChannelFingerprint& fingerprint, const dsp::RunContext& context, const CanvasHost& host) {
    PageLayout page;
    page.version = 2;
    page.fingerprint = fingerprint;
    page.fingerprint.effectiveRateHz = finiteOr(fingerprint.effectiveRateHz, 0.0);
    page.canvases.reserve(host.canvases.size());
    for (const WaveCanvas& canvas : host.canvases) {
        // The reference is used only until the next emplace_back, and just the canvas's own panel
        // list grows in between, so it stays valid.
        CanvasLayout& c = page.canvases.emplace_back();
        c.id = canvas.id;
        c.title = canvas.title;
        c.shareWidth = canvas.group.shared;
        c.contourShare = clampedOr(canvas.contourShare, kLayoutMinShare, kLayoutMaxShare, 0.0);
        c.panels.reserve(canvas.panels.size());
        for (const Panel& panel : canvas.panels) c.panels.push_back(capturePanel(panel, context));
    }
    return page;
}

}  // namespace gui::LayoutFile
