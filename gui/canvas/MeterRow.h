#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gui {

// Stored as integers in layouts: the values are fixed.
enum class MeterStat : uint8_t {
    Current = 0,
    Min = 1,
    Max = 2,
    PeakToPeak = 3,
    Mean = 4,
    Rms = 5,
    Level = 6,
    Duty = 7
};
enum class MeterScope : uint8_t { Screen = 0, Cursors = 1, Tail = 2 };

constexpr size_t kMeterMaxCells = 8;

// One big reading of a meter row.
struct MeterCell {
    bool analog = true;
    uint16_t channel = 0;
    MeterStat stat = MeterStat::Current;
    MeterScope scope = MeterScope::Screen;
    double tailMs = 100.0;
    int32_t digits = 3;
    bool alarmOn = false;
    double alarmLo = 0.0;
    double alarmHi = 0.0;
    // Result of the last refresh.
    bool hasValue = false;
    double value = 0.0;
    bool level = false;
    bool inAlarm = false;
    std::string text;
    std::string note;
    std::array<float, 4> rect{};  // x, y, w, h of the cell when last drawn
};

// The state of a meter-row panel.
struct MeterRow {
    std::vector<MeterCell> cells;  // 0 to 8, left to right
    double refreshHz = 2.0;
    double nextRefreshAt = 0.0;
    // The canvas's ranges of this frame.
    uint64_t screenFrom = 0;
    uint64_t screenTo = 0;
    bool frozen = false;
    bool cursorsOn = false;
    uint64_t cursorFrom = 0;
    uint64_t cursorTo = 0;
    std::vector<float> statsScratch;
    std::vector<uint64_t> edgeScratch;
};

// Sets the number of cells (at most 8): trailing cells go with their bindings, new ones are default
// cells. `note` says what was cut, else it is empty.
void meterResize(MeterRow& row, size_t count, std::string& note);

}  // namespace gui
