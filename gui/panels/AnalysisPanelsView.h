#pragma once

#include <string>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/panels/AnalysisPanelsCommon.h"

// The trend, histogram and XY panels: a toolbar row, the checks of the feed and the sources, the
// frame's computation when due, and a plot of the stored result. Editable and notice are not used.
namespace gui {

void drawTrendPanel(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                    const AnalysisFeed& feed, float bodyHeight, bool editable, std::string& notice);
void drawHistogramPanel(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                        const AnalysisFeed& feed, float bodyHeight, bool editable, std::string& notice);
void drawXYPanel(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context, const AnalysisFeed& feed,
                 float bodyHeight, bool editable, std::string& notice);

// Installs the three kinds' operations for the canvas host.
void registerAnalysisPanelKinds();

}  // namespace gui
