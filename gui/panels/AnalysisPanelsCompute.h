#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/AnalysisCore.h"
#include "gui/canvas/AnalysisPanels.h"
#include "gui/panels/AnalysisPanelsCommon.h"

// The trend, histogram and XY panels' work of a frame without drawing, once the feed is valid and
// the sources are chosen: the frozen copy's upkeep (held while the canvas stands still), then a
// computation when one is due. Each returns whether it computed.
namespace gui {

constexpr uint32_t kTrendPoints = 1024;
constexpr uint32_t kHistogramBins = 64;
constexpr uint32_t kXYCells = 10000;

bool refreshTrend(TrendPanelState& state, const dsp::ChannelStore& store, const AnalysisFeed& feed, double now);
bool refreshHistogram(HistogramPanelState& state, const dsp::ChannelStore& store, const AnalysisFeed& feed, double now);
bool refreshXY(XYPanelState& state, const dsp::ChannelStore& store, const AnalysisFeed& feed, double now);

// The point whose time is nearest to x, the first of equals; the point count when there is none.
size_t nearestTrendPoint(const std::vector<dsp::analysis::TrendPoint>& points, double x);
// The bin holding x (the last one also its upper edge); -1 outside every bin.
int histogramBinAt(const dsp::analysis::HistogramResult& result, double x);
// The common width of the bars: the widest bin's, or 1 when no bin has a positive width.
double histogramBarWidth(const dsp::analysis::HistogramResult& result);
// The histogram toolbar's status text: the result's statistics and sampling only while its bars are
// `shown` (a result kept from an earlier range is not what the panel shows), and the cut note.
std::string histogramStatusText(const dsp::analysis::HistogramResult& result, bool shown, bool clipped);

// What the XY heat map spans: the result's ranges, each widened by 0.5 on both sides when empty.
struct XYBounds {
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
};
XYBounds xyBounds(const dsp::analysis::XYResult& result);
// The grid cell under (x, y), kept inside the grid, with its centre and count.
struct XYCellPick {
    uint64_t column = 0;
    uint64_t row = 0;
    double x = 0;
    double y = 0;
    uint64_t count = 0;
};
bool xyCellAt(const dsp::analysis::XYResult& result, const XYBounds& bounds, double x, double y, XYCellPick& pick);

}  // namespace gui
