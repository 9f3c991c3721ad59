#pragma once

#include <cstdint>

#include "dsp/processing/SpectraCore.h"
#include "gui/canvas/SpectroPanel.h"

// The values behind a spectrogram's curve style: which analysis window to show, a bin's level in
// the chosen unit and the highest bin.
namespace gui {

// 0: the newest complete window; 1: the window whose end lies nearest a raw sample position.
enum class SpectroLineTarget : uint8_t { Newest = 0, Nearest = 1 };

struct SpectroLinePick {
    bool found = false;
    uint64_t position = 0;  // first analysis sample of the window
    uint64_t rawEnd = 0;    // raw position where the window ends: D x (position + N)
};

struct SpectroLevel {
    double amplitude = 0.0;  // single-sided, in the signal's units
    double dbfs = 0.0;
};

// The window among the candidates k x step (analysis samples) whose raw span lies inside [lo, hi).
SpectroLinePick spectroLineWindow(const dsp::SpectraAnalyzer& analyzer, uint64_t target, uint64_t lo, uint64_t hi,
                                  uint64_t step, SpectroLineTarget kind);
SpectroLevel spectroLineValues(float power, uint32_t bin, uint32_t fftSize, double windowSum, double fullScale);
// The plotted value: the amplitude within [0, full scale], or the dBFS value within
// [floor, floor + range] (no energy at the floor; NaN stays NaN).
double spectroLinePlotY(SpectroYUnit unit, double amplitude, double dbfs, double dbFloor, double dbRange,
                        double fullScale);
// The highest power (the lowest bin among equal ones, never NaN); not found unless it is above 0.
SpectroPeak spectroLinePeak(const float* values, uint32_t count, double binHz, uint32_t fftSize, double windowSum,
                            double fullScale);

}  // namespace gui
