/*
 * Turns a spectrogram's plan and frame counters into the text its user reads: window choices, a
 * one-line summary, a sentence per plan note, a long explanation and the reason a setting was
 * refused. The long explanation reuses the note sentences and the block step, and reads the counts
 * the frame left in the panel and cache, so it describes that frame. Nothing here changes the
 * panel. Durations arrive in seconds; those shown in milliseconds are multiplied by 1000 here.
 */
#include "gui/panels/SpectroReadout.h"

#include <algorithm>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/panels/SpectroFrame.h"

namespace gui {

using korvessan::trFmt;
using korvessan::trKey;

namespace {

const SpectroWindowUi kWindows[] = {
    {dsp::SpectraWindow::Hann, trKey("通用（Hann）"),
     trKey("无特殊要求时的默认窗型：主瓣宽度适中，旁瓣 -32 dB 通常足够。")},
    {dsp::SpectraWindow::Rect, trKey("不抹边（矩形）"),
     trKey("主瓣最窄，但仅在整周期截断时准确：截断边缘会使能量扩散，\n导致读数偏移，并在真实谱线旁产生不存在的谱线。"
           "保留该窗型是因为部分场景需要最窄的主瓣。")},
    {dsp::SpectraWindow::Blackman, trKey("压旁瓣"),
     trKey("在大峰旁检测小峰时选用：旁瓣压至 -58 dB，\n代价是主瓣宽度增加一倍以上，两条靠得很近的谱线会合并为一条。")},
    {dsp::SpectraWindow::Flattop, trKey("读数准"),
     trKey("需要精确幅值（幅值校准）时选用：顶部平坦，峰值落在任何一格都能准确读数，\n代价是主瓣最宽。")},
};

// Length of the low-pass filter: 1 without decimation, so that it reaches back 0 samples, and
// otherwise 28 per decimation step plus 1, giving 113 for 4. The cap of 114689 is reached at a
// decimation of 4096.
uint64_t tapsOf(uint32_t decimation) {
    return decimation <= 1 ? 1 : std::min<uint64_t>(28ull * decimation + 1, 114689);
}

}  // namespace

// The returned pointer refers to a static table, so it stays valid and the caller must not free
// it; count is overwritten.
const SpectroWindowUi* spectroWindowUi(size_t& count) {
    count = std::size(kWindows);
    return kWindows;
}

std::string spectraReadoutText(const dsp::SpectraPlan& plan) {
    std::string text = trFmt("实际间隔 %.4g Hz · 一窗 %.4g ms · 一列 %.4g ms · 分析 %.0f Hz（源 %.0f Hz，抽取 %u 倍）",
                             plan.binSpacing, plan.windowDuration * 1000, plan.columnPeriod * 1000, plan.analysisRate,
                             plan.sampleRate, plan.decimation);
    // At most one remark joins the summary: the loop stops at the first note of either kind, which
    // keeps the text to one line. Other notes appear in the detail text.
    for (const dsp::SpectraNoteItem& note : plan.notes) {
        if (note.kind == dsp::SpectraNoteItem::HopEnlarged) {
            text += std::string(" · ") + tr("列宽已为容纳而加粗");
            break;
        }
        if (note.kind == dsp::SpectraNoteItem::FixedHopTooManyColumns) {
            text += std::string(" · ") + tr("列宽已固定为按下时的值，本视图无法容纳全部列");
            break;
        }
    }
    return text;
}

std::string spectraReadoutLine(const SpectroPanel& panel) {
    return panel.hasPlan ? spectraReadoutText(panel.plan) : std::string(tr("尚无已生效的设置。"));
}

std::string spectroNoteText(const dsp::SpectraNoteItem& note, const dsp::SpectraPlan& plan) {
    // What the two numbers mean depends on the kind: seconds for the window and span notes, Hz for
    // the changed resolution, counts for columns and bins. A new kind needs its own case here,
    // with units matching its format string.
    const double a = note.first, b = note.second;
    switch (note.kind) {
        case dsp::SpectraNoteItem::ResolutionChanged:
            return trFmt(
                "请求的间隔为 %.4g Hz，实际为 %.4g Hz：FFT 点数只能取 2 的幂，并向上取整到该档，因此实际间隔只会更细，"
                "不会更粗。",
                a, b);
        case dsp::SpectraNoteItem::WindowLongerThanSpan:
            return trFmt(
                "一窗 %.3f s 长于一屏 %.3f s：相邻列几乎使用同一份数据，时间方向无法分辨先后。请增大频率间隔，"
                "或加宽一屏。",
                a, b);
        case dsp::SpectraNoteItem::SpanLongerThanHistory:
            return trFmt(
                "一屏需要 %.2f s，而缓冲区仅保留 %.2f s：屏幕左侧不在缓冲区内，没有数据，并非数据丢失。"
                "需要更长时请增大「最大显示窗口」。",
                a, b);
        case dsp::SpectraNoteItem::FewerColumnsThanPixels:
            return trFmt(
                "时间方向仅有 %.0f 列独立信息（一窗 %.3f ms，最细为窗长的 1/8）：继续放大只是将同一格拉宽。"
                "需要更细时请增大「频率间隔」。",
                a, plan.windowDuration * 1000);
        case dsp::SpectraNoteItem::HopEnlarged:
            return trFmt(
                "列宽已从最细可给的 %.3f ms 加粗到 %.3f ms：该屏需要的列数超过可容纳范围，时间方向因此比像素更粗。",
                a * 1000, b * 1000);
        case dsp::SpectraNoteItem::FixedHopTooManyColumns:
            return trFmt(
                "本面板已静止，列宽固定为按下时的值（每列 %.3f ms）：本屏需要绘制 %.0f 列，最多可绘制 %.0f 列。\n"
                "左侧缺失部分是列数超出本屏容量所致，并非没有数据；缩小时间范围即可显示。",
                plan.columnPeriod * 1000, a, b);
        // The arguments are swapped here because the sentence names the rows (second) before the
        // bins (first).
        case dsp::SpectraNoteItem::BinsPerRow:
            return trFmt("纵轴 %.0f 行无法容纳通带内的 %.0f 个 bin：每行取约 %.0f 个 bin 中的最大值（不平均）。", b, a,
                         double(plan.binsPerRow));
        default:
            return tr("有报告项无法识别（枚举新增了档位，此处未同步）");
    }
}

// Builds the text from the plan's figures, then one line for each condition that holds in this
// frame, then the plan's notes. Without a plan only the closing remark on the time axis is left.
std::string spectraReadoutDetail(const SpectroPanel& panel, const SpectroCache& cache) {
    std::string text;
    const auto item = [&text](const std::string& line) { text += "\n" + line; };
    const dsp::SpectraPlan& plan = panel.plan;
    if (panel.hasPlan) {
        const uint64_t d = std::max<uint32_t>(plan.decimation, 1);
        // Raw samples one column needs: with an FFT of 1024 and decimation 4 the window takes 4096
        // and the filter 112 before it, 4208 in all.
        const uint64_t reach = tapsOf(plan.decimation) - 1;
        const uint64_t window = uint64_t(plan.fftSize) * d;
        // Where this is subtracted from the plan's bins below it is limited to that number, so the
        // unsigned difference cannot wrap.
        const uint32_t shown = plan.displayBins;
        const char* mode = panel.textureDrawn ? tr("纹理（增量上传）") : tr("矩形回落（没有 GL 上下文）");
        text = trFmt(
            "纵轴 %u 行，显示到 %.0f Hz（即「看到多少 Hz」；这一档可信到 %.0f Hz）：绘制 %.0f 个 bin（bin 共 %u 个，"
            "未绘制的 %u 个在该上限之上或落在低通的过渡带与阻带内，其读数无效），每行合并 %u 个 bin 并取最大值。\n"
            "FFT %u 点；一列的窗吃 %llu 个原始样本（= 窗长 × 抽取倍数），低通还要往前提 %llu 个 ⇒ 实际取数 %llu "
            "个；列间隔 %u 个分析样本。\n绘制方式：%s；本帧转换 %u 列像素，栅格从第 %u 列起。",
            plan.rows, panel.topHz, plan.bandEdge, double(shown), plan.bins, plan.bins - std::min(shown, plan.bins),
            plan.binsPerRow, plan.fftSize, (unsigned long long)window, (unsigned long long)reach,
            (unsigned long long)(window + reach), plan.hop, mode, panel.convertedColumns, panel.firstColumn);
        if (panel.overwrittenColumns > 0)
            item(trFmt("左侧 %u 列所需的样本已被新数据覆盖（缓冲区仅保留该时长）：属于覆盖，不是未测量。",
                       panel.overwrittenColumns));
        if (panel.pendingColumns > 0) {
            // The missing time runs from the newest column's end when that lies above 0 and before
            // the view's end, otherwise from the view's start. For a view from 10 s to 20 s, a
            // newest end at 19.5 s gives 500 ms, and none gives 10000 ms.
            const bool fromNewest =
                panel.newestColumnEndSeconds > 0 && panel.newestColumnEndSeconds < panel.viewEndSeconds;
            const double ms =
                (panel.viewEndSeconds - (fromNewest ? panel.newestColumnEndSeconds : panel.viewStartSeconds)) * 1000;
            // Frozen is tested first, so a still panel never gets the sentence promising that the
            // columns will fill in by themselves, whatever its advancing flag says.
            if (panel.frozen)
                item(trFmt(
                    "本面板已静止：右侧 %u 列（尚缺 %.0f ms）在按下「静止画面」时尚未采完，静止期间不会继续生成。\n"
                    "静止画面固定为按下时的区间，恢复跟随后才会继续补齐。",
                    panel.pendingColumns, ms));
            else if (!panel.advancing)
                item(
                    trFmt("已到结尾：右侧 %u 列不会再有数据（数据源不再推进：已停止，或载入的片段已放完），"
                          "画面停在最后一列。",
                          panel.pendingColumns));
            else
                item(
                    trFmt("右侧 %u 列尚未计算完成（还缺 %.0f ms）：每列须等其整个窗口采样完成才能绘制，"
                          "数据仍在推进，这些列会自动补齐。",
                          panel.pendingColumns, ms));
        }
        // The budget flag separates columns merely postponed to later frames from columns that
        // have data but no result, which the user is asked to report.
        if (panel.unexplainedColumns > 0) {
            if (cache.budgetHit)
                item(trFmt("%u 列超出本帧预算（每帧最多补 %u 列）：将在后续几帧中逐步补齐。", panel.unexplainedColumns,
                           kSpectroFrameColumns));
            else
                item(trFmt("有 %u 列在环中有数据但未算出结果（既非空，也非被覆盖；请报告此问题）。",
                           panel.unexplainedColumns));
        }
        if (panel.columnCount >= cache.capacity)
            item(trFmt("缓存宽度 %u 列 ≤ 一屏 %u 列：预算 %zu B 不足，左侧将被挤出。", cache.capacity,
                       panel.columnCount, size_t(cache.bytesUsed())));
        // The step is computed from the same column and row counts as the grid, so the text states
        // how coarse the rectangles are.
        if (!panel.textureDrawn) {
            const uint32_t step = spectroBlockStep(panel.columnCount, plan.rows);
            item(trFmt("回落模式按行、列各每 %u 格取一格（取最大值，不平均），因此时间方向比栅格粗 %u 列。", step,
                       step));
        }
        for (const dsp::SpectraNoteItem& note : plan.notes) item(spectroNoteText(note, plan));
    }
    text += "\n";
    text +=
        tr("横轴：位置跟随本画布（实时模式跟随最新数据，回放模式跟随本画布上方「位置」行的中心），宽度由本面板图下方"
           "的「一屏」决定，不沿用曲线面板的区间（一个频谱窗远宽于曲线的一个像素，二者无法对齐）；两者共用同一套秒"
           "与序号的换算。");
    return text;
}

// Maps a refusal tag to its sentence. An empty tag gets a sentence of its own, and an unknown one
// is shown as it is, so a newly added tag stays visible even before it has a row here.
std::string spectraInvalidSentence(const std::string& tag) {
    struct Row {
        const char* tag;
        const char* sentence;
    };
    static const Row kRows[] = {
        {"no_sample_rate", trKey("还没有生效的采样率：先应用一份信号源配置。")},
        {"no_view",
         trKey("这一屏的秒数为非正数（该栏的「一屏」与环中的样本不匹配）：请调整回放位置，或增大该栏宽度。")},
        {"no_screen", trKey("该栏分配到的屏幕尺寸为 0：请放大画布，或折叠部分栏。")},
        {"bad_resolution", trKey("「频率间隔」必须为大于 0 的数。")},
        {"bad_max_freq", trKey("「看到多少 Hz」必须为大于 0 的数。")},
        {"max_freq_over_nyquist",
         trKey("「看到多少 Hz」超过该采样率的一半：采样定理不允许，此处不会将其夹到刚好可计算的值。")},
        {"max_freq_too_narrow",
         trKey("「看到多少 Hz」不足「频率间隔」的 8 倍：纵轴行数过少，结果将是一条色带而非频谱面板。")},
        {"fft_size_unreachable", trKey("该设置无法算出可用的 FFT 点数（触发了 L0 层的保护限制，请报告此问题）。")},
    };
    if (tag.empty()) return tr("尚未计算出可用设置，且未提供原因");
    // The table holds keys, and translation happens at each lookup; the static table is built once
    // and would otherwise keep the language of the first call.
    for (const Row& row : kRows)
        if (tag == row.tag) return tr(row.sentence);
    return trFmt("该设置无法算出可用的 FFT 点数（错误码 %s）", tag.c_str());
}

// Finds the smallest step that leaves at most 20000 blocks. For 1000 columns and 200 rows, step 3
// gives 334 x 67 = 22378, still too many, and step 4 gives 250 x 50 = 12500, so the result is 4.
// An empty grid gets 1.
uint32_t spectroBlockStep(uint32_t columns, uint32_t rows) {
    if (uint64_t(columns) * rows <= 20000) return 1;
    const uint32_t most = std::max(columns, rows);
    for (uint32_t step = 2; step < most; ++step) {
        // Both divisions round up, so a partly filled block at the edge counts as a whole one.
        const uint64_t blocks = uint64_t((columns + step - 1) / step) * ((rows + step - 1) / step);
        if (blocks <= 20000) return step;
    }
    return most;
}

}  // namespace gui
