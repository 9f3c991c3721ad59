// The trend, histogram and XY panels drawn by the canvas host over the virtual device's waves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "PageFrames.h"

namespace {

using namespace panelstest;

gui::AnalysisSourceLayout source(uint16_t channel) {
    gui::AnalysisSourceLayout s;
    s.has = true;
    s.channel = channel;
    return s;
}

class AnalysisOnThePage : public PageFrames {
protected:
    // A canvas with a trend, a histogram and an XY panel over the newest `tailMs` of channel 0.
    void threePanels(double tailMs) {
        gui::addCanvas(page.host());
        std::string error;
        for (gui::PanelKind kind : {gui::PanelKind::Trend, gui::PanelKind::Histogram, gui::PanelKind::XY})
            ASSERT_TRUE(gui::addPanel(page.host(), 0, kind, error)) << error;
        // XY takes both axes from the same channel, so each pair has equal values and belongs on
        // the diagonal.
        trend().source = hist().source = xy().sourceX = xy().sourceY = source(0);
        trend().scope = hist().scope = xy().scope = gui::AnalysisScope::TailMs;
        trend().tailMs = hist().tailMs = xy().tailMs = tailMs;
    }
    // The index is the order in which threePanels() added the panels, so changing the order there
    // breaks these accessors.
    gui::TrendPanelState& trend() { return panel(0, 0).trend; }
    gui::HistogramPanelState& hist() { return panel(0, 1).histogram; }
    gui::XYPanelState& xy() { return panel(0, 2).xy; }
    uint64_t written() const { return engine.store().trace(0)->samplesWritten(); }
};

TEST_F(AnalysisOnThePage, TheStatisticsOfTheVirtualWavesAreRight) {
    threePanels(1000);
    // A fatal assertion in a helper only leaves the helper, so the test has to stop by itself
    // before it touches panels that may not exist.
    if (HasFatalFailure()) return;
    trend().windowMs = 100;  // five periods of 50 Hz
    applyAndStart(engine, virtualDevice(2, -1, dsp::kWaveSine));
    if (HasFatalFailure()) return;
    // 1000 ms are 10000 samples here, so waiting for 12000 makes sure the whole tail is filled.
    ASSERT_TRUE(waitFor([&] { return written() >= 12000; }));
    frame(1.0f);

    const auto& points = trend().result.points;
    ASSERT_TRUE(trend().result.ok) << trend().why;
    ASSERT_EQ(points.size(), 10u);
    // A sine of amplitude 8000 has an RMS of 8000 / √2, about 5657, and the tolerance of 0.5 % is
    // about 28. Windows of whole periods make this independent of the phase at which they start.
    for (const auto& p : points) EXPECT_NEAR(p.value, 8000 / std::sqrt(2.0), 8000 / std::sqrt(2.0) * 0.005);
    EXPECT_NEAR(points[1].time - points[0].time, 0.1, 1e-9);

    const auto& r = xy().result;
    ASSERT_TRUE(r.ok) << xy().why;
    ASSERT_EQ(r.gridColumns, 100u);
    uint64_t onDiagonal = 0;
    for (uint64_t row = 0; row < r.gridRows; ++row)
        for (uint64_t column = 0; column < r.gridColumns; ++column) {
            if (!(r.density[row * r.gridColumns + column] > 0)) continue;
            ASSERT_EQ(row, column) << "off the diagonal";
            ++onDiagonal;
        }
    // Around its zero crossings the sine skips cells: 251 codes a sample against cells of 160.
    EXPECT_GT(onDiagonal, 60u);
}

TEST_F(AnalysisOnThePage, TheHistogramOfATriangleOverWholePeriodsIsFlat) {
    threePanels(1000);
    if (HasFatalFailure()) return;
    dsp::ApplyConfig config = virtualDevice(1, -1, dsp::kWaveTriangle);
    config.wave.frequencyHz = 1;  // 1000 ms is one period
    applyAndStart(engine, config);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return written() >= 10000; }));
    frame(1.0f);
    const auto& r = hist().result;
    ASSERT_TRUE(r.ok) << hist().why;
    ASSERT_EQ(r.finiteValues, 10000u);
    ASSERT_EQ(r.bins.size(), 15u);
    // A triangle spends equal time at every level, so over one full period each bin expects 10000
    // / 15, about 667 values, wherever the period starts. The 1 % allowed is between 6 and 7
    // values.
    const double mean = 10000.0 / 15;
    for (const auto& bin : r.bins) EXPECT_NEAR(double(bin.count), mean, mean * 0.01) << bin.lower;
    EXPECT_NEAR(r.mean, 0, 8000 * 0.001);
}

TEST_F(AnalysisOnThePage, AFrozenCanvasKeepsItsResultsWhileAcquisitionRuns) {
    threePanels(200);
    if (HasFatalFailure()) return;
    applyAndStart(engine, virtualDevice(2, -1, dsp::kWaveTriangle));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return written() >= 4000; }));
    frame(1.0f);
    ASSERT_TRUE(trend().result.ok && hist().result.ok && xy().result.ok);

    // The flag is a request that the next frame carries out, which is why the canvas is checked
    // only after a frame. Setting it again further down lets the canvas move.
    page.host().canvases[0].freezeToggle = true;
    frame(1.0f);
    ASSERT_TRUE(page.host().canvases[0].frozen);
    ASSERT_TRUE(trend().held && hist().held && xy().held);
    // Taken by value, because the references into the panel would follow any later recomputation
    // and the comparison would prove nothing.
    const auto trendPoints = trend().result.points;
    const auto bins = hist().result.bins;
    const auto density = xy().result.density;
    const uint64_t frozenAt = written();

    // 3000 new samples exceed the 200 ms tail of 2000, so by now the live range lies wholly behind
    // the frozen one. The last check relies on this when it expects the first live point to be
    // later than the last frozen one.
    ASSERT_TRUE(waitFor([&] { return written() >= frozenAt + 3000; }));
    for (int i = 0; i < 3; ++i) frame(1.0f);  // every refresh falls due
    ASSERT_EQ(trend().result.points.size(), trendPoints.size());
    for (size_t i = 0; i < trendPoints.size(); ++i) {
        EXPECT_EQ(trend().result.points[i].time, trendPoints[i].time);
        EXPECT_EQ(trend().result.points[i].value, trendPoints[i].value);
    }
    ASSERT_EQ(hist().result.bins.size(), bins.size());
    for (size_t i = 0; i < bins.size(); ++i) EXPECT_EQ(hist().result.bins[i].count, bins[i].count);
    EXPECT_EQ(xy().result.density, density);

    page.host().canvases[0].freezeToggle = true;
    frame(1.0f);
    EXPECT_FALSE(trend().held || hist().held || xy().held);
    EXPECT_GT(trend().result.points.front().time, trendPoints.back().time) << "live data again";
}

}  // namespace
