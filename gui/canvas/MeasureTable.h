#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/canvas/MeterRow.h"

namespace gui {

constexpr size_t kMeasureMaxRows = 8;

// Which quantities the table shows, by their layout keys.
struct MeasureColumns {
    bool cur = true;
    bool min = true;
    bool max = true;
    bool peak = true;
    bool mean = true;
    bool rms = true;
    bool duty = true;
    bool freq = false;
    bool edge = false;

    bool operator==(const MeasureColumns&) const = default;
};

// One signal row and the results of its last refresh.
struct MeasureEntry {
    bool analog = true;
    uint16_t channel = 0;
    bool valid = false;
    double last = 0.0;
    double min = 0.0;
    double max = 0.0;
    double peakToPeak = 0.0;
    double mean = 0.0;
    double rms = 0.0;
    bool level = false;
    bool dutyValid = false;
    double duty = 0.0;
    std::string reason;
    std::string detail;
    bool freqValid = false;
    double frequency = 0.0;
    double period = 0.0;
    std::string freqNote;
    bool edgeValid = false;
    double rise = 0.0;
    double fall = 0.0;
    std::string edgeNote;
};

// The state of a measure-table panel.
struct MeasureTable {
    std::vector<MeasureEntry> rows;  // at most 8
    MeterScope scope = MeterScope::Screen;
    double tailMs = 100.0;
    double refreshHz = 2.0;
    int32_t digits = 3;
    MeasureColumns cols;
    double nextRefreshAt = 0.0;
    // The canvas's ranges of this frame.
    uint64_t screenFrom = 0;
    uint64_t screenTo = 0;
    bool frozen = false;
    bool cursorsOn = false;
    uint64_t cursorFrom = 0;
    uint64_t cursorTo = 0;
    // Range of the last refresh.
    bool rangeOk = false;
    uint64_t rangeFrom = 0;
    uint64_t rangeTo = 0;
    std::string rangeNote;
    std::vector<float> statsScratch;
    std::vector<uint64_t> edgeScratch;
};

// Appends a row for the signal; false with a sentence when it is already there or the table is full.
bool measureAddRow(MeasureTable& table, bool analog, uint16_t channel, std::string& message);
// Removes the row; an index past the end does nothing.
void measureRemoveRow(MeasureTable& table, size_t index);

}  // namespace gui
