#include "gui/canvas/SignalBindings.h"

#include <algorithm>

#include "app/services/LangCatalog.h"
#include "gui/canvas/SignalLabels.h"

namespace gui {

namespace {

constexpr uint32_t kMaxDigitalBits = 64;

bool sourceHas(const AnalysisSourceLayout& source, uint16_t channel) { return source.has && source.channel == channel; }

AnalysisSourceLayout analogSource(bool has, uint16_t channel) {
    AnalysisSourceLayout source;
    source.has = has;
    source.analog = true;
    source.channel = channel;
    return source;
}

bool plotHas(const WaveWidget& wave, const SignalOption& option) {
    if (option.analog)
        return std::any_of(wave.traces.begin(), wave.traces.end(),
                           [&](const TraceBind& t) { return t.channel == option.id; });
    return std::any_of(wave.digitalRows.begin(), wave.digitalRows.end(),
                       [&](const DigitalBind& d) { return d.channel == option.id; });
}

bool bindPlot(WaveWidget& wave, const SignalOption& option, bool bind) {
    const bool bound = plotHas(wave, option);
    if (bind) {
        if (bound) return true;
        if (option.analog)
            wave.traces.push_back({option.id, option.label, 1.0, 0.0, false});
        else
            wave.digitalRows.push_back({option.id, option.label});
    } else if (option.analog) {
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
        if (!hasBinding(panel, option)) return true;
        spectro.hasSignal = false;
        spectro.signalName.clear();
        spectroInvalidateData(spectro);
        return true;
    }
    if (!option.analog) {
        message = tr("频谱面板仅接受模拟类通道（原始与派生）：数字位在环中以打包字存储，没有可供 FFT 使用的样本流。");
        return false;
    }
    spectroApplySignal(spectro, {option.id, option.label});
    return true;
}

bool bindAnalysis(Panel& panel, const SignalOption& option, bool bind, std::string& message) {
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
        if (bind) {
            (xy.sourceX.has ? xy.sourceY : xy.sourceX) = analogSource(true, option.id);
        } else {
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
            return plotHas(panel.wave, option);
    }
}

bool setBinding(Panel& panel, const SignalOption& option, bool bind, std::string& message) {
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

uint64_t pruneBindings(CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context) {
    const uint32_t traces = store.traceCount();
    const uint32_t bits = std::min(context.layout.digitalBits, kMaxDigitalBits);
    const auto stale = [&](uint16_t id) {
        return id >= traces || (context.infoChannel >= 0 && id == uint32_t(context.infoChannel));
    };
    uint64_t removed = 0;
    for (WaveCanvas& canvas : host.canvases) {
        for (Panel& panel : canvas.panels) {
            switch (panel.kind) {
                case PanelKind::MeterRow:
                    removed += std::erase_if(panel.meter.cells,
                                             [&](const MeterCell& cell) { return cell.analog && stale(cell.channel); });
                    break;
                case PanelKind::Measure:
                    removed += std::erase_if(panel.measure.rows,
                                             [&](const MeasureEntry& row) { return row.analog && stale(row.channel); });
                    break;
                case PanelKind::Spectro:
                    if (panel.spectro && panel.spectro->hasSignal && stale(panel.spectro->signalChannel)) {
                        panel.spectro->hasSignal = false;
                        panel.spectro->signalName.clear();
                        spectroInvalidateData(*panel.spectro);
                        ++removed;
                    }
                    break;
                default: {
                    WaveWidget& wave = panel.wave;
                    const uint64_t gone =
                        std::erase_if(wave.traces, [&](const TraceBind& t) { return stale(t.channel); }) +
                        std::erase_if(wave.digitalRows, [&](const DigitalBind& d) { return d.channel >= bits; });
                    for (TraceBind& trace : wave.traces) trace.name = chanLabel(true, trace.channel, context);
                    for (DigitalBind& row : wave.digitalRows) row.name = chanLabel(false, row.channel, context);
                    if (gone > 0) wave.forceRedraw = true;
                    removed += gone;
                }
            }
        }
    }
    return removed;
}

void presetCurves(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context) {
    if (panel.kind != PanelKind::Plot || !panel.wave.traces.empty() || !panel.wave.digitalRows.empty()) return;
    const uint32_t traces = store.traceCount();
    int bound = 0;
    std::string message;
    for (uint32_t id = 0; id < traces && id <= UINT16_MAX && bound < 3; ++id) {
        if (context.infoChannel >= 0 && id == uint32_t(context.infoChannel)) continue;
        if (setBinding(panel, {true, uint16_t(id), chanLabel(true, id, context)}, true, message)) ++bound;
    }
}

std::vector<uint16_t> analogChannelsOf(const std::vector<TraceBind>& traces, uint32_t limit) {
    std::vector<uint16_t> channels;
    for (const TraceBind& trace : traces)
        if (trace.channel < limit) channels.push_back(trace.channel);
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    return channels;
}

}  // namespace gui
