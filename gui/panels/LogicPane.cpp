/*
 * Turns bit edges into step lines and stacks them as labelled rows in a plot that shares the time
 * axis of the waveform above. The drawing routine picks the live trace or the snapshot, fetches at
 * most a width-dependent number of edges per row, and has each scan expanded into points held in
 * the widget's reusable buffers. The plot rectangle, the row count and the number of edges left
 * out go back into the widget.
 */
#include "gui/panels/LogicPane.h"

#include <algorithm>
#include <string>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"

namespace gui {

// A width of 800 px gives 4 * 800 + 64 = 3264 edges; a zero or negative width still leaves 64.
uint64_t logicEdgeCap(float widthPx) { return 4 * uint64_t(std::max(widthPx, 0.0f)) + 64; }

void logicStepLine(const dsp::EdgeScan& scan, const uint64_t* edges, uint64_t base, double rate, double origin,
                   double low, double high, std::vector<double>& xs, std::vector<double>& ys) {
    xs.clear();
    ys.clear();
    // Edge indices count from the source's own start, so base is added before the division by the
    // rate.
    const auto time = [&](uint64_t i) { return double(base + i) / rate + origin; };
    uint8_t level = scan.initialLevel;
    const auto add = [&](uint64_t i) {
        xs.push_back(time(i));
        ys.push_back(level ? high : low);
    };
    add(scan.firstSample);
    for (uint64_t k = 0; k < scan.edgesWritten; ++k) {
        // The same instant is added at the old and at the new level, which makes the jump
        // vertical. Samples 0 to 10 with one edge at 5 and start level 0 give (0, low), (5, low),
        // (5, high), (10, high).
        add(edges[k]);
        level ^= 1;
        add(edges[k]);
    }
    add(scan.endSample);
}

void drawDigitalPane(WaveWidget& w, const dsp::ChannelStore& store, const dsp::RunContext& run,
                     const LogicPaneView& view) {
    // The outputs are reset before the early returns, so a pane that draws nothing does not keep
    // the values of the previous frame.
    w.logicRowsDrawn = 0;
    w.edgesNotDrawn = 0;
    w.logicRect = {};
    const size_t n = w.digitalRows.size();
    if (n == 0) return;
    const dsp::DigitalTrace* source = view.useSnapshot ? w.digitalSnapshot.get() : store.digitalTrace();
    const uint64_t base = view.useSnapshot ? w.digitalSnapshotStart : 0;

    const std::string label = w.title + "###" + w.id + "_log";
    if (!plot::beginPlot(label.c_str(), ImVec2(-1, view.heightPx),
                         plot::PlotFlags_NoTitle | plot::PlotFlags_NoLegend | plot::PlotFlags_NoInputs))
        return;
    plot::setupAxis(plot::Axis_X, nullptr, plot::AxisFlags_NoLabel);
    plot::setupAxis(plot::Axis_Y, nullptr, plot::AxisFlags_NoGridLines | plot::AxisFlags_NoTickMarks);
    plot::setupAxisLimits(plot::Axis_X, view.t0, view.t1, plot::Cond_Always);
    plot::setupAxisLimits(plot::Axis_Y, 0, double(n), plot::Cond_Always);
    std::vector<double> ticks(n);
    std::vector<const char*> names(n);
    for (size_t j = 0; j < n; ++j) {
        // Y grows upward, so the order is reversed to put row 0 on top: with three rows the labels
        // sit at 2.5, 1.5 and 0.5.
        ticks[j] = double(n - 1 - j) + 0.5;
        names[j] = w.digitalRows[j].name.c_str();  // shown verbatim
    }
    plot::setupAxisTicks(plot::Axis_Y, ticks.data(), int(n), names.data());
    if (view.gutterPx >= 0) plot::setupLeftGutter(view.gutterPx);
    plot::setupFinish();
    const ImVec2 pos = plot::plotPos(), size = plot::plotSize();
    w.logicRect = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    // The rectangle and labels are in place by now, so a pane without a source still shows its
    // rows. The negated test also rejects a NaN rate.
    if (!source || !(view.rate > 0)) {
        plot::endPlot();
        return;
    }

    const uint64_t cap = logicEdgeCap(view.widthPx);
    if (w.edgeBuffer.size() < cap) w.edgeBuffer.resize(cap);
    // The view counts global samples and the source counts from base. Clamping at 0 keeps the
    // unsigned subtraction from wrapping, and a view wholly before the source becomes the empty
    // range [0, 0).
    const uint64_t first = view.first > base ? view.first - base : 0;
    const uint64_t end = view.end > base ? view.end - base : 0;
    for (size_t j = 0; j < n; ++j) {
        const DigitalBind& row = w.digitalRows[j];
        const uint32_t bit = run.layout.digitalBit(row.channel);
        if (bit >= 64) continue;
        const dsp::EdgeScan scan = source->fetchEdges(first, end, uint8_t(bit), w.edgeBuffer.data(), cap);
        if (!scan.found) continue;
        // Each row owns a band one unit high and its line uses 0.15 to 0.85 of it, so neighbours
        // never touch: the top row of three runs between 2.15 and 2.85.
        const double k = double(n - 1 - j);
        logicStepLine(scan, w.edgeBuffer.data(), base, view.rate, view.origin, k + 0.15, k + 0.85, w.logicX, w.logicY);
        plot::setNextItemKey(row.channel);
        plot::setNextLineStyle(plot::kAutoColor, themeLineWeight());
        plot::plotLine(row.name.c_str(), w.logicX.data(), w.logicY.data(), int(w.logicX.size()));
        ++w.logicRowsDrawn;
        // This keeps the worst single row, not the sum over the rows.
        w.edgesNotDrawn = std::max(w.edgesNotDrawn, scan.edgesFound - scan.edgesWritten);
    }
    if (w.edgesNotDrawn > 0) {
        const std::string note = korvessan::trFmt("视口过宽：每行最多绘制 %zu 条边，另有 %llu 条未绘制", size_t(cap),
                                                  static_cast<unsigned long long>(w.edgesNotDrawn));
        plot::annotation(view.t0 + 0.02 * (view.t1 - view.t0), double(n) - 0.15, col(Role::Warning), ImVec2(0, 0), true,
                         note.c_str());
    }
    plot::endPlot();
}

}  // namespace gui
