// The trend, histogram and XY panels' toolbars at the widths a canvas takes on a 1280 px window:
// they wrap, and the histogram's statistics line with them, instead of running past the edge.
#include <gtest/gtest.h>

#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/StackLayout.h"
#include "gui/panels/AnalysisPanelsView.h"
#include "gui/plot/PlotStyle.h"
#include "tests/gui/panels/PanelFrames.h"
#include "tests/gui/panels/StoreFixtures.h"

namespace {

gui::AnalysisSourceLayout source(uint16_t channel) {
    gui::AnalysisSourceLayout s;
    s.has = true;
    s.channel = channel;
    return s;
}

struct Width {
    float right = 0;  // the window's content edge
    float used = 0;   // where the rightmost item ends
};

TEST(AnalysisPanelsView, ToolbarsWrapWithinTheirPanelAtEveryWidth) {
    dsp::ChannelStore store;
    store.configure(16, 8, 20000);
    const dsp::RunContext context = panelstest::appliedContext(1000, 16, 8);
    gui::Panel trend, histogram, xy;
    trend.kind = gui::PanelKind::Trend;
    trend.id = "panel_1";
    trend.trend.source = source(2);
    trend.trend.scope = gui::AnalysisScope::TailMs;  // with its window field
    histogram.kind = gui::PanelKind::Histogram;
    histogram.id = "panel_2";
    histogram.histogram.source = source(1);
    dsp::analysis::HistogramResult& r = histogram.histogram.result;
    r.ok = true;
    r.finiteValues = 1000;
    r.minimum = -1000;
    r.maximum = 1000;
    r.mean = -6.55032e-15;
    r.stddev = 583.095;
    xy.kind = gui::PanelKind::XY;
    xy.id = "panel_3";
    xy.xy.sourceX = source(4);
    xy.xy.sourceY = source(5);
    const gui::AnalysisFeed feed;  // not valid: the toolbars only
    std::string notice;
    for (const float width : {990.0f, 480.0f, 320.0f}) {
        panelstest::PanelFrames frames(width);
        gui::plot::createContext();
        for (gui::Panel* panel : {&trend, &histogram, &xy}) {
            Width w;
            float toolbar = 0;
            frames.frame([&] {
                if (panel == &trend) gui::drawTrendPanel(*panel, store, context, feed, 300, true, notice);
                if (panel == &histogram) gui::drawHistogramPanel(*panel, store, context, feed, 300, true, notice);
                if (panel == &xy) gui::drawXYPanel(*panel, store, context, feed, 300, true, notice);
                const ImGuiWindow* window = ImGui::GetCurrentWindow();
                w.right = window->Pos.x + window->Size.x - ImGui::GetStyle().WindowPadding.x;
                w.used = window->DC.CursorMaxPos.x;
                toolbar = panel->minBodyPx;
            });
            EXPECT_LE(w.used, w.right + 0.5f) << panel->id << " at " << width;
            EXPECT_GT(toolbar, gui::kUsablePlotPx) << panel->id << ": the toolbar and a usable plot";
        }
        gui::plot::destroyContext();
    }
}

}  // namespace
