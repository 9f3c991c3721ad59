/*
 * Draws one spectrogram panel from toolbar to readout line. drawSpectroPanel lays out the toolbar
 * first, gives the space left over to spectroStep, and draws what the returned outcome calls for:
 * a sentence, a curve or a waterfall. The waterfall is a textured image, or filled blocks when no
 * texture was drawn, and gets a colour scale, a hover readout, a window-width row and a summary
 * line. The panel carries the state shared by these steps: the plan and view come in through it,
 * and plot rectangles, zoomed limits and hover figures are written back to it.
 */
#include "gui/panels/SpectroView.h"

#include <algorithm>
#include <cmath>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/FrameLayout.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/StackLayout.h"
#include "gui/panels/SpectroCurve.h"
#include "gui/panels/SpectroFrame.h"
#include "gui/panels/SpectroReadout.h"
#include "gui/plot/ColormapScale.h"
#include "gui/plot/Colormaps.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotDraw.h"
#include "gui/plot/PlotItems.h"

namespace gui {

using korvessan::trFmt;

namespace {

const ImVec2 kSpacing(6, 4);  // the panel's item spacing

ImVec4 disabledColour() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

// Has to be called directly after the widget it measures.
SpectroRect lastItemRect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

const char* noSamplesSentence() {
    return tr("本面板当前没有可绘制的样本：内存中仍为空。请开始采集，或将回放位置调整到有数据的时间段。");
}

// The waterfall as filled rectangles of step x step cells, each the colour of its strongest cell.
void drawRectangles(const SpectroPanel& panel, const SpectroWorks& works, double fs, const SpectroColor& color) {
    const uint32_t count = panel.columnCount;
    const uint32_t rows = panel.plan.rows;
    if (count == 0 || rows == 0 || works.viewCells.size() < size_t(count) * rows || works.viewPresent.size() < count)
        return;
    const SpectroRect& r = panel.plotRect;
    const double span = panel.viewEndSeconds - panel.viewStartSeconds;
    // Everything divided by below is checked here, and the negated form rejects NaN too.
    if (!(r[2] > 1 && r[3] > 1 && span > 0 && panel.imageRightSeconds > panel.imageLeftSeconds && panel.topHz > 0))
        return;
    const uint32_t step = spectroBlockStep(count, rows);
    const uint64_t shown = panel.plan.displayBins != 0 ? panel.plan.displayBins : panel.plan.bins;
    const double binSpacing = panel.plan.binSpacing;
    // A column's left edge in pixels. With a hop of 100 samples at 1000 Hz and the image starting
    // at 2.0 s, column 5 begins at 2.5 s; in a view from 2 to 4 s that is 400 pixels wide, this is
    // 100 pixels from the plot's left edge.
    const auto xPixel = [&](uint32_t column) {
        const double seconds = double(column) * double(panel.hopRaw) / fs + panel.imageLeftSeconds;
        return float((seconds - panel.viewStartSeconds) * r[2] / span + r[0]);
    };
    // Screen y grows downwards, so 0 Hz falls on the bottom edge and topHz on the top edge.
    const auto yPixel = [&](double hz) { return float((1 - hz / panel.topHz) * r[3] + r[1]); };
    // The lower edge of a display row, rounded down to a whole bin: 1000 bins on 300 rows put rows
    // 1, 2 and 3 at bins 3, 6 and 10. Asking for row 300 gives the end of the last bin, which
    // closes the topmost block.
    const auto rowHz = [&](uint32_t row) {
        return row >= rows ? shown * binSpacing
                           : std::min(panel.topHz, double(uint64_t(row) * shown / rows) * binSpacing);
    };
    ImDrawList* list = plot::plotDrawList();
    // Blocks may begin before the view's left edge or end after its right one; the clip keeps them
    // off the axes.
    plot::pushPlotClipRect();
    for (uint32_t c0 = 0; c0 < count; c0 += step) {
        const uint32_t c1 = std::min(c0 + step, count);
        for (uint32_t r0 = 0; r0 < rows; r0 += step) {
            const uint32_t r1 = std::min(r0 + step, rows);
            const double lo = std::min(panel.topHz, rowHz(r0));
            const double hi = std::min(panel.topHz, rowHz(r1));
            // Skips blocks without height, as when both edges are capped at topHz or fall on the
            // same bin.
            if (!(hi > lo)) continue;
            // Stays null when none of the block's columns holds data, which selects the empty
            // colour. Comparing the raw values means just one conversion to a colour per block.
            const dsp::SpectraCell* best = nullptr;
            for (uint32_t c = c0; c < c1; ++c) {
                if (!works.viewPresent[c]) continue;
                for (uint32_t row = r0; row < r1; ++row) {
                    const dsp::SpectraCell& cell = works.viewCells[size_t(c) * rows + row];
                    if (!best || cell.value > best->value) best = &cell;
                }
            }
            const uint32_t rgba = best ? SpectroTexture::rgbaOfPower(*best, color) : color.emptyRgba;
            if (!plot::detail::hasRoom(list, 4)) break;  // 16-bit indices without vertex offsets
            list->AddRectFilled(ImVec2(xPixel(c0), yPixel(hi)), ImVec2(xPixel(c1), yPixel(lo)), rgba);
        }
    }
    plot::popPlotClipRect();
}

// The hover record of the waterfall and its tooltip text (empty when none shows).
std::string hoverReadout(SpectroPanel& panel, const SpectroWorks& works, double fs, double origin) {
    const SpectroRect& r = panel.plotRect;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const double span = panel.viewEndSeconds - panel.viewStartSeconds;
    // The right and bottom edges are left out, so a mouse position inside always gives a time
    // before the view's end and a frequency above 0.
    const bool inside = r[2] > 1 && r[3] > 1 && span > 0 && mouse.x >= r[0] && mouse.x < r[0] + r[2] &&
                        mouse.y >= r[1] && mouse.y < r[1] + r[3];
    // The flag for blocked windows keeps the hover alive while a mouse button holds some item
    // active, such as during a drag.
    const bool anyHovered =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const bool thisHovered =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    panel.hoverAnyWindow = anyHovered;
    if (!inside) {
        panel.hoverTooltip = false;
        panel.hoverWindow = anyHovered ? thisHovered : true;
        return {};
    }
    // If ImGui reports a hovered window, it must be this one or a child of it; if it reports none,
    // the mouse position alone decides.
    panel.hoverTooltip = anyHovered ? thisHovered : true;
    panel.hoverWindow = panel.hoverTooltip;

    const dsp::SpectraPlan& plan = panel.plan;
    const double hopRaw = double(std::max<uint64_t>(panel.hopRaw, 1));
    // A column is drawn over the last hop of its window, so column 0 starts at window length minus
    // hop. With fftSize 1024, decimation 4 and hop 1024, the window is 4096 samples and lead is
    // 3072; sample 5000 then gives (5000 - 3072) / 1024 = 1.88, hence column 1, which spans 4096
    // to 5120.
    const double lead = double(uint64_t(plan.fftSize) * std::max<uint32_t>(plan.decimation, 1)) - hopRaw;
    const double at = (mouse.x - r[0]) / r[2] * span + panel.viewStartSeconds;
    const double q = std::floor(((at - origin) * fs - lead) / hopRaw);
    const uint32_t rows = plan.rows;
    const double y = (1 - (mouse.y - r[1]) / r[3]) * panel.topHz;
    // The range is tested as double before the cast, so a position far outside the data, or before
    // its start, is never converted to an integer.
    if (q >= panel.firstColumn && q < double(panel.firstColumn) + panel.columnCount) panel.hoverColumn = int64_t(q);
    if (panel.topHz > 0 && rows > 0 && y >= 0 && y < panel.topHz) {
        const int64_t row = int64_t(std::floor(y / panel.topHz * rows));
        if (row >= 0 && row < int64_t(rows)) panel.hoverRow = int32_t(row);
    }
    if (panel.hoverColumn < 0 || panel.hoverRow < 0) return {};

    const uint64_t shown = plan.displayBins != 0 ? plan.displayBins : plan.bins;
    const uint64_t row = uint64_t(panel.hoverRow);
    // Uses the same whole-bin rounding as the row edges in drawRectangles. With 1000 bins of 0.5
    // Hz on 300 rows, row 2 covers bins 6 up to 10, so it reads 3.0 to 5.0 Hz.
    panel.hoverRowLowHz = double(row * shown / rows) * plan.binSpacing;
    panel.hoverRowHighHz = double(row + 1 < rows ? (row + 1) * shown / rows : shown) * plan.binSpacing;
    // The inverse of the column formula above, so the times shown are the edges of the column
    // under the mouse.
    panel.hoverColumnStartSeconds = (lead + double(panel.hoverColumn) * hopRaw) / fs + origin;
    panel.hoverColumnEndSeconds = (lead + double(panel.hoverColumn + 1) * hopRaw) / fs + origin;
    // The view arrays start at firstColumn, and the range test above has already ensured that this
    // difference is not negative.
    const size_t j = size_t(panel.hoverColumn - panel.firstColumn);
    // 0 means the column holds no data, 1 a measured cell with zero amplitude, 2 a cell with a dB
    // value. Zero needs its own kind because its logarithm is not finite.
    panel.hoverKind = 0;
    if (j < works.viewPresent.size() && works.viewPresent[j]) {
        const dsp::SpectraCell& cell = works.viewCells[j * rows + row];
        panel.hoverBin = cell.bin;
        panel.hoverBinHz = cell.bin * plan.binSpacing;
        const double amplitude =
            dsp::spectraAmplitude(cell.value, cell.bin, plan.fftSize, works.analyzer.windowSums().sum);
        if (amplitude > 0) {
            panel.hoverKind = 2;
            panel.hoverDbfs = dsp::spectraDbfs(amplitude, panel.effectiveFullScale);
        } else {
            panel.hoverKind = 1;
        }
    }
    // The figures above are stored in the panel even when another window covers the plot; only the
    // text is held back.
    if (!panel.hoverTooltip) return {};
    const long long column = panel.hoverColumn;
    switch (panel.hoverKind) {
        case 0:
            return trFmt(
                "第 %lld 列 · %.3f ~ %.3f s：该列尚未测出（图中整列为灰色），没有 dB 值可显示。\n"
                "灰色并非「弱于地板」：后者需要存在读数，并显示在色标最暗一端。",
                column, panel.hoverColumnStartSeconds, panel.hoverColumnEndSeconds);
        case 1:
            return trFmt(
                "第 %lld 列 · %.3f ~ %.3f s（每列绘制在其窗口的收尾处）\n第 %d 行 · 该行实际覆盖 %.1f ~ %.1f Hz\n"
                "该格中没有能量（幅值为 0），无法给出 dB 值。",
                column, panel.hoverColumnStartSeconds, panel.hoverColumnEndSeconds, panel.hoverRow, panel.hoverRowLowHz,
                panel.hoverRowHighHz);
        default:
            return trFmt(
                "第 %lld 列 · %.3f ~ %.3f s（每列绘制在其窗口的收尾处）\n第 %d 行 · 该行实际覆盖 %.1f ~ %.1f Hz\n"
                "该格中最大值为第 %u 个 bin = %.1f Hz\n%.1f dB（0 dB = 满量程 %.6g，由工具条的「满量程」输入框设置）",
                column, panel.hoverColumnStartSeconds, panel.hoverColumnEndSeconds, panel.hoverRow, panel.hoverRowLowHz,
                panel.hoverRowHighHz, panel.hoverBin, panel.hoverBinHz, panel.hoverDbfs, panel.effectiveFullScale);
    }
}

// Sets the axes before reading the plot's rectangle, draws picture and end line, and only then
// asks for the hover, which relies on plotRect and on the view limits stored here.
void drawWaterfall(SpectroPanel& panel, SpectroWorks& works, const SpectroFeed& feed, double fs, float width,
                   bool firstFrozenFrame) {
    const double origin = std::isfinite(feed.timeOriginSeconds) ? feed.timeOriginSeconds : 0.0;
    const double top = panel.topHz > 0 ? panel.topHz : 1.0;
    plot::PlotFlags flags = plot::PlotFlags_NoTitle | plot::PlotFlags_NoLegend | plot::PlotFlags_NoMouseText |
                            plot::PlotFlags_NoMenus | plot::PlotFlags_NoBoxSelect;
    // While data is followed the view is set by the program, so the plot takes no mouse input; a
    // frozen plot can be panned and zoomed.
    if (!feed.frozen) flags |= plot::PlotFlags_NoInputs;
    const std::string id = "###" + panel.plotId;
    if (!plot::beginPlot(id.c_str(), ImVec2(width, panel.plotHeight), flags)) return;
    plot::setupAxes(tr("时间 s"), tr("频率 Hz"), plot::AxisFlags_NoGridLines, plot::AxisFlags_NoGridLines);
    // The time limits are imposed while following and on the first frozen frame. After that the
    // weaker condition leaves the user's zoom alone, whereas imposing them each frame would undo
    // it.
    const bool impose = !feed.frozen || firstFrozenFrame;
    plot::setupAxisLimits(plot::Axis_X, panel.viewStartSeconds, panel.viewEndSeconds,
                          impose ? plot::Cond_Always : plot::Cond_Once);
    plot::setupAxisLimits(plot::Axis_Y, 0, top, plot::Cond_Always);
    const ImVec2 pos = plot::plotPos(), size = plot::plotSize();
    panel.plotRect = {pos.x, pos.y, size.x, size.y};
    // A collapsed plot does not overwrite the last usable size.
    if (size.x > 1 && size.y > 1) panel.lastPlotSize = {size.x, size.y};
    if (feed.frozen) {
        // Takes a pan or zoom back into the panel, so that the rectangles and the hover below work
        // with the limits the axes show. Limits that are empty or reversed leave the earlier view
        // in place.
        const plot::PlotLimits limits = plot::plotLimits();
        if (limits.x.max > limits.x.min) {
            panel.viewStartSeconds = limits.x.min;
            panel.viewEndSeconds = limits.x.max;
        }
    }
    // With the data at rest and columns still pending, a line marks where the newest finished
    // column ends, provided that this lies strictly inside the view. An endLineSeconds of 0 means
    // that no line is drawn.
    const bool stopped = !(feed.advancing && !feed.frozen);
    if (stopped && panel.pendingColumns > 0 && panel.columnCount > 0 &&
        panel.newestColumnEndSeconds > panel.viewStartSeconds && panel.newestColumnEndSeconds < panel.viewEndSeconds)
        panel.endLineSeconds = panel.newestColumnEndSeconds;

    const SpectroColor color{works.analyzer.windowSums().sum,
                             panel.plan.fftSize,
                             panel.effectiveFullScale,
                             panel.dbFloor,
                             panel.dbRange,
                             &works.lut,
                             kSpectroEmptyRgba};
    // The v coordinates are swapped because texel row 0 holds the lowest frequency and has to lie
    // at the bottom.
    if (panel.textureDrawn)
        plot::plotImage("##spec_img", works.texture->textureId, {panel.imageLeftSeconds, 0},
                        {panel.imageRightSeconds, panel.topHz}, ImVec2(0, 1), ImVec2(1, 0));
    else
        drawRectangles(panel, works, fs, color);
    if (panel.endLineSeconds != 0) {
        const double xs[2] = {panel.endLineSeconds, panel.endLineSeconds};
        const double ys[2] = {0, top};
        plot::setNextLineStyle(col(Role::Warning), 1.5f);
        plot::plotLine("##spec_end", xs, ys, 2);
    }
    const std::string tip = hoverReadout(panel, works, fs, origin);
    plot::endPlot();
    if (!tip.empty()) ImGui::SetTooltip("%s", tip.c_str());

    ImGui::SameLine();
    // The same colormap index as in buildSpectroLut, so the scale shows the colours the picture is
    // painted with. Its width of 56 is also subtracted in drawSpectroPanel; the two must agree.
    plot::pushColormap(spectroColormapIndex());
    plot::colormapScale("##spec_scale", panel.dbFloor, panel.dbFloor + panel.dbRange, ImVec2(56, panel.plotHeight),
                        "%.0f", plot::ColormapScaleFlags_NoLabel);
    plot::popColormap();
}

void windowRow(SpectroPanel& panel, const ToolbarContext& toolbar, bool frozen) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Caption, button, slider and button with three gaps between them. A caption of 28, gaps of 6
    // and a frame height of 20 make 28 + 18 + 40 + 260 = 346; with 546 available, the row moves
    // right by 100 to stand centred.
    const float rowWidth =
        ImGui::CalcTextSize(tr("一屏")).x + 3 * style.ItemSpacing.x + 2 * ImGui::GetFrameHeight() + 260;
    const float available = ImGui::GetContentRegionAvail().x;
    if (available > rowWidth) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (available - rowWidth) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("一屏"));
    ImGui::SameLine();
    beginInert(frozen);
    // Keeps the slider's upper end above its lower end of 0.01 even when the toolbar reports a
    // very small maximum.
    const double most = std::max(toolbar.maxWindowSeconds, 0.05);
    const char* stepTip = tr("每次 0.001 s（按住不连发，到达上下限停止）。");
    if (ImGui::Button("-", ImVec2(ImGui::GetFrameHeight(), 0)))
        panel.windowSeconds = spectroClampWindowSeconds(panel.windowSeconds - 0.001, toolbar.maxWindowSeconds);
    panel.stepButtonRects[0] = lastItemRect();
    itemTooltip(stepTip);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(260);
    // Runs after this frame's spectroStep, so the step sees a new width on the next frame.
    sliderDouble("##spectro_win", &panel.windowSeconds, 0.01, most, "%.3f s");
    if (frozen) {
        itemTooltip(
            tr("本画布处于静止状态：横轴由鼠标控制，宽度为图上缩放后的值，此输入框不生效。\n"
               "按「恢复跟随」返回跟随状态，宽度将立即恢复为此处的值。"));
    } else {
        const std::string tip = trFmt(
            "本面板横轴的时间宽度（秒）。\n位置不在此处设置：实时模式跟随最新数据，回放模式跟随画布上方「位置」行（各面"
            "板"
            "中心对齐到同一时刻）。\n上限 %.2f s = 缓冲区 %.2f s 减去左侧预留的 %.2f "
            "s。预留是因为最左一列绘制在其窗口的"
            "收尾处，\n而窗口起点位于视图左沿之前；若不扣除，画面最左侧将始终缺少一列。与曲线面板使用同一对上下限。\n"
            "拖动它只改变「一屏绘制几列」，不改变单列宽度；已计算的列一律保留。",
            most, std::max(toolbar.bufferSeconds, 0.05), toolbar.preRollSeconds);
        itemTooltip(tip.c_str());
    }
    ImGui::SameLine();
    if (ImGui::Button("+", ImVec2(ImGui::GetFrameHeight(), 0)))
        panel.windowSeconds = spectroClampWindowSeconds(panel.windowSeconds + 0.001, toolbar.maxWindowSeconds);
    panel.stepButtonRects[1] = lastItemRect();
    itemTooltip(stepTip);
    endInert(frozen);
}

// A planning error takes precedence over notes, and notes over the plain summary, so one line is
// drawn in each case and the hover test below applies to it.
void readoutLine(const SpectroPanel& panel, const SpectroWorks& works) {
    if (!panel.planError.empty()) {
        ImGui::TextColored(col(Role::Error), "%s", spectraInvalidSentence(panel.planError).c_str());
    } else if (panel.noteCount != 0) {
        ImGui::TextColored(col(Role::Warning), "%s", spectraReadoutLine(panel).c_str());
    } else {
        ImGui::TextDisabled("%s", spectraReadoutLine(panel).c_str());
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", spectraReadoutDetail(panel, works.cache).c_str());
}

}  // namespace

// Passing the text as an argument to "%s" prints percent signs in it literally.
void spectroWrappedText(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// Counts the same rows as the plot height in drawSpectroPanel: window row and readout for a
// waterfall, one row for a curve. toolbarHeight is the one measured at the last draw, so it
// follows the toolbar's wrapping one frame late.
float spectroUsableBodyPx(const SpectroPanel& panel) {
    const float rows = panel.style == SpectroStyle::Waterfall ? 2 : 1;
    return panel.toolbarHeight + rows * (ImGui::GetFrameHeight() + kSpacing.y) + kUsablePlotPx;
}

void drawSpectroPanel(SpectroPanel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                      const SpectroFeed& feed, const ToolbarContext& toolbar,
                      const std::vector<SpectroChannel>& channels, float bodyHeight, bool editable,
                      std::string& notice) {
    spectroBeginFrame(panel);
    // The ID scope keeps equal widget names in two panels apart; a panel without a plotId uses its
    // address instead.
    if (panel.plotId.empty())
        ImGui::PushID(&panel);
    else
        ImGui::PushID(panel.plotId.c_str());
    // Pushed before anything is measured, as the row heights and the width below depend on this
    // spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kSpacing);
    const ImGuiStyle& style = ImGui::GetStyle();
    const double typeFullScale = dsp::sampleTypeFullScale(context.layout.sampleType);

    const float toolbarTop = ImGui::GetCursorPosY();
    drawSpectroToolbar(panel, channels, toolbar, editable, notice, typeFullScale);
    // The toolbar wraps, so its height is known only once it has been drawn. At a row height of
    // 24, a toolbar of 48 counts as two rows.
    const float toolbarHeight = ImGui::GetCursorPosY() - toolbarTop;
    const float rowHeight = ImGui::GetFrameHeightWithSpacing();
    panel.toolbarRows = rowHeight > 0 ? std::max(1, int(std::lround(toolbarHeight / rowHeight))) : 1;
    panel.toolbarHeight = toolbarHeight;

    const bool waterfall = panel.style == SpectroStyle::Waterfall;
    float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
    if (waterfall) width = std::max(0.0f, width - 56 - style.ItemSpacing.x);
    // For a body of 400, a toolbar of 48 and rows of 24, a waterfall gets 400 - 48 - 2 x 24 = 304
    // pixels.
    panel.plotHeight = std::max(0.0f, bodyHeight - toolbarHeight - (waterfall ? 2 : 1) * rowHeight);

    SpectroFrameInput in;
    in.store = &store;
    in.context = &context;
    in.feed = feed;
    in.maxWindowSeconds = toolbar.maxWindowSeconds;
    in.bufferSeconds = toolbar.bufferSeconds;
    in.plotWidth = width;
    in.plotHeight = panel.plotHeight;
    // Needs the plot size worked out above, and settles the plan, the view and the outcome that
    // the drawing below relies on.
    const SpectroFrame frame = spectroStep(panel, in);
    SpectroWorks& works = spectroWorks(panel);
    // Each case ends in a break, not a return, because the style variable and the ID pushed above
    // still have to be popped.
    switch (frame.outcome) {
        case SpectroOutcome::NoSampleRate:
        case SpectroOutcome::NoPlan:
            spectroWrappedText(col(Role::Warning), spectraInvalidSentence(panel.planError));
            break;
        case SpectroOutcome::NoSamples:
            spectroWrappedText(disabledColour(), noSamplesSentence());
            break;
        case SpectroOutcome::NoSignal:
            spectroWrappedText(disabledColour(),
                               tr("本面板尚未绑定信号：请在上方的下拉列表中选择一路，或从左侧信号列表拖入。"));
            break;
        case SpectroOutcome::MissingChannel:
            spectroWrappedText(
                col(Role::Error),
                trFmt("本面板绑定的第 %u 号通道在当前配置中不存在（配置已更换）：下一次「应用配置」会清除该"
                      "绑定，也可立即重新选择一路。",
                      unsigned(panel.signalChannel)));
            break;
        case SpectroOutcome::TooSmall:
            spectroWrappedText(
                disabledColour(),
                trFmt("本面板高度度不足以绘制频谱（仅剩 %.0f px）：请折叠其他面板、拖动分隔条，或另开一个画布",
                      double(panel.plotHeight)));
            break;
        case SpectroOutcome::Curve:
            drawSpectroLine(panel, context, feed, frame.source.callback(), frame.source.base, frame.source.limit,
                            panel.effectiveFullScale, width);
            break;
        case SpectroOutcome::Waterfall:
            // The window row and the readout line take up the two rows set aside in plotHeight.
            drawWaterfall(panel, works, feed, context.sampleRate, width, frame.firstFrozenFrame);
            windowRow(panel, toolbar, feed.frozen);
            readoutLine(panel, works);
            break;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace gui
