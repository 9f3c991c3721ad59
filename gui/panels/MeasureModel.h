#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/ChannelTrace.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/MeasureTable.h"

// The measure table's behaviour over values: the column choice, the refresh of every row from the
// display store, frequency by hysteresis zero crossings, 10 % to 90 % edge times and the number
// format. Ranges, heads and the duty cycle are the meter row's. Interface thread only.
namespace gui {

// One displayed column.
enum class MeasureCol : uint8_t {
    Last = 0,
    Min = 1,
    Max = 2,
    PeakToPeak = 3,
    Mean = 4,
    Rms = 5,
    Duty = 6,
    Frequency = 7,
    Period = 8,
    Rise = 9,
    Fall = 10
};

struct FrequencyResult {
    bool ok = false;
    double frequency = 0.0;  // Hz
    double period = 0.0;     // s
    int32_t cycles = 0;      // whole periods used
    std::string note;
};

struct EdgeResult {
    bool ok = false;
    double rise = 0.0;  // s, median 10 % -> 90 %
    double fall = 0.0;  // s, median 90 % -> 10 %
    int32_t riseCount = 0;
    int32_t fallCount = 0;
    std::string note;
};

constexpr uint64_t kMeasureEdgeSpanCap = 262144;  // samples edge times read one by one, never cut

// The columns shown, in code order: frequency brings period, edges bring both times.
std::vector<MeasureCol> measureVisibleColumns(const MeasureColumns& cols);
// Recomputes the range and every row; frequency and edges only when their columns are chosen.
void measureRefresh(MeasureTable& table, const dsp::ChannelStore& store, const dsp::RunContext& context);
// Mean period between the first and the latest of at least three upward midline crossings (5 %
// hysteresis) of the newest `maxSamples` of [first, end); gaps are never bridged. Samples within a few
// float steps of each other have no amplitude, neither here nor for edges.
FrequencyResult measureFrequency(const dsp::ChannelTrace& trace, uint64_t first, uint64_t end, double sampleRate,
                                 uint64_t maxSamples);
// Median 10 % -> 90 % rise and 90 % -> 10 % fall of [first, end), read sample by sample; refuses
// spans above 262144 samples.
EdgeResult measureEdges(const dsp::ChannelTrace& trace, uint64_t first, uint64_t end, double sampleRate);
// One cell's text: fixed point, 0..8 decimals, at most 63 characters.
std::string measureFormat(double value, int32_t digits, bool percent);

}  // namespace gui
