#pragma once

#include <cstdint>
#include <string>

#include "dsp/core/RunContext.h"
#include "dsp/processing/SpectraCore.h"
#include "gui/canvas/SpectroPanel.h"
#include "gui/panels/SpectroCache.h"

// The curve style of a spectrogram: the spectrum of one analysis window as amplitude or dBFS over
// frequency, with its peak. Live it shows the newest complete window, during playback the one whose
// end lies nearest the canvas position; while frozen it holds still.
namespace gui {

// Chooses the window and computes its spectrum when the window moved or the plan or data changed
// (a frozen curve keeps its spectrum), then the plotted points and the peak. [base, limit) is the
// raw range `fetch` serves this frame. False when there is nothing to draw.
bool spectroLineUpdate(SpectroPanel& panel, dsp::SpectraAnalyzer& analyzer, const dsp::RunContext& context,
                       const SpectroFeed& feed, const SpectroFetch& fetch, uint64_t base, uint64_t limit,
                       double fullScale);
// The line below the curve: where the spectrum was taken and its peak.
std::string spectroLineCaption(const SpectroPanel& panel);

// One frame of the curve style below the toolbar; the plot is plotWidth x panel.plotHeight.
void drawSpectroLine(SpectroPanel& panel, const dsp::RunContext& context, const SpectroFeed& feed,
                     const SpectroFetch& fetch, uint64_t base, uint64_t limit, double fullScale, float plotWidth);

}  // namespace gui
