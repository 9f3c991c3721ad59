/*
 * Turns the state of a canvas host into one JSON text, with the deck and the canvases at the top
 * and the panels nested in their canvas. canvasHostJson walks down the host, and the helpers each
 * return a finished value that is placed in its parent. Everything is read through const
 * references and nothing is recomputed, so the numbers are those the widgets stored last.
 * Rectangles become plain arrays of numbers, and null marks a value that does not apply.
 */
#include "gui/canvas/CanvasDump.h"

#include <nlohmann/json.hpp>

#include "gui/canvas/PanelKinds.h"
#include "report/ReportJson.h"

namespace gui {

namespace {

using nlohmann::json;

// Goes through a vector so that an array of any length N becomes one flat JSON list. Each float is
// widened to double on the way, so 0.1f is held as about 0.100000001, and a comparison with the
// output needs a tolerance.
template <size_t N>
json numbers(const std::array<float, N>& values) {
    return json(std::vector<float>(values.begin(), values.end()));
}

// Starting from an explicit array makes an empty list come out as [], where a default json value
// would be null. The order within a rectangle is x, y, width, height.
json rects(const std::vector<DeckRect>& list) {
    json out = json::array();
    for (const DeckRect& r : list) out.push_back({r.x, r.y, r.w, r.h});
    return out;
}

// What a plot showed in its last frame.
json plotJson(const WaveWidget& w) {
    // The JSON library makes an object of a braced list only if every entry is a pair that starts
    // with a string. One entry without a key would turn the whole result into an array, while
    // inner lists such as the two visible times are meant to be arrays.
    return {{"plot_rect", numbers(w.plotRect)},
            {"logic_rect", numbers(w.logicRect)},
            {"visible", {w.visibleT0, w.visibleT1}},
            {"y_view", {w.viewYMin, w.viewYMax}},
            {"window_seconds", w.windowSeconds},
            {"following", w.followLatest},
            {"snapshot_taken", w.snapshotTaken},
            {"snapshot_outlived_store", w.snapshotOutlivedStore},
            {"snapshot_range", {w.snapshotStart, w.snapshotEnd}},
            {"lines_drawn", w.linesDrawn},
            {"points_plotted", w.pointsPlotted},
            {"logic_rows_drawn", w.logicRowsDrawn},
            {"edges_not_drawn", w.edgesNotDrawn},
            {"bucket_size", w.bucketSize},
            {"cursors", {w.cursorsOn, w.cursorA, w.cursorB}},
            {"cursor_samples", {w.cursorASample, w.cursorBSample}},
            {"toolbar_rows", w.toolbarRows},
            {"plot_height", w.plotHeightPx}};
}

// What an analysis panel computed last: whether it holds a result, its size and the sample range
// it came from (the trend's first and last point times too).
json analysisJson(const Panel& p) {
    // The kind picks which result is read, and the kinds not listed give null. Sizes and ranges
    // are written even when ok is false, so a reader has to look at ok before relying on them.
    switch (p.kind) {
        case PanelKind::Trend: {
            const auto& points = p.trend.result.points;
            // The times are null when there are no points, because front and back must not be
            // called on an empty container. A single point gives its time twice.
            return {{"ok", p.trend.result.ok},
                    {"points", points.size()},
                    {"range", {p.trend.lastBegin, p.trend.lastEnd}},
                    {"times", points.empty() ? json() : json{points.front().time, points.back().time}}};
        }
        case PanelKind::Histogram:
            return {{"ok", p.histogram.result.ok},
                    {"bins", p.histogram.result.bins.size()},
                    {"samples", p.histogram.result.finiteValues},
                    {"range", {p.histogram.lastBegin, p.histogram.lastEnd}}};
        case PanelKind::XY:
            return {{"ok", p.xy.result.ok},
                    {"cells", p.xy.result.density.size()},
                    {"range", {p.xy.lastBegin, p.xy.lastEnd}}};
        default:
            return json();
    }
}

// The stat and scope of a cell are written as their enum numbers, so reordering either enum
// changes the output without any error. The value is written whatever has_value says, and the flag
// has to be read with it.
json meterJson(const MeterRow& row) {
    json cells = json::array();
    for (const MeterCell& c : row.cells)
        cells.push_back({{"analog", c.analog},
                         {"channel", c.channel},
                         {"stat", uint8_t(c.stat)},
                         {"scope", uint8_t(c.scope)},
                         {"text", c.text},
                         {"has_value", c.hasValue},
                         {"value", c.value},
                         {"in_alarm", c.inAlarm},
                         {"note", c.note},
                         {"rect", numbers(c.rect)}});
    return {{"refresh_hz", row.refreshHz}, {"next_refresh_at", row.nextRefreshAt}, {"cells", cells}};
}

// Invalid entries are kept in place rather than skipped, so row i of the output is row i of the
// table. Duty and frequency carry flags of their own beside the row's valid flag, and their
// numbers are written whether or not those are set. The range list mixes types: a flag first, then
// the two bounds.
json measureJson(const MeasureTable& table) {
    json rows = json::array();
    for (const MeasureEntry& r : table.rows)
        rows.push_back({{"analog", r.analog},
                        {"channel", r.channel},
                        {"valid", r.valid},
                        {"last", r.last},
                        {"min", r.min},
                        {"max", r.max},
                        {"rms", r.rms},
                        {"level", r.level},
                        {"duty_valid", r.dutyValid},
                        {"duty", r.duty},
                        {"freq_valid", r.freqValid},
                        {"frequency", r.frequency},
                        {"reason", r.reason},
                        {"detail", r.detail}});
    return {{"range", {table.rangeOk, table.rangeFrom, table.rangeTo}},
            {"range_note", table.rangeNote},
            {"next_refresh_at", table.nextRefreshAt},
            {"rows", rows}};
}

// Traces and digital rows are taken from the wave member for every kind of panel, so these keys
// exist even where the panel is not a plot.
json panelJson(const Panel& p) {
    json traces = json::array();
    for (const TraceBind& t : p.wave.traces)
        traces.push_back({{"channel", t.channel}, {"name", t.name}, {"hidden", t.hidden}});
    json rows = json::array();
    for (const DigitalBind& d : p.wave.digitalRows) rows.push_back({{"channel", d.channel}, {"name", d.name}});
    // The conditional values wrap both branches in json because the two sides need a common type.
    // The spectro pointer is tested before it is followed, so a panel without one gives null.
    json out = {{"id", p.id},
                {"kind", panelKindTag(p.kind)},
                {"title", p.title},
                {"collapsed", p.collapsed},
                {"weight", p.weight},
                {"body_height", p.bodyHeightPx},
                {"min_body", p.minBodyPx},
                {"max_body", p.maxBodyPx},
                {"top", p.topPx},
                {"bottom", p.bottomPx},
                {"collapse_button", numbers(p.collapseButtonRect)},
                {"remove_button", numbers(p.removeButtonRect)},
                {"up_button", numbers(p.upButtonRect)},
                {"down_button", numbers(p.downButtonRect)},
                {"bind_button", numbers(p.bindButtonRect)},
                {"traces", traces},
                {"digital_rows", rows},
                {"spectro_signal", p.spectro && p.spectro->hasSignal ? json(p.spectro->signalName) : json()},
                {"terminal_lines", p.kind == PanelKind::DataTerminal ? json(p.terminal.lines) : json()},
                {"analysis", analysisJson(p)}};
    // These three keys are added only for their own kind and are otherwise absent, unlike
    // spectro_signal, terminal_lines and analysis, which are always there and may be null. A
    // reader must test for the key here and for null there.
    if (p.kind == PanelKind::Plot) out["plot"] = plotJson(p.wave);
    if (p.kind == PanelKind::MeterRow) out["meter"] = meterJson(p.meter);
    if (p.kind == PanelKind::Measure) out["measure"] = measureJson(p.measure);
    return out;
}

}  // namespace

std::string canvasHostJson(const CanvasHost& host) {
    json canvases = json::array();
    for (const WaveCanvas& c : host.canvases) {
        json panels = json::array();
        for (const Panel& p : c.panels) panels.push_back(panelJson(p));
        // Some members are reduced on purpose to what a number or flag can tell: capture_stats is
        // only a count, and filing says only whether the pointer is set. The screen range puts its
        // validity flag before the two bounds.
        canvases.push_back({{"id", c.id},
                            {"title", c.title},
                            {"frozen", c.frozen},
                            {"focused", c.focused},
                            {"window", numbers(c.windowRect)},
                            {"title_row", numbers(c.titleRect)},
                            {"close_button", numbers(c.closeButtonRect)},
                            {"add_panel_button", numbers(c.addPanelButtonRect)},
                            {"report_button", numbers(c.reportButtonRect)},
                            {"report_popup", numbers(c.reportPopupRects)},
                            {"capture_pending", c.capturePending},
                            {"capture_ready", c.captureReady},
                            {"report_popup_open", c.reportPopupOpen},
                            {"capture_error", c.captureError},
                            {"capture_size", {c.captureWidth, c.captureHeight}},
                            {"capture_rect", c.captureRect},
                            {"capture_stats", c.captureStats.size()},
                            {"filing", c.filing != nullptr},
                            {"screen_range", {c.screenRangeValid, c.screenFirst, c.screenEnd}},
                            {"stack", {c.stackHeightPx, c.stackContentPx}},
                            {"view_pos", c.viewPos},
                            {"needed_span", c.neededSpan},
                            {"squeezed", c.squeezed},
                            {"panels", panels}});
    }
    // The selected and maximised ids are written as stored, even if no canvas has that id;
    // deckShown is what resolves them to the canvases drawn. The library sorts object keys by
    // name, so the order of the entries here does not set their order in the json value, whereas
    // the canvases and panels are arrays and keep the host's order.
    const json out = {{"deck",
                       {{"layout", host.deck.layout},
                        {"selected", host.deck.selected},
                        {"maximised", host.deck.maximised},
                        {"column_splitters", rects(host.deck.columnSplitters)},
                        {"row_splitters", rects(host.deck.rowSplitters)}}},
                      {"add_canvas_button", numbers(host.addCanvasButtonRect)},
                      {"deck_combo", numbers(host.deckComboRect)},
                      {"notice", host.noticeShown},
                      {"panel_serial", host.panelSerial},
                      {"canvases", canvases}};
    return report::dumpReportJson(out, 2);
}

}  // namespace gui
