/*
 * Builds a PageLayout from a parsed JSON section, descending from the page to its canvases, their
 * panels and the items inside each panel. The steps return false at the first fault and leave one
 * sentence in the `error` string handed down by reference, so a caller can pass it on or put the
 * panel's name in front. A panel's kind tag selects a row of kKindRules, whose function reads the
 * remaining members through a KindReader. Values go into freshly constructed layout structs, whose
 * initial values serve as the defaults of optional members. fromSectionJson collects everything in
 * a local page and hands it over only at the end.
 */
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "app/services/LangCatalog.h"
#include "dsp/core/JsonText.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/processing/SpectraPlan.h"
#include "gui/canvas/PanelKind.h"
#include "gui/config/LayoutFile.h"
#include "gui/config/LayoutLimits.h"
#include "gui/config/LayoutTags.h"

namespace gui::LayoutFile {

namespace {

using Json = nlohmann::json;
using korvessan::trKey;

// Member readers. Each tests the JSON type before it takes the value, so the library never throws; a
// missing key, another type and a container that is not an object give the same sentence.

const Json* member(const Json& object, const char* key) {
    // The result points into `object`, so it holds only while that JSON tree lives unchanged. A
    // member written as null is found and gives a non-null pointer: for the optional readers it
    // counts as present and then fails the type test instead of keeping the default.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Replaces whatever `error` held and returns false, so that a reader can report and leave in one
// return statement.
bool missing(const char* key, std::string& error) {
    error = std::string(tr("布局文件缺字段或类型不对：")) + key;
    return false;
}

// `out` is written only once the type has been accepted; get_ref reads the stored string without a
// temporary copy.
bool needStr(const Json& object, const char* key, std::string& out, std::string& error) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return missing(key, error);
    out = value->get_ref<const std::string&>();
    return true;
}

bool needBool(const Json& object, const char* key, bool& out, std::string& error) {
    const Json* value = member(object, key);
    if (!value || !value->is_boolean()) return missing(key, error);
    out = value->get<bool>();
    return true;
}

// A JSON number of any of the library's three kinds (never a boolean) whose value is finite.
bool needNum(const Json& object, const char* key, double& out, std::string& error) {
    const Json* value = member(object, key);
    if (!value || !value->is_number()) return missing(key, error);
    const double v = value->get<double>();
    // JSON text has no literal for NaN or infinity, but a Json value built in memory can hold
    // either as a floating number.
    if (!std::isfinite(v)) {
        error = std::string(key) + tr(" 不是有限数值");
        return false;
    }
    out = v;
    return true;
}

// The range is tested on the double, before the fraction is dropped, so -1 or 2^32 never wraps.
bool needU32(const Json& object, const char* key, uint32_t& out, std::string& error) {
    double v = 0.0;
    if (!needNum(object, key, v, error)) return false;
    // Both bounds are exact as doubles, and the negated form would also refuse a NaN. -0.5 is
    // refused here although dropping its fraction would give 0.
    if (!(v >= 0.0 && v <= 4294967295.0)) {
        error = std::string(key) + tr(" 超出非负整数范围");
        return false;
    }
    // A fraction is dropped, not refused: 2.9 is stored as 2. needEnum is the strict one.
    out = static_cast<uint32_t>(v);
    return true;
}

bool needU16(const Json& object, const char* key, uint16_t& out, std::string& error) {
    double v = 0.0;
    if (!needNum(object, key, v, error)) return false;
    if (!(v >= 0.0 && v <= 65535.0)) {
        error = std::string(key) + tr(" 超出 0~65535");
        return false;
    }
    out = static_cast<uint16_t>(v);
    return true;
}

// A whole number 0 to `hi`; 2.0 passes as 2.
bool needEnum(const Json& object, const char* key, int32_t hi, int32_t& out, std::string& error) {
    double v = 0.0;
    if (!needNum(object, key, v, error)) return false;
    // With `hi` 6, 6.0 passes, 2.5 fails the floor test and 7 fails the bound. The value is
    // therefore a code from 0 to `hi` before it is cast.
    if (!(v >= 0.0 && v <= hi && std::floor(v) == v)) {
        error = std::string(key) + tr(" 不在 ") + "0~" + std::to_string(hi) + tr(" 之内");
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// A missing key keeps `out`.
bool optBool(const Json& object, const char* key, bool& out, std::string& error) {
    // A missing key is a success and ends the expression before needBool can set an error.
    return !member(object, key) || needBool(object, key, out, error);
}

// The shared-width flag, also from the legacy "share_x"; when both are there they must agree.
bool readShareFlag(const Json& canvas, bool& out, std::string& error) {
    const bool hasWidth = member(canvas, "share_width") != nullptr;
    const bool hasLegacy = member(canvas, "share_x") != nullptr;
    // Only the old key is there, so it alone decides, and a wrong type is reported under the name
    // "share_x".
    if (!hasWidth && hasLegacy) return needBool(canvas, "share_x", out, error);
    // Reached with "share_width" present or with neither key. In the second case this call fails
    // and names the current key, so the flag as a whole is required.
    if (!needBool(canvas, "share_width", out, error)) return false;
    if (!hasLegacy) return true;
    bool legacy = false;
    if (!needBool(canvas, "share_x", legacy, error)) return false;
    // `out` already holds the value of "share_width" at this point. That does no harm on failure,
    // because the whole canvas is then dropped.
    if (legacy != out) {
        error = tr("share_width 与旧键 share_x 写的是相反的值，无法确定采用哪一个");
        return false;
    }
    return true;
}

// The kind members of one panel. Messages start with the kind's prefix and the panel's title; for the
// wrapped kinds a member reader's own sentence follows "」的字段不对：".
class KindReader {
public:
    KindReader(const Json& panel, const char* prefix, const std::string& title, bool wrapped, std::string& error)
        : panel_(panel), prefix_(prefix), title_(title), wrapped_(wrapped), error_(error) {}

    const Json& panel() const { return panel_; }
    const std::string& title() const { return title_; }
    std::string& error() { return error_; }

    // The panel's sentence ending in `suffix`.
    bool fail(std::string_view suffix) {
        // Discards the sentence a member reader may have left and puts the panel's own in its
        // place. Use field() or named() where the inner sentence should survive.
        error_ = named(suffix);
        return false;
    }
    std::string named(std::string_view suffix) const { return std::string(prefix_).append(title_).append(suffix); }

    // The outcome of a member reader, wrapped where the kind asks for it.
    bool field(bool ok) {
        // The old sentence is appended to the new start. A spectrum panel titled A without
        // "db_range" gives, untranslated, "频谱面板「A」的字段不对：布局文件缺字段或类型不对：db_range". Kinds that are not
        // wrapped keep the bare sentence, which names the key but not the panel.
        if (!ok && wrapped_) error_ = named(tr("」的字段不对：")) + error_;
        return ok;
    }

    // The member reader runs as the argument of field(), so its sentence is already in error_ when
    // field() wraps it. The readers below rely on the same order.
    bool str(const char* key, std::string& out) { return field(needStr(panel_, key, out, error_)); }
    bool boolean(const char* key, bool& out) { return field(needBool(panel_, key, out, error_)); }
    bool num(const char* key, double& out) { return field(needNum(panel_, key, out, error_)); }
    bool u16(const char* key, uint16_t& out) { return field(needU16(panel_, key, out, error_)); }
    bool u32(const char* key, uint32_t& out) { return field(needU32(panel_, key, out, error_)); }
    bool enumeration(const char* key, int32_t hi, int32_t& out) {
        return field(needEnum(panel_, key, hi, out, error_));
    }
    bool has(const char* key) const { return member(panel_, key) != nullptr; }
    // Optional members: a missing key keeps what `out` holds.
    bool optStr(const char* key, std::string& out) { return !has(key) || str(key, out); }
    bool optBoolean(const char* key, bool& out) { return !has(key) || boolean(key, out); }
    bool optNum(const char* key, double& out) { return !has(key) || num(key, out); }
    bool optU16(const char* key, uint16_t& out) { return !has(key) || u16(key, out); }

private:
    // The panel, the title and the error are held by reference and the prefix by pointer, so all
    // four must outlive the reader. The title is the `title` of the PanelLayout being filled; a
    // kind function that changed it would change its own messages.
    const Json& panel_;
    const char* prefix_;
    const std::string& title_;
    bool wrapped_;
    std::string& error_;
};

bool readTrace(const Json& item, KindReader& k, TraceLayout& trace) {
    std::string& error = k.error();
    // An item that is not an object needs no test of its own: member() finds nothing in it,
    // needU16 fails, and fail() then replaces the inner sentence by one that names the panel.
    if (!needU16(item, "channel", trace.channel, error) || !needStr(item, "name", trace.name, error))
        return k.fail(tr("」的 traces 里有一项不对（缺 channel 或 name）"));
    // Both keys are optional, and an absent one leaves the trace's default. Only the first pair
    // spells out its type; the list takes its element type from it and converts the other.
    for (const auto& [key, out] : {std::pair<const char*, double*>{"gain", &trace.gain}, {"offset", &trace.offset}}) {
        const Json* value = member(item, key);
        if (!value) continue;
        if (!value->is_number() || !std::isfinite(value->get<double>())) {
            error = korvessan::trFmt("面板「%s」的 traces 里有一项的 %s 不是有限数（显示换算 y = a·x + b）",
                                     k.title().c_str(), key);
            return false;
        }
        *out = value->get<double>();
    }
    // Gain and offset are tested for being finite numbers and nothing more, so zero and negative
    // values are taken as written.
    return true;
}

bool readPlot(KindReader& k, PanelLayout& p) {
    if (!k.num("window_seconds", p.windowSeconds) || !k.num("refresh_hz", p.refreshHz) ||
        !k.u32("px_per_bucket", p.pxPerBucket) || !k.boolean("follow_latest", p.followLatest) ||
        !k.boolean("y_locked", p.yLocked) || !k.num("y_min", p.yMin) || !k.num("y_max", p.yMax))
        return false;
    if (!layoutPositive(p.windowSeconds) || !layoutPositive(p.refreshHz))
        return k.fail(tr("」的 window_seconds / refresh_hz 必须大于 0"));
    // The range test below also runs when the key is missing, so the default of laneShare must
    // itself lie within 0 to 1. Otherwise a plot without this key would be refused.
    if (!k.optNum("lane_share", p.laneShare)) return false;
    if (!layoutInRange(p.laneShare, kLayoutMinShare, kLayoutMaxShare))
        return k.fail(tr("」的 lane_share 必须在 0~1 之间（0 = 逻辑行按行数自动给高）"));
    // Both arrays must be there but may be empty. They are looked up before any item is read, so a
    // missing "digitals" is reported ahead of a faulty trace.
    const Json* traces = member(k.panel(), "traces");
    if (!traces || !traces->is_array()) return k.fail(std::string(tr("」缺 ")) + "traces" + tr(" 数组"));
    const Json* digitals = member(k.panel(), "digitals");
    if (!digitals || !digitals->is_array()) return k.fail(std::string(tr("」缺 ")) + "digitals" + tr(" 数组"));
    for (const Json& item : *traces) {
        TraceLayout trace;
        if (!readTrace(item, k, trace)) return false;
        p.traces.push_back(std::move(trace));
    }
    for (const Json& item : *digitals) {
        DigitalLayout digital;
        std::string& error = k.error();
        if (!needU16(item, "channel", digital.channel, error) || !needStr(item, "name", digital.name, error))
            return k.fail(tr("」的 digitals 里有一项不对（缺 channel 或 name）"));
        p.digitals.push_back(std::move(digital));
    }
    return true;
}

bool readCell(const Json& item, KindReader& k, MeterCellLayout& c) {
    std::string& e = k.error();
    // The chain stops at the first failing member, so `e` holds exactly that member's sentence
    // when the panel's name is put in front. The alarm limits must be present and finite even when
    // "alarm_on" is false.
    const bool ok = needBool(item, "analog", c.analog, e) && needU16(item, "channel", c.channel, e) &&
                    needStr(item, "name", c.name, e) && needEnum(item, "stat", kLayoutMaxMeterStat, c.stat, e) &&
                    needEnum(item, "scope", kLayoutMaxMeterScope, c.scope, e) &&
                    needNum(item, "tail_ms", c.tailMs, e) && needEnum(item, "digits", kLayoutMaxDigits, c.digits, e) &&
                    needBool(item, "alarm_on", c.alarmOn, e) && needNum(item, "alarm_lo", c.alarmLo, e) &&
                    needNum(item, "alarm_hi", c.alarmHi, e);
    if (!ok) {
        e = k.named(tr("」有一格的字段不对：")) + e;
        return false;
    }
    if (!layoutPositive(c.tailMs)) return k.fail(tr("」有一格的 tail_ms 必须大于 0"));
    return true;
}

bool readMeterRow(KindReader& k, PanelLayout& p) {
    if (!k.num("refresh_hz", p.meterRefreshHz)) return false;
    if (!layoutPositive(p.meterRefreshHz)) return k.fail(tr("」的 refresh_hz 必须大于 0"));
    const Json* cells = member(k.panel(), "cells");
    if (!cells || !cells->is_array()) return k.fail(tr("」缺 cells 数组"));
    for (const Json& item : *cells) {
        // Tested before readCell, which would otherwise report such an item as one whose "analog"
        // is missing.
        if (!item.is_object()) return k.fail(tr("」的 cells 里有一项不是对象"));
        MeterCellLayout cell;
        if (!readCell(item, k, cell)) return false;
        p.cells.push_back(std::move(cell));
    }
    return true;
}

bool readSpectro(KindReader& k, PanelLayout& p) {
    // The four signal members are required even when "has_signal" is false, and "signal_analog"
    // must then still be true. The analysis kinds, by contrast, treat theirs as optional.
    if (!k.boolean("signal_analog", p.signalAnalog) || !k.boolean("has_signal", p.hasSignal) ||
        !k.u16("signal_channel", p.signalChannel) || !k.str("signal_name", p.signalName) ||
        !k.num("freq_resolution_hz", p.freqResolutionHz) || !k.num("max_freq_hz", p.maxFreqHz) ||
        !k.str("window", p.window) || !k.num("db_floor", p.dbFloor) || !k.num("db_range", p.dbRange))
        return false;
    if (!p.signalAnalog)
        return k.fail(
            tr("」绑定到数字位：频谱仅接受模拟类通道（数字位在环中以打包字存储，没有可供 FFT 使用的样本流）。"));
    if (!layoutPositive(p.freqResolutionHz) || !layoutPositive(p.maxFreqHz) || !layoutPositive(p.dbRange))
        return k.fail(tr("」的 freq_resolution_hz、max_freq_hz、db_range 必须均大于 0"));
    // Compared back with the tag, so that a text with a NUL inside never passes for its first part.
    dsp::SpectraWindow window = dsp::SpectraWindow::Hann;
    if (!dsp::spectraWindowFromTag(p.window.c_str(), window) || p.window != dsp::spectraWindowTag(window)) {
        k.error() =
            k.named(tr("」的 window 字段无法识别：")) + p.window + tr("」。当前支持 hann、rect、blackman、flattop。");
        return false;
    }
    if (!k.optNum("window_seconds", p.windowSeconds)) return false;
    if (!layoutPositive(p.windowSeconds))
        return k.fail(tr("」的 window_seconds 必须大于 0（本面板横轴的时间宽度，单位为秒）"));
    if (!k.optNum("full_scale", p.fullScale)) return false;
    if (!(p.fullScale >= 0.0))
        return k.fail(tr("」的 full_scale 必须大于或等于 0（0 表示使用该配置的存储类型半幅；它是本面板 dB 的参考）"));
    // Only the text is lenient: "style": "bars" becomes "waterfall", whereas "style": 5 is refused
    // as a wrong type.
    if (!k.optStr("style", p.style) || !k.optStr("y_unit", p.yUnit)) return false;
    // Texts of a newer program are no fault: they fall back to the first style and unit.
    p.style = p.style == "line" ? "line" : "waterfall";
    p.yUnit = p.yUnit == "linear" ? "linear" : "dbfs";
    return true;
}

bool readMeasure(KindReader& k, PanelLayout& p) {
    if (!k.enumeration("scope", kLayoutMaxMeterScope, p.measureScope) || !k.num("tail_ms", p.measureTailMs) ||
        !k.num("refresh_hz", p.measureRefreshHz) || !k.enumeration("digits", kLayoutMaxDigits, p.digits))
        return false;
    if (!layoutPositive(p.measureTailMs)) return k.fail(tr("」的 tail_ms 必须大于 0"));
    // "cols" may be missing, and so may each flag in it: {"rms": false} changes that one flag and
    // leaves the other eight at their defaults.
    if (const Json* cols = member(k.panel(), "cols")) {
        if (!cols->is_object()) return k.fail(tr("」的 cols 不是对象"));
        MeasureColumns& c = p.columns;
        for (const auto& [key, flag] : {std::pair<const char*, bool*>{"cur", &c.cur},
                                        {"min", &c.min},
                                        {"max", &c.max},
                                        {"peak", &c.peak},
                                        {"mean", &c.mean},
                                        {"rms", &c.rms},
                                        {"duty", &c.duty},
                                        {"freq", &c.freq},
                                        {"edge", &c.edge}}) {
            // optBool reads from `cols` and not from the panel, so its result goes through field()
            // by hand to get the panel's name in front.
            if (!k.field(optBool(*cols, key, *flag, k.error()))) return false;
        }
    }
    if (!layoutPositive(p.measureRefreshHz)) return k.fail(tr("」的 refresh_hz 必须大于 0"));
    const Json* rows = member(k.panel(), "rows");
    if (!rows || !rows->is_array()) return k.fail(tr("」缺 rows 数组"));
    for (const Json& item : *rows) {
        if (!item.is_object()) return k.fail(tr("」的 rows 里有一项不是对象"));
        MeasureRowLayout row;
        std::string& e = k.error();
        if (!needBool(item, "analog", row.analog, e) || !needU16(item, "channel", row.channel, e) ||
            !needStr(item, "name", row.name, e)) {
            e = k.named(tr("」有一行的字段不对：")) + e;
            return false;
        }
        p.rows.push_back(std::move(row));
    }
    // Counted after the loop, so the message can give the full number of rows. A faulty row is
    // therefore reported before an excess of rows.
    if (p.rows.size() > kLayoutMaxMeasureRows) {
        k.error() = k.named(tr("」有 ")) + std::to_string(p.rows.size()) + tr(" 行，超过上限 ") +
                    std::to_string(kLayoutMaxMeasureRows);
        return false;
    }
    return true;
}

// The keys are parameters because an XY panel holds two sources side by side in one object, told
// apart by their "x_" and "y_" prefixes. All four members are optional, whatever the value of
// `has`.
bool readSource(KindReader& k, AnalysisSourceLayout& source, const char* has, const char* analog, const char* channel,
                const char* name) {
    return k.optBoolean(has, source.has) && k.optBoolean(analog, source.analog) && k.optU16(channel, source.channel) &&
           k.optStr(name, source.name);
}

// "scope" of the analysis kinds, a tag; anything else present, a string or not, is refused.
bool readScope(KindReader& k, int32_t& code, const char* unknown) {
    // A measure table also has a "scope", but there it is a whole number read by needEnum; the two
    // forms are not interchangeable. `code` changes only after the tag has been recognised.
    const Json* value = member(k.panel(), "scope");
    if (!value) return true;
    AnalysisScope scope = AnalysisScope::Screen;
    if (!value->is_string() || !analysisScopeFromTag(value->get_ref<const std::string&>(), scope))
        return k.fail(unknown);
    code = static_cast<int32_t>(scope);
    return true;
}

bool readTrend(KindReader& k, PanelLayout& p) {
    if (!readSource(k, p.trendSource, "has_signal", "signal_analog", "signal_channel", "signal_name") ||
        !k.optNum("window_ms", p.windowMs) || !k.optNum("refresh_hz", p.trendRefreshHz))
        return false;
    if (!layoutPositive(p.windowMs) || !layoutPositive(p.trendRefreshHz))
        return k.fail(tr("」的窗口与刷新率必须大于 0"));
    // Read as a tag starting from the default's, so a missing "stat" keeps the default.
    std::string tag = dsp::analysis::trendStatTag(static_cast<dsp::analysis::TrendStat>(p.trendStat));
    if (!k.optStr("stat", tag)) return false;
    dsp::analysis::TrendStat stat = dsp::analysis::TrendStat::Mean;
    // This also decodes the default's own tag when "stat" is missing, so trendStatTag and
    // trendStatFromTag must agree on the default.
    if (!dsp::analysis::trendStatFromTag(tag, stat)) return k.fail(tr("」的统计量无法识别"));
    p.trendStat = static_cast<int32_t>(stat);
    // "tail_ms" must be positive whatever the scope is.
    if (!readScope(k, p.trendScope, tr("」的作用域无法识别")) || !k.optNum("tail_ms", p.trendTailMs)) return false;
    if (!layoutPositive(p.trendTailMs)) return k.fail(tr("」的窗口必须大于 0"));
    return true;
}

// The rate, scope and tail of a histogram or an XY panel.
bool readRateScopeTail(KindReader& k, double& refreshHz, int32_t& scope, double& tailMs) {
    // The targets are references because each kind keeps these values in fields of its own.
    // Missing members leave the defaults, which then pass through the same tests.
    if (!k.optNum("refresh_hz", refreshHz)) return false;
    if (!layoutPositive(refreshHz)) return k.fail(tr("」的刷新率必须大于 0"));
    if (!readScope(k, scope, tr("」的作用域无法识别")) || !k.optNum("tail_ms", tailMs)) return false;
    if (!layoutPositive(tailMs)) return k.fail(tr("」的窗口必须大于 0"));
    return true;
}

bool readHistogram(KindReader& k, PanelLayout& p) {
    return readSource(k, p.histogramSource, "has_signal", "signal_analog", "signal_channel", "signal_name") &&
           readRateScopeTail(k, p.histogramRefreshHz, p.histogramScope, p.histogramTailMs);
}

bool readXY(KindReader& k, PanelLayout& p) {
    return readSource(k, p.xSource, "x_has", "x_analog", "x_channel", "x_name") &&
           readSource(k, p.ySource, "y_has", "y_analog", "y_channel", "y_name") &&
           readRateScopeTail(k, p.xyRefreshHz, p.xyScope, p.xyTailMs);
}

bool readDataTerminal(KindReader& k, PanelLayout& p) {
    if (!k.boolean("rx_hex", p.rxHex) || !k.boolean("rx_timestamp", p.rxTimestamp) ||
        !k.boolean("autoscroll", p.autoscroll) || !k.u32("max_kb", p.maxKb) ||
        !k.num("sidebar_share", p.sidebarShare) || !k.num("send_share", p.sendShare) || !k.boolean("tx_hex", p.txHex) ||
        !k.enumeration("line_ending", kLayoutMaxLineEnding, p.lineEnding) || !k.boolean("periodic", p.periodic) ||
        !k.u32("period_ms", p.periodMs) || !k.str("send_text", p.sendText))
        return false;
    // needU32 has already dropped the fraction: 7.9 became 7 and is refused, 65536.9 became 65536
    // and passes. The sentences here and below spell the limits out as text, so a changed constant
    // in LayoutLimits.h needs its sentence changed too.
    if (p.maxKb < kTerminalMinKb || p.maxKb > kTerminalMaxKb) return k.fail(tr("」的 max_kb 必须在 8~65536 之间"));
    if (!layoutInRange(p.sidebarShare, kTerminalMinSidebarShare, kTerminalMaxSidebarShare) ||
        !layoutInRange(p.sendShare, kTerminalMinSendShare, kTerminalMaxSendShare))
        return k.fail(tr("」的 sidebar_share 必须在 0.15~0.6、send_share 必须在 0.15~0.7 之间"));
    if (p.periodMs < kTerminalMinPeriodMs || p.periodMs > kTerminalMaxPeriodMs)
        return k.fail(tr("」的 period_ms 必须在 20~3600000 之间"));
    // For characters of three bytes each, 1365 of them make 4095 bytes and pass, while 1366 make
    // 4098 and are refused.
    if (p.sendText.size() > kTerminalMaxSendTextBytes) return k.fail(tr("」的 send_text 超过 4096 字节"));
    return true;
}

// How each kind's members are read, in kind order: the prefix of its messages, whether the member
// readers' sentences are wrapped, and the reader.
struct KindRules {
    const char* prefix;
    bool wrapped;
    bool (*read)(KindReader&, PanelLayout&);
};
// Indexed by the numeric value of PanelKind, so the rows must keep the order of that enum. If
// kPanelKindCount grows without a new row, the last entry is zero-filled and its `read` is null.
// The prefixes stand here untranslated and go through tr() in readPanel.
constexpr KindRules kKindRules[kPanelKindCount] = {
    {trKey("面板「"), false, readPlot},
    {trKey("仪表行「"), false, readMeterRow},
    {trKey("频谱面板「"), true, readSpectro},
    {trKey("测量表「"), true, readMeasure},
    {trKey("数据终端「"), true, readDataTerminal},
    {trKey("时间趋势「"), true, readTrend},
    {trKey("直方图「"), true, readHistogram},
    {trKey("XY 图「"), true, readXY},
};

bool readPanel(const Json& item, PanelLayout& p, std::string& error) {
    // The members common to all kinds come first, because the kind selects the rules and the title
    // goes into later messages. A fault found here is reported by key alone.
    if (!needStr(item, "id", p.id, error) || !needStr(item, "kind", p.kind, error) ||
        !needStr(item, "title", p.title, error) || !needNum(item, "weight", p.weight, error) ||
        !needBool(item, "collapsed", p.collapsed, error))
        return false;
    PanelKind kind = PanelKind::Plot;
    if (!panelKindFromTag(p.kind, kind)) {
        error = std::string(tr("无法识别的控件类型「")) + p.kind + tr("」，这份程序现有的是 ") + knownKindTags() +
                tr("（手改过键值、或者文件来自更新的版本都会这样）");
        return false;
    }
    if (!layoutPositive(p.weight)) {
        error = std::string(tr("面板「")) + p.title + tr("」的 weight 必须大于 0");
        return false;
    }
    // The index is in range because panelKindFromTag has accepted the tag; an unknown one has
    // already returned above.
    const KindRules& rules = kKindRules[static_cast<uint32_t>(kind)];
    KindReader k(item, tr(rules.prefix), p.title, rules.wrapped, error);
    return rules.read(k, p);
}

bool readCanvas(const Json& item, CanvasLayout& c, std::string& error) {
    if (!item.is_object()) {
        error = tr("canvases 里有一项不是对象");
        return false;
    }
    if (!needStr(item, "id", c.id, error) || !needStr(item, "title", c.title, error) ||
        !readShareFlag(item, c.shareWidth, error))
        return false;
    if (member(item, "contour_share")) {
        if (!needNum(item, "contour_share", c.contourShare, error)) return false;
        if (!layoutInRange(c.contourShare, kLayoutMinShare, kLayoutMaxShare)) {
            error = tr("画布的 contour_share 必须在 0~1 之间（它表示整段轮廓占画布高度的比例，0 = 使用默认值）");
            return false;
        }
    }
    const Json* panels = member(item, "panels");
    if (!panels || !panels->is_array()) {
        error = std::string(tr("画布「")) + c.title + tr("」缺 panels 数组");
        return false;
    }
    for (const Json& entry : *panels) {
        if (!entry.is_object()) {
            error = std::string(tr("画布「")) + c.title + tr("」的 panels 里有一项不是对象");
            return false;
        }
        // A new PanelLayout for each entry, so an omitted member gets the struct's default and not
        // the value of the panel before it.
        PanelLayout panel;
        if (!readPanel(entry, panel, error)) return false;
        c.panels.push_back(std::move(panel));
    }
    return true;
}

}  // namespace

bool fromSectionJson(const Json& section, PageLayout& page, std::string& error) {
    PageLayout read;
    // A section that is not an object fails here as one without a version. The number is only
    // range-checked and stored: no branch depends on it, and a flat layout is recognised further
    // down by its missing "canvases".
    if (!needEnum(section, "version", kLayoutMaxVersion, read.version, error)) return false;
    const Json* channels = member(section, "channels");
    if (!channels || !channels->is_object()) {
        error = tr("布局文件缺少 channels 段：无法判断该布局属于哪一套通道。");
        return false;
    }
    // The fingerprint is read and stored, not compared with the channels in use.
    ChannelFingerprint& f = read.fingerprint;
    if (!needU32(*channels, "analog_num", f.analogCount, error) ||
        !needU32(*channels, "digital_bits", f.digitalBits, error) ||
        !needNum(*channels, "fs_eff_hz", f.effectiveRateHz, error))
        return false;
    if (member(section, "contour_share")) {
        // Kept apart as the page's own share; it is not copied into the canvases here.
        if (!needNum(section, "contour_share", read.pageContourShare, error)) return false;
        if (!layoutInRange(read.pageContourShare, kLayoutMinShare, kLayoutMaxShare)) {
            error = tr("contour_share 必须在 0~1 之间（它表示整段轮廓占该区域高度的比例，0 = 使用默认值）");
            return false;
        }
    }
    const Json* canvases = member(section, "canvases");
    if (!canvases || !canvases->is_array()) {
        error =
            tr("布局文件缺少 canvases 数组：v1 文件只有扁平的 widgets 清单，v2 不接受这种结构（不自动迁移的原因见 "
               "restore 的说明）");
        return false;
    }
    for (const Json& item : *canvases) {
        CanvasLayout canvas;
        if (!readCanvas(item, canvas, error)) return false;
        read.canvases.push_back(std::move(canvas));
    }
    // The only write to the caller's page, made after the last check.
    page = std::move(read);
    error.clear();
    return true;
}

bool fromJsonText(std::string_view text, PageLayout& page, std::string& error) {
    Json section;
    std::string parseError;
    // The parser's own message is dropped in favour of one general sentence. The object test gives
    // text such as [1], which is valid JSON, that same sentence rather than one about a missing
    // version.
    if (!dsp::parseJson(text, section, parseError) || !section.is_object()) {
        error = tr("布局文件不是合法的 JSON 对象");
        return false;
    }
    return fromSectionJson(section, page, error);
}

}  // namespace gui::LayoutFile
