/*
 * Turns a saved page layout into live canvases on a host, binding its channel references again to
 * the channels now in force. restore checks the version, notes how the saved channel set differs,
 * then builds canvas by canvas and panel by panel. One Restorer lives through the whole build, so
 * its closing summary covers all canvases. Its fill methods copy a panel's settings and pass each
 * channel reference through resolve, which decides whether the binding stays. Refusals leave
 * through fail, which empties the host, so no half-built page comes back.
 */
#include "gui/layout/LayoutRestore.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/processing/SpectraPlan.h"
#include "gui/canvas/PanelKind.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/config/LayoutTags.h"
#include "gui/layout/BindingMigration.h"
#include "gui/panels/MeterModel.h"

namespace gui::LayoutFile {

namespace {

// Stored as they stand: titles are data, not interface texts.
const char* defaultTitle(PanelKind kind) {
    // Indexed by the numeric value of the kind, so the order must follow PanelKind. A surplus
    // title does not compile, but a missing one does: its entry becomes a null pointer, which must
    // not reach a std::string.
    static constexpr const char* kTitles[kPanelKindCount] = {"曲线",     "仪表行",   "频谱",   "测量表",
                                                             "数据终端", "时间趋势", "直方图", "XY 图"};
    return kTitles[static_cast<uint32_t>(kind)];
}

// One call's context: what bindings resolve against, the notes and the migration counts.
class Restorer {
public:
    Restorer(const dsp::ChannelStore& store, const dsp::RunContext& context, std::string& notes)
        : store_(store), context_(context), notes_(notes) {}

    // False when the binding was dropped; else `resolved` is where it binds now.
    bool resolve(bool analog, uint16_t index, const std::string& name, uint16_t& resolved) {
        std::string note;
        const BindingOutcome outcome = resolveBinding(store_, context_, analog, index, name, resolved, note);
        // Counted per binding, not per channel: a channel rebound in three panels adds three. An
        // outcome outside these three changes no total.
        if (outcome == BindingOutcome::Rebound) ++rebound_;
        if (outcome == BindingOutcome::KeptByNumber) ++keptByNumber_;
        if (outcome == BindingOutcome::Dropped) ++dropped_;
        noteOnce(notes_, note);
        return outcome != BindingOutcome::Dropped;
    }

    // The sources of trend, histogram and XY panels are analog, whatever the file says.
    void source(const AnalysisSourceLayout& saved, AnalysisSourceLayout& out) {
        // Reset first, so that a source with no saved binding, or with one that was dropped, ends
        // as a default source.
        out = AnalysisSourceLayout();
        uint16_t index = 0;
        if (!saved.has || !resolve(true, saved.channel, saved.name, index)) return;
        out = {true, true, index, chanName(true, index, context_)};
    }

    // Takes its title from the panel, so restore must set panel.title before the call. The number
    // is the panel's serial, which puts wave_7 inside panel_7.
    void fillPlot(const PanelLayout& p, Panel& panel, const std::string& number) {
        WaveWidget& w = panel.wave;
        w.id = "wave_" + number;
        w.title = panel.title;
        w.windowSeconds = p.windowSeconds;
        w.refreshHz = p.refreshHz;
        w.pxPerBucket = p.pxPerBucket;
        w.followLatest = p.followLatest;
        w.laneShare = p.laneShare;
        w.yLocked = p.yLocked ? 1 : 0;
        w.yMin = p.yMin;
        w.yMax = p.yMax;
        // A dropped trace leaves no gap: of three saved traces with the second dropped, the first
        // and third remain, in that order, each with its own gain and offset.
        for (const TraceLayout& t : p.traces) {
            uint16_t index = 0;
            if (!resolve(true, t.channel, t.name, index)) continue;
            TraceBind bind;
            bind.channel = index;
            bind.name = chanLabel(true, index, context_);
            bind.gain = t.gain;
            bind.offset = t.offset;
            w.traces.push_back(std::move(bind));
        }
        for (const DigitalLayout& d : p.digitals) {
            uint16_t bit = 0;
            if (resolve(false, d.channel, d.name, bit)) w.digitalRows.push_back({bit, chanLabel(false, bit, context_)});
        }
        w.forceRedraw = true;
    }

    void fillMeter(const PanelLayout& p, MeterRow& row) {
        row.refreshHz = p.meterRefreshHz;
        for (const MeterCellLayout& c : p.cells) {
            uint16_t index = 0;
            if (!resolve(c.analog, c.channel, c.name, index)) continue;
            MeterCell& cell = row.cells.emplace_back();
            cell.analog = c.analog;
            cell.channel = index;
            // The saved number is bounded before the cast: 300 becomes 255 and -1 becomes 0.
            // meterClampStat then fits the statistic to the kind of cell, and the comparison below
            // tells whether that second step changed it.
            const auto saved = static_cast<MeterStat>(std::clamp<int32_t>(c.stat, 0, 255));
            cell.stat = meterClampStat(saved, c.analog);
            if (cell.stat != saved) {
                // An analog cell can only hold level or duty from a hand-edited file; say so all the same.
                const char* opening = c.analog ? korvessan::trKey("模拟通道格的统计类型由「")
                                               : korvessan::trKey("数字位格的统计类型由「");
                const char* reason = c.analog ? korvessan::trKey("」：「电平」和「占空比」只用于数字位")
                                              : korvessan::trKey("」：数字位只有「电平」和「占空比」两种统计");
                noteOnce(notes_, tr(opening) + std::string(tr(meterStatName(saved))) + tr("」改为「") +
                                     tr(meterStatName(cell.stat)) + tr(reason));
            }
            cell.scope = static_cast<MeterScope>(std::clamp<int32_t>(c.scope, 0, 2));
            cell.tailMs = c.tailMs;
            cell.digits = c.digits;
            cell.alarmOn = c.alarmOn;
            cell.alarmLo = c.alarmLo;
            cell.alarmHi = c.alarmHi;
        }
        // Cut after the loop, so a cell whose binding was dropped takes no place within the limit.
        // The cells cut here were already resolved, so they stay in the counts and notes.
        if (row.cells.size() > kMeterMaxCells) {
            noteOnce(notes_, tr("有一行仪表的格数超过 ") + std::to_string(kMeterMaxCells) + tr(" 格，仅迁移前面的格"));
            row.cells.resize(kMeterMaxCells);
        }
    }

    void fillSpectro(const PanelLayout& p, Panel& panel, const std::string& number) {
        panel.spectro = std::make_unique<SpectroPanel>();
        SpectroPanel& s = *panel.spectro;
        s.plotId = "spec_" + number;
        s.resolutionHz = p.freqResolutionHz;
        s.maxFreqHz = p.maxFreqHz;
        s.maxFreqChosen = true;  // what the layout says stays, whatever the rate
        s.dbFloor = p.dbFloor;
        s.dbRange = p.dbRange;
        s.fullScale = p.fullScale;
        s.windowSeconds = p.windowSeconds;
        // An unknown tag is no error here: any style but "line" becomes the waterfall, any unit
        // but "linear" becomes dBFS, and an unrecognised window becomes Hann.
        s.style = p.style == "line" ? SpectroStyle::Curve : SpectroStyle::Waterfall;
        s.yUnit = p.yUnit == "linear" ? SpectroYUnit::Linear : SpectroYUnit::Dbfs;
        if (!dsp::spectraWindowFromTag(p.window.c_str(), s.window)) s.window = dsp::SpectraWindow::Hann;
        uint16_t index = 0;
        if (p.hasSignal && resolve(true, p.signalChannel, p.signalName, index))
            spectroApplySignal(s, {index, chanLabel(true, index, context_)});
    }

    void fillMeasure(const PanelLayout& p, MeasureTable& table) {
        table.scope = static_cast<MeterScope>(std::clamp<int32_t>(p.measureScope, 0, 2));
        table.tailMs = p.measureTailMs;
        table.refreshHz = p.measureRefreshHz;
        table.digits = p.digits;
        table.cols = p.columns;
        for (const MeasureRowLayout& r : p.rows) {
            uint16_t index = 0;
            std::string refusal;
            // A dropped binding ends the condition before measureAddRow is tried; a row that
            // measureAddRow turns down leaves its refusal in the notes. Either way the loop goes
            // on with the next row.
            if (resolve(r.analog, r.channel, r.name, index) && !measureAddRow(table, r.analog, index, refusal))
                noteOnce(notes_, refusal);
        }
    }

    // Static because a terminal has no channel bindings, so there is nothing to resolve or count.
    static void fillTerminal(const PanelLayout& p, DataTerminalState& t) {
        t.rxHex = p.rxHex;
        t.rxTimestamp = p.rxTimestamp;
        t.autoscroll = p.autoscroll;
        t.maxKb = p.maxKb;
        t.sidebarShare = p.sidebarShare;
        t.sendShare = p.sendShare;
        t.txHex = p.txHex;
        t.lineEnding = static_cast<dsp::TerminalLineEnding>(std::clamp<int32_t>(p.lineEnding, 0, 3));
        t.periodic = p.periodic;
        t.periodMs = p.periodMs;
        t.sendText = p.sendText;
    }

    void fillTrend(const PanelLayout& p, TrendPanelState& t) {
        source(p.trendSource, t.source);
        // Through the tag, so that a code outside the statistics becomes the first one.
        t.stat = dsp::analysis::TrendStat::Mean;
        dsp::analysis::trendStatFromTag(
            dsp::analysis::trendStatTag(static_cast<dsp::analysis::TrendStat>(std::max<int32_t>(p.trendStat, 0))),
            t.stat);
        t.windowMs = p.windowMs;
        rateScopeTail(t, p.trendRefreshHz, p.trendScope, p.trendTailMs);
    }

    void fillHistogram(const PanelLayout& p, HistogramPanelState& h) {
        source(p.histogramSource, h.source);
        rateScopeTail(h, p.histogramRefreshHz, p.histogramScope, p.histogramTailMs);
    }

    void fillXY(const PanelLayout& p, XYPanelState& x) {
        // The two sources are resolved separately and count as two bindings; if one is dropped,
        // the other stays bound.
        source(p.xSource, x.sourceX);
        source(p.ySource, x.sourceY);
        rateScopeTail(x, p.xyRefreshHz, p.xyScope, p.xyTailMs);
    }

    // Has to run after the last canvas: the totals grow until then, and an earlier call would
    // report only part of them.
    void summarise() {
        if (rebound_ > 0)
            noteOnce(notes_, tr("有 ") + std::to_string(rebound_) + tr(" 路按名称匹配（通道编号已变化）"));
        if (keptByNumber_ > 0)
            noteOnce(notes_, tr("有 ") + std::to_string(keptByNumber_) + tr(" 路按编号迁移，但名称已变化，请核对图例"));
        if (dropped_ > 0)
            noteOnce(notes_, tr("有 ") + std::to_string(dropped_) + tr(" 条绑定与当前配置不匹配，未迁移"));
    }

private:
    // What trend, histogram and XY panels share; they compute afresh on their next draw.
    template <typename AnalysisState>
    static void rateScopeTail(AnalysisState& state, double refreshHz, int32_t scope, double tailMs) {
        state.refreshHz = refreshHz;
        // Anchor is the upper bound, so it has to stay the last scope: one added after it would be
        // clamped back to Anchor on load.
        state.scope =
            static_cast<AnalysisScope>(std::clamp<int32_t>(scope, 0, static_cast<int32_t>(AnalysisScope::Anchor)));
        state.tailMs = tailMs;
        state.dirty = true;
    }

    const dsp::ChannelStore& store_;
    const dsp::RunContext& context_;
    std::string& notes_;
    uint64_t rebound_ = 0;
    uint64_t keptByNumber_ = 0;
    uint64_t dropped_ = 0;
};

// The items in which the saved channel set differs from the one in force; empty when it matches.
std::string fingerprintDifference(const ChannelFingerprint& saved, const dsp::ChannelStore& store,
                                  const dsp::RunContext& context) {
    // Each differing item adds its saved and current value, and the keys with a leading comma are
    // used once the text holds something.
    std::string text;
    const uint32_t analog = store.traceCount();
    if (saved.analogCount != analog)
        text += tr("模拟 ") + std::to_string(saved.analogCount) + " → " + std::to_string(analog);
    // Capped before the comparison, so a context with 80 bits matches a saved 64.
    const uint32_t bits = std::min<uint32_t>(context.layout.digitalBits, 64);
    if (saved.digitalBits != bits)
        text += tr(text.empty() ? korvessan::trKey("数字 ") : korvessan::trKey("，数字 ")) +
                std::to_string(saved.digitalBits) + " → " + std::to_string(bits);
    // Also a saved rate that is not a number differs. std::to_string prints as "%f" does, at any size.
    if (!(std::fabs(context.sampleRate - saved.effectiveRateHz) < 1e-6))
        text += tr(text.empty() ? korvessan::trKey("采样率 ") : korvessan::trKey("，采样率 ")) +
                std::to_string(saved.effectiveRateHz) + " → " + std::to_string(context.sampleRate) + " Hz";
    return text;
}

// Also discards the canvases finished before a later one failed. The serials stay advanced, so
// this host does not give out the same ids again, and notes gathered so far are left in place.
bool fail(CanvasHost& host, std::string& error, std::string message) {
    host.canvases.clear();
    error = std::move(message);
    return false;
}

}  // namespace

bool restore(const PageLayout& layout, const dsp::ChannelStore& store, const dsp::RunContext& context, CanvasHost& host,
             std::string& error, std::string& notes) {
    error.clear();
    notes.clear();
    host.canvases.clear();
    if (layout.version == 1)
        return fail(host, error,
                    tr("这是旧版（v1）布局文件：v1 只保存扁平的曲线面板清单，没有画布分组、数字仪表行和面板高度比例，"
                       "因此不执行自动迁移。自动转换会显示为迁移成功，但得到的布局与原有布局不一致。请在停止状态下用"
                       "当前控件重新建立画布与栏，再另存为新文件。"));
    if (layout.version != 2)
        return fail(
            host, error,
            tr("无法识别布局文件的版本 ") + std::to_string(layout.version) + tr("（这份程序写的是 ") + "2" + tr("）"));
    if (layout.canvases.empty()) return fail(host, error, tr("该布局不含任何画布，载入会清空当前页面，因此已取消"));

    // A different channel set is noted but does not stop the load; each binding is judged by
    // itself in resolve.
    const std::string difference = fingerprintDifference(layout.fingerprint, store, context);
    if (!difference.empty())
        noteOnce(notes, tr("该文件保存时使用另一套通道配置（") + difference + tr("），与当前配置匹配的部分已迁移"));

    Restorer restorer(store, context, notes);
    // Declared outside the canvas loop because the page, not each canvas, may have one terminal.
    bool terminalPlaced = false;
    host.canvases.reserve(layout.canvases.size());
    for (const CanvasLayout& record : layout.canvases) {
        // The serial is raised before use: from 4 this canvas becomes canvas_5, and without a
        // title it is named after 5 too, whatever its position in the file.
        const std::string canvasNumber = std::to_string(++host.canvasSerial);
        WaveCanvas canvas;
        canvas.id = "canvas_" + canvasNumber;
        canvas.title = record.title.empty() ? "画布 " + canvasNumber : record.title;
        canvas.group.shared = record.shareWidth;
        // The canvas's own share wins when positive, else the page-wide one is used: 0 here and
        // 0.2 on the page give 0.2.
        canvas.contourShare = record.contourShare > 0.0 ? record.contourShare : layout.pageContourShare;

        // Counts panels placed, not records read, so a skipped terminal does not use up a place.
        uint64_t created = 0;
        for (size_t i = 0; i < record.panels.size(); ++i) {
            const PanelLayout& p = record.panels[i];
            PanelKind kind = PanelKind::Plot;
            // An unknown tag refuses the whole layout, finished canvases included, instead of
            // leaving out one panel.
            if (!panelKindFromTag(p.kind, kind))
                return fail(host, error, tr("无法识别的控件类型「") + p.kind + tr("」，现有的是 ") + knownKindTags());
            if (kind == PanelKind::DataTerminal) {
                if (terminalPlaced) {
                    // Skipped before a panel is added or a serial drawn, so a surplus terminal
                    // leaves neither an empty panel nor a gap in the numbers.
                    noteOnce(notes, tr("布局里有多个数据终端：只保留第一个，其余丢弃（它占着当前唯一的数据通道）"));
                    continue;
                }
                terminalPlaced = true;
            }
            // The reference holds only until the next emplace_back, which may move the panels, so
            // nothing below may add one while it is in use.
            Panel& panel = canvas.panels.emplace_back();
            const std::string number = std::to_string(++host.panelSerial);
            panel.id = "panel_" + number;
            panel.kind = kind;
            panel.title = p.title.empty() ? defaultTitle(kind) : p.title;
            panel.weight = p.weight;
            panel.collapsed = p.collapsed;
            // The panel is in the canvas already, so one whose bindings are all dropped remains
            // there without them.
            switch (kind) {
                case PanelKind::Plot:
                    restorer.fillPlot(p, panel, number);
                    break;
                case PanelKind::MeterRow:
                    restorer.fillMeter(p, panel.meter);
                    break;
                case PanelKind::Spectro:
                    restorer.fillSpectro(p, panel, number);
                    break;
                case PanelKind::Measure:
                    restorer.fillMeasure(p, panel.measure);
                    break;
                case PanelKind::DataTerminal:
                    Restorer::fillTerminal(p, panel.terminal);
                    break;
                case PanelKind::Trend:
                    restorer.fillTrend(p, panel.trend);
                    break;
                case PanelKind::Histogram:
                    restorer.fillHistogram(p, panel.histogram);
                    break;
                case PanelKind::XY:
                    restorer.fillXY(p, panel.xy);
                    break;
            }
            // Stops only when records are left over; exactly the permitted number ends the loop by
            // itself, without a note. Records after the cut are not looked at: their tags cannot
            // refuse the layout, their bindings are not counted, and a terminal among them leaves
            // the place free for a later canvas.
            if (++created == kMaxPanelsPerCanvas && i + 1 < record.panels.size()) {
                noteOnce(notes, tr("画布「") + canvas.title + tr("」里的栏数超过 ") +
                                    std::to_string(kMaxPanelsPerCanvas) +
                                    tr(" 栏，仅迁移前面的栏（如需保留全部，请另开一个画布后重新保存）"));
                break;
            }
        }
        host.canvases.push_back(std::move(canvas));
    }

    if (layout.pageContourShare > 0.0)
        noteOnce(notes, korvessan::trFmt("保存该布局时，整段轮廓尚为全页共用（占 %.0f%%）；现在每个画布各有一条，"
                                         "该比例已应用到尚未调整过的画布。",
                                         layout.pageContourShare * 100.0));
    restorer.summarise();

    // Looks for panels, not canvases: a page of empty canvases is refused, while one panel
    // anywhere is enough, even with no channel bound.
    const bool anyPanel =
        std::any_of(host.canvases.begin(), host.canvases.end(), [](const WaveCanvas& c) { return !c.panels.empty(); });
    if (!anyPanel)
        return fail(host, error,
                    tr("载入该布局后没有任何面板控件（画布原本为空，或所有栏均被截除），会清空当前页面，因此未作改动"));
    return true;
}

}  // namespace gui::LayoutFile
