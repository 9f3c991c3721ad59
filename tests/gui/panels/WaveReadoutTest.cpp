/*
 * These tests pin the text a wave panel shows about itself: the scale suffix and label of a trace,
 * and the multi-line readout of state, visible range, cursors and shown curves. The readout test
 * fills a widget by hand, without drawing it, and compares whole strings. It depends on the global
 * translator and language, so both are put back before it ends.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/panels/WaveReadout.h"

namespace {

TEST(WaveReadout, ScaleSuffixesAlwaysSignTheOffset) {
    struct Case {
        double gain, offset;
        const char* suffix;
    };
    // The suffix is empty only for gain 1 with offset 0; an offset brings the gain along even when
    // that is 1. Numbers keep four significant digits, so 1.23456 reads 1.235.
    const Case cases[] = {
        {1, 0, ""}, {2, -0.5, " ×2 -0.5"}, {1, 3, " ×1 +3"}, {0.5, 0, " ×0.5"}, {1.23456, 1e-7, " ×1.235 +1e-07"}};
    for (const Case& c : cases)
        EXPECT_EQ(gui::waveScaleSuffix(c.gain, c.offset), c.suffix) << c.gain << " " << c.offset;
    // An unnamed trace is labelled by its channel counted from one: 6 gives CH7.
    gui::TraceBind t;
    t.channel = 6;
    char buffer[16];
    EXPECT_STREQ(gui::waveTraceLabel(t, buffer, sizeof buffer), "CH7");
    t.name = "Ua%s##x";
    EXPECT_STREQ(gui::waveTraceLabel(t, buffer, sizeof buffer), "Ua%s##x");
}

TEST(WaveReadout, TheReadoutListsStateRangeCursorsAndShownTraces) {
    korvessan::g_translator = gui::tr;
    gui::WaveWidget w;
    w.title = "曲线 3";
    w.followLatest = false;
    w.snapshotTaken = true;
    w.visibleT0 = 1.5;
    w.visibleT1 = 2.25;
    w.windowSeconds = 0.75;
    w.sampleRate = 10000;
    w.traces = {{0, "Ua", 1, 0, false}, {1, "", 1, 0, false}, {2, "Ub", 1, 0, true}, {3, "Ic", 2, 0, false}};
    EXPECT_EQ(gui::formatPlotReadout(w),
              "该面板：曲线 3（快照）\n"
              "可见区间：1.500000 到 2.250000 s，共 0.750000 s\n"
              "一屏：0.750 s，采样率：10000 Hz\n"
              "游标没开\n"
              "曲线：Ua / Ic\n");
    w.cursorsOn = true;
    w.cursorA = 1.6;
    w.cursorB = 1.7;
    // The point count in the expected text is this distance times the sample rate: 0.1 s x 10000
    // Hz = 1000.
    w.deltaX = 0.1;
    w.inverseDeltaX = 10;
    w.followLatest = true;
    for (gui::TraceBind& t : w.traces) t.hidden = true;
    EXPECT_EQ(gui::formatPlotReadout(w),
              "该面板：曲线 3（跟随）\n"
              "可见区间：1.500000 到 2.250000 s，共 0.750000 s\n"
              "一屏：0.750 s，采样率：10000 Hz\n"
              "游标 A：1.600000 s，B：1.700000 s\n"
              "ΔX = 0.100000 s（1000 点）  1/ΔX = 10.0000 Hz\n"
              "曲线：没有显示中的曲线\n");
    gui::setLang(gui::Lang::English);
    w.followLatest = false;
    w.snapshotTaken = false;
    const std::string english = gui::formatPlotReadout(w);
    gui::setLang(gui::Lang::Chinese);
    EXPECT_EQ(english.substr(0, english.find('\n')), "Panel: 曲线 3 (Frozen)") << english;
    korvessan::g_translator = nullptr;
}

}  // namespace
