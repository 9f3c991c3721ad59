// The realtime tab's page as a whole (capture, adoption, bound derived outputs) and its thin edits and
// queries.
#include <algorithm>
#include <cmath>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "gui/canvas/CanvasSnapshot.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/canvas/ViewRequests.h"
#include "gui/config/LayoutFile.h"
#include "gui/layout/LayoutCapture.h"
#include "gui/layout/LayoutRestore.h"
#include "gui/tabs/TabItemRealtime.h"

namespace {

// The same rule as the plot's own window slider.
double clampWindow(double seconds, double preRoll, double bufferSeconds) {
    // A negative pre-roll counts as none and a tiny buffer as 0.05 s. The window may then use what
    // the pre-roll leaves: with a 10 s buffer and 2 s of pre-roll, a request for 20 s gives 8 s.
    const double pre = std::max(preRoll, 0.0);
    const double buffer = std::max(bufferSeconds, 0.05);
    // When the pre-roll takes up the buffer, as with 3 s against 1 s, the limit stays at 0.05 s
    // instead of turning negative.
    const double limit = buffer > pre + 0.05 && buffer - pre > 0.05 ? buffer - pre : 0.05;
    // Written as "greater than, else the minimum" so that a NaN request also ends up at 0.01 s.
    return seconds > 0.01 ? std::min(seconds, limit) : 0.01;
}

}  // namespace

// Stores a fingerprint of the store and context alongside the canvases; the page itself is not
// changed.
gui::PageLayout TabItemRealtime::currentPage(const dsp::ChannelStore& store, const dsp::RunContext& context) const {
    return gui::LayoutFile::capture(gui::LayoutFile::fingerprintOf(store, context), context, host_);
}

// Replaces the whole page or leaves it alone. A layout without canvases is a success that empties
// the page, a failed restore returns false with the reason in error, and a success may still leave
// differences in pageNote.
bool TabItemRealtime::adoptPage(const gui::PageLayout& layout, const dsp::ChannelStore& store,
                                const dsp::RunContext& context, std::string& error) {
    if (layout.canvases.empty()) {
        // Must come before the clear, while the outgoing canvases still exist to be read.
        for (gui::WaveCanvas& canvas : host_.canvases) gui::keepFilingOf(host_, canvas);
        host_.canvases.clear();
        // The callers say that the layout was missing: a configuration file's reader already names
        // every missing section.
        frameMemory.seeded = false;
        pageNote = gui::tr("文件中没有布局段落，本页恢复为程序默认布局");
        error.clear();
        return true;
    }
    // A failed restore leaves every piece of the page as it was.
    gui::CanvasHost scratch;
    // The scratch host starts from the live serial counters, so numbering during the restore
    // carries on from them; the advanced values are copied back only on success.
    scratch.canvasSerial = host_.canvasSerial;
    scratch.panelSerial = host_.panelSerial;
    std::string notes;
    // Everything so far went into the scratch host, so returning here leaves host_ and frameMemory
    // untouched.
    if (!gui::LayoutFile::restore(layout, store, context, scratch, error, notes)) return false;
    for (gui::WaveCanvas& canvas : host_.canvases) gui::keepFilingOf(host_, canvas);
    // The earlier canvases are gone after this move, so no reference to one may be kept across a
    // call to adoptPage.
    host_.canvases = std::move(scratch.canvases);
    host_.canvasSerial = scratch.canvasSerial;
    host_.panelSerial = scratch.panelSerial;
    // Restored against this context: the binding check must not move them as if made under the last.
    frameMemory.bindings.outputs = gui::LayoutFile::outputMapOf(context);
    frameMemory.seeded = true;
    pageNote = notes;
    // Notes mean that the restore succeeded with differences, so they are logged as a warning and
    // the function still returns true.
    if (!notes.empty()) OperationLog::Instance().AddF(LogLevel::Warn, "布局载入有出入：%s", notes.c_str());
    error.clear();
    return true;
}

// Parses the text, then hands it to adoptPage. Both failures are logged and return false with the
// page as it was.
bool TabItemRealtime::adoptLayoutFromText(const std::string& text, const dsp::ChannelStore& store,
                                          const dsp::RunContext& context, std::string& error) {
    // Empty text means that no layout came along: the page stays as it is and this counts as
    // success.
    if (text.empty()) {
        error.clear();
        return true;
    }
    gui::PageLayout layout;
    if (!gui::LayoutFile::fromJsonText(text, layout, error)) {
        OperationLog::Instance().AddF(LogLevel::Warn, "随片的「画布布局」读不懂，这一页保持原样：%s", error.c_str());
        return false;
    }
    if (!adoptPage(layout, store, context, error)) {
        OperationLog::Instance().AddF(LogLevel::Warn, "随片带的布局没能落回这一页（保持原样）：%s", error.c_str());
        return false;
    }
    // adoptPage has just emptied the page in this case, so the default page is seeded here at once
    // rather than left for later.
    if (layout.canvases.empty()) {
        OperationLog::Instance().Add(LogLevel::Warn, pageNote);
        seedDefaultPage(store, context);
    }
    OperationLog::Instance().AddF(LogLevel::Info, "按这份录制当时的布局摆回了这一页：%zu 个画布 / %zu 栏",
                                  host_.canvases.size(), size_t(gui::panelCount(host_)));
    error.clear();
    return true;
}

// Collects the ids of derived outputs that some panel on the page shows, in the order listSignals
// gives.
std::vector<std::string> TabItemRealtime::boundDerivedIds(const dsp::ChannelStore& store,
                                                          const dsp::RunContext& context) const {
    std::vector<std::string> ids;
    for (const gui::SignalOption& option : gui::listSignals(store, context)) {
        // Filled in by the last test of the condition below; the tests short-circuit, so it is
        // read only after derivedPosOfChannel has succeeded.
        uint32_t position = 0;
        if (!option.analog || !gui::isBoundAnywhere(host_, option) ||
            !gui::derivedPosOfChannel(option.id, context, position))
            continue;
        // Positions beyond the id list and blank ids are skipped, so callers never receive an
        // empty id.
        if (position >= context.derivedIds.size() || context.derivedIds[position].empty()) continue;
        ids.push_back(context.derivedIds[position]);
    }
    return ids;
}

// The gui:: prefix is needed: the bare name would find this member instead of the free function.
void TabItemRealtime::seedDefaultPage(const dsp::ChannelStore& store, const dsp::RunContext& context) {
    gui::seedDefaultPage(host_, frameMemory, store, context);
}

uint64_t TabItemRealtime::panelCount() const { return gui::panelCount(host_); }

// Each comparison adds 0 or 1; collapsed plots are counted too.
uint64_t TabItemRealtime::plotPanelCount() const {
    uint64_t n = 0;
    for (const gui::WaveCanvas& canvas : host_.canvases)
        for (const gui::Panel& panel : canvas.panels) n += panel.kind == gui::PanelKind::Plot;
    return n;
}

// Returns -1 for an index out of range. The window setters below rely on this as their bounds
// check.
int TabItemRealtime::panelKindAt(size_t canvas, size_t panel) const {
    if (canvas >= host_.canvases.size() || panel >= host_.canvases[canvas].panels.size()) return -1;
    return int(host_.canvases[canvas].panels[panel].kind);
}

// Counts plots that are open and at least 60 px tall yet have no time range. The negated
// comparison treats equal ends, such as 0 and 0, and NaN as no range.
uint64_t TabItemRealtime::panelsWithoutRange() const {
    uint64_t n = 0;
    for (const gui::WaveCanvas& canvas : host_.canvases)
        for (const gui::Panel& panel : canvas.panels)
            n += panel.kind == gui::PanelKind::Plot && !panel.collapsed && panel.bodyHeightPx >= 60 &&
                 !(panel.wave.visibleT1 > panel.wave.visibleT0);
    return n;
}

// Keys come out as traces, then digital rows, then meter cells, with duplicates kept. A bad index
// gives an empty list.
std::vector<std::string> TabItemRealtime::panelBoundSignals(size_t canvas, size_t index) const {
    std::vector<std::string> keys;
    if (canvas >= host_.canvases.size() || index >= host_.canvases[canvas].panels.size()) return keys;
    const gui::Panel& panel = host_.canvases[canvas].panels[index];
    // A spectrogram holds at most one signal in its own object, which may be null, so it is
    // handled apart from the lists below.
    if (panel.kind == gui::PanelKind::Spectro) {
        if (panel.spectro && panel.spectro->hasSignal)
            keys.push_back(gui::signalKey(true, panel.spectro->signalChannel));
        return keys;
    }
    for (const gui::TraceBind& trace : panel.wave.traces) keys.push_back(gui::signalKey(true, trace.channel));
    for (const gui::DigitalBind& row : panel.wave.digitalRows) keys.push_back(gui::signalKey(false, row.channel));
    for (const gui::MeterCell& cell : panel.meter.cells) keys.push_back(gui::signalKey(cell.analog, cell.channel));
    return keys;
}

// The labels follow canvas order, so a label's position is the index that the canvas calls below
// expect.
std::vector<std::string> TabItemRealtime::canvasLabels() const {
    std::vector<std::string> labels;
    for (const gui::WaveCanvas& canvas : host_.canvases) labels.push_back(gui::canvasWindowLabel(canvas));
    return labels;
}

void TabItemRealtime::addCanvas() { gui::addCanvas(host_); }

bool TabItemRealtime::removeCanvasAt(size_t canvas) { return gui::removeCanvas(host_, canvas); }

bool TabItemRealtime::removePanelAt(size_t canvas, size_t panel) { return gui::removePanel(host_, canvas, panel); }

bool TabItemRealtime::movePanelAt(size_t canvas, size_t panel, bool up) {
    return gui::movePanel(host_, canvas, panel, up);
}

// createPanel returns null on failure with the reason in error; only success or failure is passed
// on here, not the panel.
bool TabItemRealtime::addPlotPanel(size_t canvas, const dsp::ChannelStore& store, std::string& error) {
    return gui::createPanel(host_, canvas, gui::PanelKind::Plot, store, error) != nullptr;
}

bool TabItemRealtime::addMeterPanel(size_t canvas, const dsp::ChannelStore& store, std::string& error) {
    return gui::createPanel(host_, canvas, gui::PanelKind::MeterRow, store, error) != nullptr;
}

bool TabItemRealtime::addSpectroPanel(size_t canvas, const dsp::ChannelStore& store, std::string& error) {
    return gui::createPanel(host_, canvas, gui::PanelKind::Spectro, store, error) != nullptr;
}

// Binds an analog channel using its number as the name, so channel 7 is named "7". The reason for
// a refusal is dropped and the caller sees just false.
bool TabItemRealtime::bindCurveAt(size_t canvas, size_t panel, uint16_t channel) {
    if (canvas >= host_.canvases.size() || panel >= host_.canvases[canvas].panels.size()) return false;
    std::string ignored;
    return gui::setBinding(host_.canvases[canvas].panels[panel], {true, channel, std::to_string(channel)}, true,
                           ignored);
}

bool TabItemRealtime::setPanelWindowAt(size_t canvas, size_t index, double seconds, double bufferSeconds) {
    // Rejects other panel kinds and bad indices in one test, since -1 matches no plot; the
    // indexing below depends on it.
    if (panelKindAt(canvas, index) != int(gui::PanelKind::Plot)) return false;
    gui::WaveCanvas& c = host_.canvases[canvas];
    gui::WaveWidget& wave = c.panels[index].wave;
    wave.windowSeconds = clampWindow(seconds, gui::canvasPreRollSeconds(c), bufferSeconds);
    // Requests a redraw so that the new window length takes effect on the plot.
    wave.forceRedraw = true;
    return true;
}

// Clamps like the plot version, but the value lives in the separate spectrogram object, so a panel
// without one returns false.
bool TabItemRealtime::setSpectroWindowAt(size_t canvas, size_t index, double seconds, double bufferSeconds) {
    if (panelKindAt(canvas, index) != int(gui::PanelKind::Spectro)) return false;
    gui::WaveCanvas& c = host_.canvases[canvas];
    if (!c.panels[index].spectro) return false;
    c.panels[index].spectro->windowSeconds = clampWindow(seconds, gui::canvasPreRollSeconds(c), bufferSeconds);
    return true;
}
