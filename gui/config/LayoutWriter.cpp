/*
 * Turns a page layout into JSON and then into text. toJsonText has toSectionJson build the tree,
 * which goes down from the page through its canvases to their panels by nested arrayOf calls. For
 * each panel, panelJson writes the common fields and passes the same object on to the writer that
 * kWriters holds for its kind. The writers take values as they stand, with no range checks, and of
 * a panel's many fields just those of its kind reach the file.
 */
#include <nlohmann/json.hpp>

#include "app/services/LangCatalog.h"
#include "dsp/core/JsonText.h"
#include "gui/canvas/PanelKind.h"
#include "gui/config/LayoutFile.h"
#include "gui/config/LayoutTags.h"

namespace gui::LayoutFile {

namespace {

using Json = nlohmann::json;

// Each list is an array, empty when the list is.
template <class Item, class Write>
Json arrayOf(const std::vector<Item>& items, Write write) {
    // A default-built Json is null and would stay null for an empty list; starting from an array
    // writes [] instead.
    Json array = Json::array();
    for (const Item& item : items) array.push_back(write(item));
    return array;
}

// The key names are parameters because an XY panel puts two sources into one object, under "x_has"
// and "y_has" for instance, while trend and histogram store a single one under the "signal" names.
void writeSource(Json& out, const AnalysisSourceLayout& source, const char* has, const char* analog,
                 const char* channel, const char* name) {
    out[has] = source.has;
    out[analog] = source.analog;
    out[channel] = source.channel;
    out[name] = source.name;
}

void writePlot(Json& out, const PanelLayout& p) {
    out["window_seconds"] = p.windowSeconds;
    out["refresh_hz"] = p.refreshHz;
    out["px_per_bucket"] = p.pxPerBucket;
    out["follow_latest"] = p.followLatest;
    out["y_locked"] = p.yLocked;
    out["y_min"] = p.yMin;
    out["y_max"] = p.yMax;
    out["lane_share"] = p.laneShare;
    out["traces"] = arrayOf(p.traces, [](const TraceLayout& t) {
        return Json{{"channel", t.channel}, {"name", t.name}, {"gain", t.gain}, {"offset", t.offset}};
    });
    out["digitals"] = arrayOf(p.digitals, [](const DigitalLayout& d) {
        return Json{{"channel", d.channel}, {"name", d.name}};
    });
}

void writeMeterRow(Json& out, const PanelLayout& p) {
    // Several kinds use the key "refresh_hz", each filled from its own field. They can't collide,
    // since one panel object passes through one writer.
    out["refresh_hz"] = p.meterRefreshHz;
    out["cells"] = arrayOf(p.cells, [](const MeterCellLayout& c) {
        // `stat` and `scope` go out as their numeric codes here, unlike the scope of a trend,
        // which is written as a tag.
        return Json{{"analog", c.analog},    {"channel", c.channel}, {"name", c.name},     {"stat", c.stat},
                    {"scope", c.scope},      {"tail_ms", c.tailMs},  {"digits", c.digits}, {"alarm_on", c.alarmOn},
                    {"alarm_lo", c.alarmLo}, {"alarm_hi", c.alarmHi}};
    });
}

void writeSpectro(Json& out, const PanelLayout& p) {
    out["has_signal"] = p.hasSignal;
    out["signal_analog"] = p.signalAnalog;
    out["signal_channel"] = p.signalChannel;
    out["signal_name"] = p.signalName;
    out["freq_resolution_hz"] = p.freqResolutionHz;
    out["max_freq_hz"] = p.maxFreqHz;
    out["window"] = p.window;
    out["db_floor"] = p.dbFloor;
    out["db_range"] = p.dbRange;
    out["full_scale"] = p.fullScale;
    out["window_seconds"] = p.windowSeconds;
    out["style"] = p.style;
    out["y_unit"] = p.yUnit;
}

void writeMeasure(Json& out, const PanelLayout& p) {
    const MeasureColumns& c = p.columns;
    // Also a numeric code: a 2 stays 2 here, where analysisScopeTag would write "cursor_ab" for a
    // trend.
    out["scope"] = p.measureScope;
    out["tail_ms"] = p.measureTailMs;
    out["refresh_hz"] = p.measureRefreshHz;
    out["digits"] = p.digits;
    out["cols"] = Json{{"cur", c.cur}, {"min", c.min},   {"max", c.max},   {"peak", c.peak}, {"mean", c.mean},
                       {"rms", c.rms}, {"duty", c.duty}, {"freq", c.freq}, {"edge", c.edge}};
    out["rows"] = arrayOf(p.rows, [](const MeasureRowLayout& r) {
        return Json{{"analog", r.analog}, {"channel", r.channel}, {"name", r.name}};
    });
}

void writeTrend(Json& out, const PanelLayout& p) {
    writeSource(out, p.trendSource, "has_signal", "signal_analog", "signal_channel", "signal_name");
    // Every code outside the four statistics is written as "mean".
    out["stat"] = dsp::analysis::trendStatTag(static_cast<dsp::analysis::TrendStat>(p.trendStat));
    out["window_ms"] = p.windowMs;
    out["refresh_hz"] = p.trendRefreshHz;
    out["scope"] = analysisScopeTag(p.trendScope);
    out["tail_ms"] = p.trendTailMs;
}

void writeHistogram(Json& out, const PanelLayout& p) {
    writeSource(out, p.histogramSource, "has_signal", "signal_analog", "signal_channel", "signal_name");
    out["refresh_hz"] = p.histogramRefreshHz;
    out["scope"] = analysisScopeTag(p.histogramScope);
    out["tail_ms"] = p.histogramTailMs;
}

void writeXY(Json& out, const PanelLayout& p) {
    // The two sources must be given different key names, or the second call would overwrite what
    // the first one wrote.
    writeSource(out, p.xSource, "x_has", "x_analog", "x_channel", "x_name");
    writeSource(out, p.ySource, "y_has", "y_analog", "y_channel", "y_name");
    out["refresh_hz"] = p.xyRefreshHz;
    out["scope"] = analysisScopeTag(p.xyScope);
    out["tail_ms"] = p.xyTailMs;
}

void writeDataTerminal(Json& out, const PanelLayout& p) {
    out["rx_hex"] = p.rxHex;
    out["rx_timestamp"] = p.rxTimestamp;
    out["autoscroll"] = p.autoscroll;
    out["max_kb"] = p.maxKb;
    out["sidebar_share"] = p.sidebarShare;
    out["send_share"] = p.sendShare;
    out["tx_hex"] = p.txHex;
    out["line_ending"] = p.lineEnding;
    out["periodic"] = p.periodic;
    out["period_ms"] = p.periodMs;
    out["send_text"] = p.sendText;
}

// The keys of each kind, in kind order.
constexpr void (*kWriters[kPanelKindCount])(Json&, const PanelLayout&) = {
    writePlot, writeMeterRow, writeSpectro, writeMeasure, writeDataTerminal, writeTrend, writeHistogram, writeXY};

Json panelJson(const PanelLayout& p) {
    Json out = {{"id", p.id}, {"kind", p.kind}, {"title", p.title}, {"weight", p.weight}, {"collapsed", p.collapsed}};
    // A tag outside the kinds gets the plot's keys; the tag itself is written as it stands.
    PanelKind kind = PanelKind::Plot;
    panelKindFromTag(p.kind, kind);
    // The kind's numeric value is the index, so a kind that is added to or moved within the enum
    // needs its writer at the same position in the table.
    kWriters[static_cast<uint32_t>(kind)](out, p);
    return out;
}

}  // namespace

void toSectionJson(const PageLayout& page, Json& section) {
    // Built apart and moved in at the end: whatever `section` held before is replaced as a whole,
    // not merged with the new keys.
    Json out = Json::object();
    out["version"] = page.version;
    out["channels"] = Json{{"analog_num", page.fingerprint.analogCount},
                           {"digital_bits", page.fingerprint.digitalBits},
                           {"fs_eff_hz", page.fingerprint.effectiveRateHz}};
    out["canvases"] = arrayOf(page.canvases, [](const CanvasLayout& c) {
        return Json{{"id", c.id},
                    {"title", c.title},
                    {"share_width", c.shareWidth},
                    {"contour_share", c.contourShare},
                    {"panels", arrayOf(c.panels, panelJson)}};
    });
    section = std::move(out);
}

bool toJsonText(const PageLayout& page, std::string& text, std::string& error) {
    // `text` changes on success alone: the dump goes to a local string, so a caller that reuses an
    // old text still has it after a failure.
    Json section;
    toSectionJson(page, section);
    std::string written;
    if (!dsp::dumpJson(section, 2, written, error)) {
        // Replaces whatever message the dump left in `error` with a translated one that tells the
        // user which texts to look at.
        error = tr("画布布局里有不是有效 UTF-8 的文本（画布或面板的标题、通道名、发送框的内容），写不出来");
        return false;
    }
    if (written.empty()) {
        error = tr("布局序列化成空了");
        return false;
    }
    text = std::move(written);
    // A message left from an earlier attempt must not outlive a success.
    error.clear();
    return true;
}

}  // namespace gui::LayoutFile
