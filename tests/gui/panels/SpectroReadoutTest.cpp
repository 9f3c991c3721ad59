/*
 * Pins the wording of the spectrogram's readout: the one-line summary, the sentences for planning
 * errors and notes, and the longer detail text. Plans come from the real planner, while panel and
 * cache fields are filled in by hand, so no samples are analyzed. Most checks look for a fragment
 * with its numbers already formatted, which catches wrong units and rounding as well as wrong
 * text. The last test covers the coarsening used when the picture is drawn as rectangles.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/panels/SpectroReadout.h"
#include "tests/gui/panels/SpectroFixtures.h"

namespace {

// The size is compared first because the subtraction would wrap for a text shorter than the tail.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SpectroReadout, TheSummaryNamesTheColumnWidthNote) {
    dsp::SpectraPlan plan = spectrotest::planOf(20, 1000, dsp::SpectraWindow::Hann);
    ASSERT_TRUE(plan.ok);
    // The numbers follow from N 256 at decimation 2: 5000 / 256 = 19.53 Hz, 512 raw samples at 10
    // kHz = 51.2 ms, and a hop of 64 raw samples = 6.4 ms.
    EXPECT_EQ(gui::spectraReadoutText(plan),
              "实际间隔 19.53 Hz · 一窗 51.2 ms · 一列 6.4 ms · 分析 5000 Hz（源 10000 Hz，抽取 2 倍）");
    plan.notes.push_back({dsp::SpectraNoteItem::FixedHopTooManyColumns, 300, 100});
    EXPECT_TRUE(endsWith(gui::spectraReadoutText(plan), " · 列宽已固定为按下时的值，本视图无法容纳全部列"));
    plan.notes.back().kind = dsp::SpectraNoteItem::HopEnlarged;
    EXPECT_TRUE(endsWith(gui::spectraReadoutText(plan), " · 列宽已为容纳而加粗"));

    // The translator and the language are global to the process. Both are put back at the end, or
    // later tests that expect the Chinese text would depend on the order of running.
    korvessan::g_translator = gui::tr;
    gui::setLang(gui::Lang::English);
    EXPECT_EQ(gui::spectraReadoutText(plan).rfind("Actual spacing 19.53 Hz", 0), 0u) << gui::spectraReadoutText(plan);
    gui::setLang(gui::Lang::Chinese);
    korvessan::g_translator = nullptr;
}

TEST(SpectroReadout, PlanningErrorsHaveTheirSentences) {
    EXPECT_EQ(gui::spectraInvalidSentence(""), "尚未计算出可用设置，且未提供原因");
    EXPECT_EQ(gui::spectraInvalidSentence("bad_resolution"), "「频率间隔」必须为大于 0 的数。");
    EXPECT_EQ(gui::spectraInvalidSentence("no_sample_rate"), "还没有生效的采样率：先应用一份信号源配置。");
    // Tags are matched whole: a trailing space makes this one unknown, and it is quoted in the
    // general sentence.
    EXPECT_EQ(gui::spectraInvalidSentence("no_sample_rate "),
              "该设置无法算出可用的 FFT 点数（错误码 no_sample_rate ）");
    EXPECT_EQ(gui::spectraInvalidSentence("%s%n"), "该设置无法算出可用的 FFT 点数（错误码 %s%n）") << "a tag is text";
}

TEST(SpectroReadout, TheNotesTellTheirValues) {
    dsp::SpectraPlan plan = spectrotest::planOf(20, 1000, dsp::SpectraWindow::Hann);
    // Kinds are given as raw numbers so that 9, which has no sentence of its own, can be passed as
    // well. What a and b mean depends on the kind. Some figures come from the plan instead, such
    // as the 51.200 ms window in kind 3.
    const struct {
        uint8_t kind;
        double a, b;
        const char* part;
    } cases[] = {
        {0, 20, 19.53125, "请求的间隔为 20 Hz，实际为 19.53 Hz"},
        {1, 0.0512, 0.01, "一窗 0.051 s 长于一屏 0.010 s"},
        {2, 12, 10, "一屏需要 12.00 s，而缓冲区仅保留 10.00 s"},
        {3, 40, 0.0064, "仅有 40 列独立信息（一窗 51.200 ms"},
        {4, 0.0064, 0.0128, "从最细可给的 6.400 ms 加粗到 12.800 ms"},
        {5, 300, 100, "（每列 6.400 ms）：本屏需要绘制 300 列，最多可绘制 100 列"},
        {6, 52, 30, "纵轴 30 行无法容纳通带内的 52 个 bin：每行取约 1 个 bin"},
        {9, 0, 0, "有报告项无法识别"},
    };
    for (const auto& c : cases) {
        const std::string text = gui::spectroNoteText({c.kind, c.a, c.b}, plan);
        EXPECT_TRUE(has(text, c.part)) << text;
    }
}

TEST(SpectroReadout, TheDetailExplainsTheMissingColumns) {
    gui::SpectroPanel panel;
    gui::SpectroCache cache;
    EXPECT_EQ(gui::spectraReadoutDetail(panel, cache).rfind("\n横轴：位置跟随本画布", 0), 0u) << "no plan in force";
    EXPECT_EQ(gui::spectraReadoutLine(panel), "尚无已生效的设置。");

    panel.plan = spectrotest::planOf(20, 1000, dsp::SpectraWindow::Hann);
    panel.hasPlan = true;
    // 52 bins of 19.53125 Hz, shown rounded as 1016 Hz.
    panel.topHz = 1015.625;
    panel.columnCount = 158;
    panel.viewStartSeconds = 1;
    panel.viewEndSeconds = 2;
    // The newest column ends 0.1 s before the view does, which is the 100 ms the texts report as
    // lacking.
    panel.newestColumnEndSeconds = 1.9;
    panel.pendingColumns = 2;
    panel.overwrittenColumns = 3;
    panel.unexplainedColumns = 4;
    cache.adopt(panel.plan, 1);
    // The same counts of missing columns are explained differently by state: still being computed
    // when live, at rest when frozen, and never to come at the end. The transform has 256 / 2 + 1
    // = 129 bins, so 77 are not drawn; 512 + 56 gives the 568 samples fetched.
    const struct {
        const char* name;
        bool frozen, advancing, budgetHit, texture;
        std::vector<const char*> parts;
    } cases[] = {
        {"live",
         false,
         true,
         true,
         true,
         {"纵轴 52 行，显示到 1016 Hz", "绘制 52 个 bin（bin 共 129 个，未绘制的 77 个",
          "FFT 256 点；一列的窗吃 512 个原始样本", "低通还要往前提 56 个 ⇒ 实际取数 568 个",
          "绘制方式：纹理（增量上传）", "左侧 3 列所需的样本已被新数据覆盖", "右侧 2 列尚未计算完成（还缺 100 ms）",
          "4 列超出本帧预算（每帧最多补 128 列）"}},
        {"frozen",
         true,
         false,
         false,
         false,
         {"本面板已静止：右侧 2 列（尚缺 100 ms）", "有 4 列在环中有数据但未算出结果", "矩形回落（没有 GL 上下文）",
          "回落模式按行、列各每 1 格取一格"}},
        {"at the end", false, false, false, true, {"已到结尾：右侧 2 列不会再有数据"}},
    };
    for (const auto& c : cases) {
        panel.frozen = c.frozen;
        panel.advancing = c.advancing;
        panel.textureDrawn = c.texture;
        cache.budgetHit = c.budgetHit;
        const std::string text = gui::spectraReadoutDetail(panel, cache);
        for (const char* part : c.parts) EXPECT_TRUE(has(text, part)) << c.name << ": " << part << "\n" << text;
        EXPECT_TRUE(has(text, "\n请求的间隔为 20 Hz，实际为 19.53 Hz")) << "the plan's notes";
        EXPECT_FALSE(has(text, "缓存宽度")) << c.name;
    }
    // The width warning already applies when the columns equal the capacity; the 158 columns above
    // stayed below it.
    panel.columnCount = cache.capacity;
    char crowded[128];
    std::snprintf(crowded, sizeof crowded, "缓存宽度 %u 列 ≤ 一屏 %u 列：预算 %zu B 不足", cache.capacity,
                  cache.capacity, size_t(cache.bytesUsed()));
    EXPECT_TRUE(has(gui::spectraReadoutDetail(panel, cache), crowded));
}

TEST(SpectroReadout, TheFallbackDrawsAtMost20000Blocks) {
    // The step is the smallest that keeps the block count, rounded up in both directions, within
    // 20000. For 2000 x 100 a step of 3 gives 667 * 34 = 22678, too many, and 4 gives 500 * 25 =
    // 12500. Exactly 20000 blocks need no coarsening, and an empty picture gives 1.
    const struct {
        uint32_t columns, rows, step;
    } cases[] = {{2000, 100, 4}, {200, 100, 1}, {201, 100, 2}, {100000, 1, 5}, {1, 1, 1}, {0, 100, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(gui::spectroBlockStep(c.columns, c.rows), c.step) << c.columns << "x" << c.rows;
}

}  // namespace
