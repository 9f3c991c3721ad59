#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/core/DataTerminalCore.h"
#include "gui/canvas/MeasureTable.h"
#include "gui/canvas/MeterRow.h"

// The ranges the layout reader accepts, bounds included. A capture of the live page keeps its values
// inside them, so that every saved layout can be read again.
namespace gui {

// Whole-number codes.
constexpr int32_t kLayoutMaxVersion = 999;
constexpr int32_t kLayoutMaxMeterStat = static_cast<int32_t>(MeterStat::Duty);
constexpr int32_t kLayoutMaxMeterScope = static_cast<int32_t>(MeterScope::Tail);  // also a measure table's
constexpr int32_t kLayoutMaxDigits = 6;
constexpr int32_t kLayoutMaxLineEnding = static_cast<int32_t>(dsp::TerminalLineEnding::CrLf);

// The contour share of a canvas (and of a whole page in old layouts) and a plot's lane share.
constexpr double kLayoutMinShare = 0.0;
constexpr double kLayoutMaxShare = 1.0;

// A measure table's rows.
constexpr size_t kLayoutMaxMeasureRows = kMeasureMaxRows;

// Data terminal.
constexpr uint32_t kTerminalMinKb = 8;
constexpr uint32_t kTerminalMaxKb = 65536;
constexpr double kTerminalMinSidebarShare = 0.15;
constexpr double kTerminalMaxSidebarShare = 0.6;
constexpr double kTerminalMinSendShare = 0.15;
constexpr double kTerminalMaxSendShare = 0.7;
constexpr uint32_t kTerminalMinPeriodMs = 20;
constexpr uint32_t kTerminalMaxPeriodMs = 3600000;
constexpr size_t kTerminalMaxSendTextBytes = 4096;  // UTF-8 bytes, not characters

// The tests of the reader: both false for a value that is not finite. Rates, windows, the plot's
// span, the panel weight and the spectrogram's spacing, top frequency and dB range must be positive;
// its full scale in [0, max].
constexpr bool layoutPositive(double v) { return v > 0.0 && v <= std::numeric_limits<double>::max(); }
constexpr bool layoutInRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace gui
