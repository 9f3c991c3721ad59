#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/processing/SpectraPlan.h"

namespace gui {

enum class SpectroStyle : uint8_t { Waterfall = 0, Curve = 1 };
enum class SpectroYUnit : uint8_t { Dbfs = 0, Linear = 1 };

// One analog signal offered to a spectrogram.
struct SpectroChannel {
    uint16_t channel = 0;
    std::string label;
};

// The highest bin of a curve.
struct SpectroPeak {
    bool found = false;
    uint32_t bin = 0;
    double frequencyHz = 0.0;
    double amplitude = 0.0;
    double dbfs = -1e9;
};

// What a spectrogram keeps that the panel kinds' library makes (its column cache and texture).
// That library derives from it; the panel owns it, so destroying the panel releases it.
class SpectroAttachment {
public:
    virtual ~SpectroAttachment() = default;
};

// The state of a spectrogram panel.
struct SpectroPanel {
    // Settings, stored in layouts.
    std::string plotId = "spec_1";
    double resolutionHz = 20.0;
    double maxFreqHz = 1000.0;
    dsp::SpectraWindow window = dsp::SpectraWindow::Hann;
    double dbFloor = -90.0;
    double dbRange = 90.0;
    double fullScale = 0.0;  // 0: the sample type's full scale
    double windowSeconds = 1.0;
    SpectroStyle style = SpectroStyle::Waterfall;
    SpectroYUnit yUnit = SpectroYUnit::Dbfs;
    bool hasSignal = false;
    uint16_t signalChannel = 0;
    std::string signalName;

    // The plan in force and the data computed for it.
    dsp::SpectraPlan plan;  // the last plan that succeeded
    bool hasPlan = false;
    uint64_t planFingerprint = 0;
    uint64_t generation = 0;  // +1 whenever computed data is discarded
    bool repaint = true;      // the next paint converts every column
    std::unique_ptr<SpectroAttachment> attachment;

    bool hasSnapshot = false;  // a private copy of raw samples taken when a live view froze

    // The view's raw sample range [first, end) in the last frame.
    uint64_t viewFirstSample = 0;
    uint64_t viewEndSample = 0;

    // The curve style's computed spectrum.
    bool lineValid = false;
    bool lineFound = false;
    bool lineHeld = false;
    uint64_t lineFingerprint = 0;
    uint64_t lineKey = 0;
    uint64_t linePosition = 0;
    uint64_t lineRawEnd = 0;
    double lineTakenAtSeconds = 0.0;
    SpectroPeak linePeak;
};

// Binds the signal; false when the panel already shows exactly it (channel and label), which keeps
// every computed column.
bool spectroApplySignal(SpectroPanel& panel, const SpectroChannel& channel);
// Discards what was computed from the data, keeping settings, signal, plan and frozen copy.
void spectroInvalidateData(SpectroPanel& panel);

}  // namespace gui
