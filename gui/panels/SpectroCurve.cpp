/*
 * Turns one analysis window into bin powers and draws them as a curve with a hover readout.
 * drawSpectroLine first calls spectroLineUpdate and shows a message instead of a plot when that
 * fails; otherwise it plots the points the update left in the panel. The panel also keeps the
 * powers between frames, together with the position, fingerprint, key and bin count they were
 * computed for, so an unchanged window needs no new transform.
 */
#include "gui/panels/SpectroCurve.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/panels/SpectroFrame.h"
#include "gui/panels/SpectroLine.h"
#include "gui/panels/SpectroView.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"

namespace gui {

namespace {

void resetPeak(SpectroPanel& panel) { panel.linePeak = SpectroPeak{}; }

}  // namespace

// Works in three stages: discard a spectrum that belongs to another plan or data, pick and compute
// a window, then build the points. Only the middle stage fetches samples. The points and the peak
// are rebuilt on every successful call, because the unit, the dB range and the full scale can
// change while the window stays where it is.
bool spectroLineUpdate(SpectroPanel& panel, dsp::SpectraAnalyzer& analyzer, const dsp::RunContext& context,
                       const SpectroFeed& feed, const SpectroFetch& fetch, uint64_t base, uint64_t limit,
                       double fullScale) {
    const dsp::SpectraPlan& plan = panel.plan;
    const double fs = context.sampleRate;
    const double origin = std::isfinite(feed.timeOriginSeconds) ? feed.timeOriginSeconds : 0.0;
    const double rate = plan.analysisRate;
    const uint32_t n = plan.fftSize;
    uint64_t step = 1;
    // spectroSampleAt with origin 0 and rate 1 serves as a guarded rounding here. An analysis rate
    // of 48000 gives a step of 1600, so the window can move 30 times a second; at 300000 with 4096
    // points the 10000 is cut to 4096, so consecutive windows leave no gap.
    if (rate > 0 && n > 0) step = std::min<uint64_t>(n, std::max<uint64_t>(1, spectroSampleAt(rate / 30, 0, 1)));
    panel.lineStep = uint32_t(step);
    panel.lineRate = rate / double(step);

    const uint32_t bins = analyzer.displayBins();
    // The bin count is compared on its own because plans that differ only in their shown bins have
    // the same fingerprint.
    if (panel.lineFingerprint != panel.planFingerprint || panel.lineKey != panel.cacheKey ||
        panel.lineBinCount != bins) {
        panel.lineValid = false;
        panel.lineHeld = false;
    }
    panel.lineBinCount = bins;
    if (!feed.frozen) panel.lineHeld = false;

    // A held spectrum skips picking and fetching altogether, so it survives even when its samples
    // are no longer available.
    if (feed.frozen && panel.lineValid) {
        panel.lineHeld = true;
        panel.lineFound = true;
    } else {
        SpectroLineTarget kind = SpectroLineTarget::Newest;
        uint64_t target = 0;
        if (feed.anchored) {
            kind = SpectroLineTarget::Nearest;
            // An anchor past the data is pulled back to the last sample that can be fetched.
            target = std::min(limit, spectroSampleAt(feed.anchorSeconds, origin, fs));
        }
        // A canvas the loader did not serve shows no other canvas's window: none unless its view
        // holds samples.
        const bool ownViewHeld = !feed.squeezed || panel.viewFirstSample < panel.viewEndSample;
        const SpectroLinePick pick =
            ownViewHeld ? spectroLineWindow(analyzer, target, base, limit, step, kind) : SpectroLinePick{};
        panel.lineFound = pick.found;
        if (!pick.found) {
            // With lineValid off, a frozen panel looks for a window again on its next frame
            // instead of holding nothing.
            panel.lineValid = false;
            if (feed.frozen) panel.lineHeld = false;
        } else {
            if (panel.linePower.size() != bins) panel.linePower.assign(bins, 0.0f);
            // Same window, same plan and same data: the powers stay, and only the time is worked
            // out again, since the feed's origin may have changed.
            if (panel.lineValid && pick.position == panel.linePosition &&
                panel.lineFingerprint == panel.planFingerprint && panel.lineKey == panel.cacheKey) {
                panel.lineRawEnd = pick.rawEnd;
                panel.lineTakenAtSeconds = double(panel.lineRawEnd) / fs + origin;
            } else {
                uint64_t start = 0, count = 0;
                analyzer.rawSpanForColumn(pick.position, start, count);
                bool ok = false;
                // The raw span may be wider than the window itself, so it is tested against the
                // served range before any buffer grows.
                if (count != 0 && start >= base && start + count <= limit && fetch) {
                    panel.lineRaw.resize(count);
                    if (fetch(start, count, panel.lineRaw.data()) == count)
                        ok = analyzer.columnBinsFromRaw(panel.lineRaw.data(), count, start, pick.position,
                                                        panel.linePower.data());
                }
                // Counts attempts, including those whose fetch or transform failed.
                ++panel.lineComputations;
                panel.linePosition = pick.position;
                panel.lineFingerprint = panel.planFingerprint;
                panel.lineKey = panel.cacheKey;
                // After a failure the position and keys already match, and it is this flag that
                // makes the next call compute the window again.
                panel.lineValid = ok;
                if (ok) {
                    panel.lineRawEnd = pick.rawEnd;
                    panel.lineTakenAtSeconds = double(panel.lineRawEnd) / fs + origin;
                }
            }
            if (feed.frozen) panel.lineHeld = panel.lineValid;
        }
    }

    // The old peak must go too, or the caption's data would describe a curve that is no longer
    // shown.
    if (!panel.lineFound || !panel.lineValid || panel.linePower.empty()) {
        resetPeak(panel);
        return false;
    }
    const double windowSum = analyzer.windowSums().sum;
    const size_t count = panel.linePower.size();
    panel.lineX.resize(count);
    panel.lineY.resize(count);
    for (size_t k = 0; k < count; ++k) {
        // linePower holds raw powers; bin number, transform size, window sum and full scale are
        // needed to turn one into an amplitude and dBFS. The plotted frequency is bin times
        // spacing, so bin 200 at 0.5 Hz lies at 100 Hz.
        const SpectroLevel level = spectroLineValues(panel.linePower[k], uint32_t(k), n, windowSum, fullScale);
        panel.lineX[k] = double(k) * plan.binSpacing;
        panel.lineY[k] =
            spectroLinePlotY(panel.yUnit, level.amplitude, level.dbfs, panel.dbFloor, panel.dbRange, fullScale);
    }
    panel.linePeak = spectroLinePeak(panel.linePower.data(), uint32_t(count), plan.binSpacing, n, windowSum, fullScale);
    return true;
}

// Reads what the last successful spectroLineUpdate left behind. The time shown is the raw end of
// the window, not its middle.
std::string spectroLineCaption(const SpectroPanel& panel) {
    if (panel.linePeak.found)
        return korvessan::trFmt("取自 %.3f s · 峰值 %.4g Hz · 幅值 %.4g · %.1f dBFS", panel.lineTakenAtSeconds,
                                panel.linePeak.frequencyHz, panel.linePeak.amplitude, panel.linePeak.dbfs);
    return korvessan::trFmt("取自 %.3f s · 这一段没有能量", panel.lineTakenAtSeconds);
}

void drawSpectroLine(SpectroPanel& panel, const dsp::RunContext& context, const SpectroFeed& feed,
                     const SpectroFetch& fetch, uint64_t base, uint64_t limit, double fullScale, float plotWidth) {
    // The analyzer lives in the panel's works and is set up by spectroStep, which therefore has to
    // run before this.
    dsp::SpectraAnalyzer& analyzer = spectroWorks(panel).analyzer;
    if (!spectroLineUpdate(panel, analyzer, context, feed, fetch, base, limit, fullScale)) {
        spectroWrappedText(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled],
                           tr("当前时刻附近没有完整的分析窗：请等数据再多一点，或切换到瀑布图查看历史。"));
        return;
    }
    const dsp::SpectraPlan& plan = panel.plan;
    // A plan that names no shown bins shows all of them.
    const uint32_t shown = plan.displayBins != 0 ? plan.displayBins : plan.bins;
    const double top = shown * plan.binSpacing;
    // Written as a negated comparison so that a NaN top is refused as well.
    if (plan.rows == 0 || shown == 0 || !(top > 0)) {
        spectroWrappedText(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled],
                           tr("本面板频率轴尚无有效上限，无法绘制频谱曲线。"));
        return;
    }
    const bool linear = panel.yUnit == SpectroYUnit::Linear;
    const plot::PlotFlags flags = plot::PlotFlags_NoTitle | plot::PlotFlags_NoLegend | plot::PlotFlags_NoMouseText |
                                  plot::PlotFlags_NoInputs | plot::PlotFlags_NoMenus | plot::PlotFlags_NoBoxSelect;
    const std::string id = "###" + panel.plotId;
    if (plot::beginPlot(id.c_str(), ImVec2(plotWidth, panel.plotHeight), flags)) {
        plot::setupAxes(tr("频率 Hz"), linear ? tr("幅值（原始单位）") : "dBFS", plot::AxisFlags_NoGridLines,
                        plot::AxisFlags_NoGridLines);
        // Applied every frame, so the axis follows the plan when its top frequency changes.
        plot::setupAxisLimits(plot::Axis_X, 0, top, plot::Cond_Always);
        // The tiny lower bound keeps the axis from collapsing when the full scale is 0.
        if (linear)
            plot::setupAxisLimits(plot::Axis_Y, 0, std::max(fullScale, 1e-12), plot::Cond_Always);
        else
            plot::setupAxisLimits(plot::Axis_Y, panel.dbFloor, panel.dbFloor + panel.dbRange, plot::Cond_Always);
        const ImVec2 pos = plot::plotPos(), size = plot::plotSize();
        panel.linePlotRect = {pos.x, pos.y, size.x, size.y};
        plot::setNextLineStyle(col(Role::Info), 1.5f);
        plot::plotLine("##spec_line", panel.lineX.data(), panel.lineY.data(), int(panel.lineX.size()));

        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool inside = size.x > 1 && size.y > 1 && mouse.x >= pos.x && mouse.x < pos.x + size.x &&
                            mouse.y >= pos.y && mouse.y < pos.y + size.y;
        if (inside) {
            // Takes the bin at or left of the pointer. On a 400 px plot with a top of 1000 Hz and
            // 10 Hz bins, 101 px is 252.5 Hz, which gives bin 25.
            const int64_t r = int64_t(std::floor(top * (mouse.x - pos.x) / size.x / plan.binSpacing));
            const bool anyHovered =
                ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
            // Another window lying over the plot cancels the hover. When ImGui reports no hovered
            // window at all, the position alone decides.
            const bool counts = !anyHovered || ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                                                      ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
            const bool inRange = r >= 0 && uint64_t(r) < panel.linePower.size();
            panel.lineHovered = counts;
            panel.lineHoverBin = -1;
            // The bin readouts are filled even when the hover doesn't count, so lineHovered has to
            // be checked before they are used as a hover.
            if (inRange) {
                const SpectroLevel level = spectroLineValues(panel.linePower[size_t(r)], uint32_t(r), plan.fftSize,
                                                             analyzer.windowSums().sum, fullScale);
                panel.lineHoverBin = int32_t(r);
                panel.lineHoverHz = double(r) * plan.binSpacing;
                panel.lineHoverAmplitude = level.amplitude;
                panel.lineHoverDbfs = level.dbfs;
            }
            if (counts && inRange) {
                const double x = panel.lineHoverHz, y = panel.lineY[size_t(r)];
                plot::setNextMarkerStyle(plot::Marker_Circle, -1.0f, col(Role::Accent), -1.0f, col(Role::Accent));
                plot::plotScatter("##spec_line_dot", &x, &y, 1);
                // Zero power has no logarithm, so it gets a text without a dB figure.
                if (panel.linePower[size_t(r)] > 0)
                    ImGui::SetTooltip("%s", korvessan::trFmt("%.4g Hz · 幅值 %.4g · %.1f dBFS（0 dB = 满量程 %.6g）",
                                                             panel.lineHoverHz, panel.lineHoverAmplitude,
                                                             panel.lineHoverDbfs, fullScale)
                                                .c_str());
                else
                    ImGui::SetTooltip("%s", korvessan::trFmt("%.4g Hz：该频点没有能量（幅值为 0），没有 dB 值可显示。",
                                                             panel.lineHoverHz)
                                                .c_str());
            } else if (counts) {
                // The pointer is on the plot but on no computed bin: lineHoverBin stays -1 and the
                // values are zeroed.
                panel.lineHoverHz = panel.lineHoverAmplitude = panel.lineHoverDbfs = 0;
            }
        }
        plot::endPlot();
    }
    ImGui::TextDisabled("%s", spectroLineCaption(panel).c_str());
}

}  // namespace gui
