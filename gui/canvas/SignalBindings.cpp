/*
 * Keeps the links between signals and panels, which each panel kind stores in its own form: lists
 * for plots, measure tables and meter rows, a single channel for spectrograms, source slots for
 * the analysis panels. hasBinding and setBinding dispatch on the kind for one signal, while
 * rebindAnalog walks the whole page and lets a callback keep, move or drop each analog channel.
 * pruneBindings builds on that walk after a configuration change and then renews names. Changes to
 * a panel's channel are followed by its own redraw, dirty or invalidate mark, so stale data isn't
 * shown for the new channel.
 */
#include "gui/canvas/SignalBindings.h"

#include <algorithm>
#include <functional>

#include "app/services/LangCatalog.h"
#include "gui/canvas/SignalLabels.h"

namespace gui {

namespace {

// Upper bound applied to the layout's bit count when pruning: a layout claiming 80 bits still
// loses digital rows from 64 upwards.
constexpr uint32_t kMaxDigitalBits = 64;

// The flag has to be tested along with the channel, because a cleared source holds channel 0 and
// would otherwise pass for a binding to signal 0.
bool sourceHas(const AnalysisSourceLayout& source, uint16_t channel) { return source.has && source.channel == channel; }

// Called with false and 0 this yields the cleared source, with the remaining fields at their
// defaults.
AnalysisSourceLayout analogSource(bool has, uint16_t channel) {
    AnalysisSourceLayout source;
    source.has = has;
    source.analog = true;
    source.channel = channel;
    return source;
}

// Analog channels and digital bits are numbered separately, so the same id can mean two signals.
// The analog flag picks the list to search.
bool plotHas(const WaveWidget& wave, const SignalOption& option) {
    if (option.analog)
        return std::any_of(wave.traces.begin(), wave.traces.end(),
                           [&](const TraceBind& t) { return t.channel == option.id; });
    return std::any_of(wave.digitalRows.begin(), wave.digitalRows.end(),
                       [&](const DigitalBind& d) { return d.channel == option.id; });
}

// Binding a signal twice succeeds without adding a second curve or asking for a redraw. Unbinding
// reports whether there was something to remove, which is why the state is read before the lists
// change.
bool bindPlot(WaveWidget& wave, const SignalOption& option, bool bind) {
    const bool bound = plotHas(wave, option);
    if (bind) {
        if (bound) return true;
        if (option.analog)
            wave.traces.push_back({option.id, option.label, 1.0, 0.0, false});
        else
            wave.digitalRows.push_back({option.id, option.label});
    } else if (option.analog) {
        // Removes all traces of the channel, so duplicates that came in by another way go too.
        std::erase_if(wave.traces, [&](const TraceBind& t) { return t.channel == option.id; });
    } else {
        std::erase_if(wave.digitalRows, [&](const DigitalBind& d) { return d.channel == option.id; });
    }
    wave.forceRedraw = true;
    return bind || bound;
}

bool bindSpectro(Panel& panel, const SignalOption& option, bool bind, std::string& message) {
    if (!panel.spectro) {
        message = tr("本面板的频谱状态未能创建（面板创建过程缺少步骤）");
        return false;
    }
    SpectroPanel& spectro = *panel.spectro;
    if (!bind) {
        // Unbinding a signal other than the one shown succeeds and leaves the picture alone.
        // Digital signals end here as well, since hasBinding denies them.
        if (!hasBinding(panel, option)) return true;
        // The channel number stays behind, so hasSignal must be consulted before signalChannel is
        // used. The picture data belongs to the old signal and is invalidated with it.
        spectro.hasSignal = false;
        spectro.signalName.clear();
        spectroInvalidateData(spectro);
        return true;
    }
    if (!option.analog) {
        message = tr("频谱面板仅接受模拟类通道（原始与派生）：数字位在环中以打包字存储，没有可供 FFT 使用的样本流。");
        return false;
    }
    // A spectrogram holds one signal, so binding replaces the previous one without a prior unbind.
    spectroApplySignal(spectro, {option.id, option.label});
    return true;
}

bool bindAnalysis(Panel& panel, const SignalOption& option, bool bind, std::string& message) {
    // Applies to unbinding too: a digital signal is refused in both directions.
    if (!option.analog) {
        message = tr("分析面板只接受模拟类通道（原始与派生）：数字位没有连续样本流。");
        return false;
    }
    if (panel.kind == PanelKind::Trend) {
        panel.trend.source = analogSource(bind, option.id);
        panel.trend.dirty = true;
    } else if (panel.kind == PanelKind::Histogram) {
        panel.histogram.source = analogSource(bind, option.id);
        panel.histogram.dirty = true;
    } else {
        XYPanelState& xy = panel.xy;
        // X is filled first, then Y, and further signals replace Y: binding 3, 5 and 7 in turn
        // leaves X on 3 and Y on 7. Once X is unbound, the next signal goes to X again.
        if (bind) {
            (xy.sourceX.has ? xy.sourceY : xy.sourceX) = analogSource(true, option.id);
        } else {
            // Two separate tests, because the same signal may sit on both axes and must then leave
            // both.
            if (sourceHas(xy.sourceX, option.id)) xy.sourceX = analogSource(false, 0);
            if (sourceHas(xy.sourceY, option.id)) xy.sourceY = analogSource(false, 0);
        }
        xy.dirty = true;
    }
    return true;
}

}  // namespace

bool hasBinding(const Panel& panel, const SignalOption& option) {
    switch (panel.kind) {
        case PanelKind::Spectro:
            // The order of the tests matters: the pointer may be null, and the channel means
            // nothing without hasSignal.
            return panel.spectro && panel.spectro->hasSignal && option.analog &&
                   option.id == panel.spectro->signalChannel;
        case PanelKind::Measure:
            return std::any_of(panel.measure.rows.begin(), panel.measure.rows.end(), [&](const MeasureEntry& row) {
                return row.analog == option.analog && row.channel == option.id;
            });
        case PanelKind::Trend:
            return option.analog && sourceHas(panel.trend.source, option.id);
        case PanelKind::Histogram:
            return option.analog && sourceHas(panel.histogram.source, option.id);
        case PanelKind::XY:
            return option.analog && (sourceHas(panel.xy.sourceX, option.id) || sourceHas(panel.xy.sourceY, option.id));
        default:
            // Plots end here, and so do kinds without a case of their own, which are judged by
            // their wave lists.
            return plotHas(panel.wave, option);
    }
}

bool setBinding(Panel& panel, const SignalOption& option, bool bind, std::string& message) {
    // Cleared first, so that a text left in the caller's string isn't mistaken for a refusal of
    // this call.
    message.clear();
    switch (panel.kind) {
        case PanelKind::Spectro:
            return bindSpectro(panel, option, bind, message);
        case PanelKind::Measure: {
            if (bind) return measureAddRow(panel.measure, option.analog, option.id, message);
            const auto& rows = panel.measure.rows;
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const MeasureEntry& r) {
                return r.analog == option.analog && r.channel == option.id;
            });
            // The iterator is turned into an index before the removal and not used after it. A
            // missing row counts as success, unlike an unbound signal of a plot.
            if (row != rows.end()) measureRemoveRow(panel.measure, size_t(row - rows.begin()));
            return true;
        }
        case PanelKind::Trend:
        case PanelKind::Histogram:
        case PanelKind::XY:
            return bindAnalysis(panel, option, bind, message);
        case PanelKind::Plot:
            return bindPlot(panel.wave, option, bind);
        default:
            message = tr("此类面板不通过此处绑定");
            return false;
    }
}

bool isBoundAnywhere(const CanvasHost& host, const SignalOption& option) {
    for (const WaveCanvas& canvas : host.canvases) {
        for (const Panel& panel : canvas.panels) {
            // Cells have to be searched here because hasBinding would look at the meter row's wave
            // lists instead. A cell matches by its analog flag and channel, whether or not it has
            // a value yet.
            if (panel.kind == PanelKind::MeterRow) {
                const auto& cells = panel.meter.cells;
                if (std::any_of(cells.begin(), cells.end(), [&](const MeterCell& cell) {
                        return cell.analog == option.analog && cell.channel == option.id;
                    }))
                    return true;
            } else if (hasBinding(panel, option)) {
                return true;
            }
        }
    }
    return false;
}

// The callback can be asked several times about one channel, as when two panels show it or a
// plot's scale selection repeats it. Its answer must therefore depend on the channel alone, not on
// earlier calls.
uint64_t rebindAnalog(CanvasHost& host, bool sources, const std::function<bool(uint16_t&)>& where) {
    uint64_t removed = 0;
    // True to remove; a kept binding takes its new channel, `moved` saying whether it changed.
    const auto gone = [&](uint16_t& channel, bool& moved) {
        // The callback works on a copy, so a binding about to be removed keeps its number. moved
        // is only ever raised, which lets one flag gather the changes of a whole list.
        uint16_t id = channel;
        if (!where(id)) return true;
        moved = moved || id != channel;
        channel = id;
        return false;
    };
    const auto follow = [&](AnalysisSourceLayout& source, bool& dirty) {
        bool moved = false;
        // Empty and digital sources are left alone and don't count as removed.
        if (!source.has || !source.analog) return;
        if (gone(source.channel, moved)) {
            source = analogSource(false, 0);
            ++removed;
            moved = true;
        }
        // Joined with the old value, so a recomputation already requested isn't cancelled by a
        // source that stayed put.
        dirty = dirty || moved;
    };
    // Meter cells and measure rows: digital ones are not examined, moved ones computed afresh.
    const auto rows = [&](auto& list, double& nextRefreshAt, auto fresh) {
        bool moved = false;
        removed += std::erase_if(list, [&](auto& row) {
            // Kept per row, so that a row that didn't move isn't reset because an earlier one did.
            bool here = false;
            if (!row.analog) return false;
            if (gone(row.channel, here)) return true;
            if (here) fresh(row);
            moved = moved || here;
            return false;
        });
        // Moved rows have lost their values, so the refresh time is put back to 0 to avoid waiting
        // out the old interval. Removal alone leaves the schedule as it is, since the remaining
        // rows still hold theirs.
        if (moved) nextRefreshAt = 0;
    };
    for (WaveCanvas& canvas : host.canvases) {
        for (Panel& panel : canvas.panels) {
            bool moved = false;
            switch (panel.kind) {
                case PanelKind::MeterRow:
                    // A moved cell keeps its settings and gives up just the validity of its value.
                    rows(panel.meter.cells, panel.meter.nextRefreshAt, [](MeterCell& cell) { cell.hasValue = false; });
                    break;
                case PanelKind::Measure:
                    rows(panel.measure.rows, panel.measure.nextRefreshAt, [](MeasureEntry& row) {
                        // Starting from a default entry drops the old channel's figures in one go;
                        // the channel is the one thing carried over.
                        MeasureEntry fresh;
                        fresh.channel = row.channel;
                        row = fresh;
                    });
                    break;
                case PanelKind::Spectro:
                    if (panel.spectro && panel.spectro->hasSignal) {
                        SpectroPanel& spectro = *panel.spectro;
                        if (gone(spectro.signalChannel, moved)) {
                            spectro.hasSignal = false;
                            spectro.signalName.clear();
                            ++removed;
                            // A removed signal counts as a change too, so the old picture is
                            // invalidated in both cases.
                            moved = true;
                        }
                        if (moved) spectroInvalidateData(spectro);
                    }
                    break;
                case PanelKind::Trend:
                    if (sources) follow(panel.trend.source, panel.trend.dirty);
                    break;
                case PanelKind::Histogram:
                    if (sources) follow(panel.histogram.source, panel.histogram.dirty);
                    break;
                case PanelKind::XY:
                    if (sources) {
                        // Both axes share one dirty flag, and a signal lost on both counts as two
                        // removals.
                        follow(panel.xy.sourceX, panel.xy.dirty);
                        follow(panel.xy.sourceY, panel.xy.dirty);
                    }
                    break;
                default: {
                    WaveWidget& wave = panel.wave;
                    const uint64_t dropped =
                        std::erase_if(wave.traces, [&](TraceBind& t) { return gone(t.channel, moved); });
                    // The selection holds a channel number of its own and has to follow the same
                    // mapping as the traces. The callback changes it in place, and losing it isn't
                    // counted as a removed binding.
                    if (wave.scaleSelectionValid) wave.scaleSelectionValid = where(wave.scaleSelection);
                    if (dropped > 0 || moved) wave.forceRedraw = true;
                    removed += dropped;
                }
            }
        }
    }
    return removed;
}

uint64_t pruneBindings(CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context) {
    // The store's trace count bounds the analog ids: with 5 traces, 0 to 4 can stay.
    const uint32_t traces = store.traceCount();
    const uint32_t bits = std::min(context.layout.digitalBits, kMaxDigitalBits);
    // Trend, histogram and XY panels check their sources when they draw.
    uint64_t removed = rebindAnalog(host, false, [&](uint16_t& id) {
        // A negative infoChannel means that there is none, so the sign is tested before the
        // conversion to unsigned. The id is never altered, so kept bindings don't count as moved
        // and their data stays.
        return id < traces && !(context.infoChannel >= 0 && id == uint32_t(context.infoChannel));
    });
    // What the bindings are called comes from the configuration in force.
    for (WaveCanvas& canvas : host.canvases) {
        for (Panel& panel : canvas.panels) {
            if (panel.kind == PanelKind::Spectro) {
                // Runs after the analog pruning, so a signal still present here has a valid
                // channel to name.
                if (panel.spectro && panel.spectro->hasSignal)
                    panel.spectro->signalName = chanLabel(true, panel.spectro->signalChannel, context);
                continue;
            }
            WaveWidget& wave = panel.wave;
            // With 8 bits in the layout, rows 0 to 7 stay. Rows go before the names are renewed,
            // so no label is sought for a bit that no longer exists.
            const uint64_t gone =
                std::erase_if(wave.digitalRows, [&](const DigitalBind& d) { return d.channel >= bits; });
            for (TraceBind& trace : wave.traces) trace.name = chanLabel(true, trace.channel, context);
            for (DigitalBind& row : wave.digitalRows) row.name = chanLabel(false, row.channel, context);
            if (gone > 0) wave.forceRedraw = true;
            removed += gone;
        }
    }
    return removed;
}

void presetCurves(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context) {
    // A single existing trace or digital row is enough to stop the preset, so a choice already
    // made isn't added to.
    if (panel.kind != PanelKind::Plot || !panel.wave.traces.empty() || !panel.wave.digitalRows.empty()) return;
    const uint32_t traces = store.traceCount();
    int bound = 0;
    std::string message;
    // The id is narrowed to 16 bits below, and without the UINT16_MAX test 65536 would turn into
    // channel 0. Counting successes instead of ids lets the skipped channel be made up for: with
    // infoChannel 1 and five traces, the plot gets 0, 2 and 3.
    for (uint32_t id = 0; id < traces && id <= UINT16_MAX && bound < 3; ++id) {
        if (context.infoChannel >= 0 && id == uint32_t(context.infoChannel)) continue;
        if (setBinding(panel, {true, uint16_t(id), chanLabel(true, id, context)}, true, message)) ++bound;
    }
}

std::vector<uint16_t> analogChannelsOf(const std::vector<TraceBind>& traces, uint32_t limit) {
    std::vector<uint16_t> channels;
    for (const TraceBind& trace : traces)
        if (trace.channel < limit) channels.push_back(trace.channel);
    // unique drops neighbouring duplicates only, so the sort has to come first. Channels 5, 2, 5
    // and 9 with limit 8 give 2 and 5.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    return channels;
}

}  // namespace gui
