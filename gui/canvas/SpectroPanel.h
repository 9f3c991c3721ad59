#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/processing/SpectraPlan.h"

namespace gui {

enum class SpectroStyle : uint8_t { Waterfall = 0, Curve = 1 };
enum class SpectroYUnit : uint8_t { Dbfs = 0, Linear = 1 };

// One analog signal offered to a spectrogram.
struct SpectroChannel {
    uint16_t channel = 0;
    std::string label;
};

// What the canvas body hands a spectrogram each frame.
struct SpectroFeed {
    double timeOriginSeconds = 0.0;  // seconds of display-store sample 0
    bool anchored = false;           // the view is centred on anchorSeconds (playback, not still)
    double anchorSeconds = 0.0;
    bool advancing = false;  // the data still moves on (live acquisition)
    bool frozen = false;     // the canvas stands still
    // Playback: the loader did not serve the canvas's request, so the view stays the canvas's own,
    // blank beyond the samples held, instead of being moved into them.
    bool squeezed = false;
};

// The highest bin of a curve.
struct SpectroPeak {
    bool found = false;
    uint32_t bin = 0;
    double frequencyHz = 0.0;
    double amplitude = 0.0;
    double dbfs = -1e9;
};

// What a spectrogram keeps that the panel kinds' library makes (its analyzer, column cache and
// texture). That library derives from it; the panel owns it, so destroying the panel releases it.
class SpectroAttachment {
public:
    virtual ~SpectroAttachment() = default;
    // Releases the texture (its OpenGL name only while the context is ready) and its pixels.
    virtual void destroyTexture() {}
};

using SpectroRect = std::array<float, 4>;  // x, y, width, height

// The state of a spectrogram panel.
struct SpectroPanel {
    // Settings, stored in layouts.
    std::string plotId = "spec_1";
    double resolutionHz = 20.0;
    double maxFreqHz = 1000.0;
    // The limit was typed or comes from a layout: kept as it is. Until then it starts within the
    // sample rate's half (spectroStartLimit). Not stored in layouts.
    bool maxFreqChosen = false;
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
    dsp::SpectraRequest lastRequest;  // from which the plan in force was made
    dsp::SpectraPlan plan;            // the last plan that succeeded
    bool hasPlan = false;
    uint64_t planFingerprint = 0;
    std::string planError;  // the planning error's tag; empty when planning and set-up succeeded
    uint32_t noteCount = 0;
    uint64_t generation = 0;  // +1 whenever computed data is discarded
    uint64_t lastTotal = 0;   // the store's sample count seen last frame
    uint64_t cacheKey = 0;
    bool repaint = true;  // the next paint converts every column
    uint32_t frozenHop = 0;
    bool fixedColumnWidth = false;
    std::unique_ptr<SpectroAttachment> attachment;

    // A private copy of raw samples taken when a live view froze.
    bool hasSnapshot = false;
    std::vector<float> snapshot;
    uint64_t snapshotBase = 0;

    // Figures of the last frame, for the readouts and for callers that inspect a drawn panel.
    uint32_t columnCount = 0;
    uint32_t missingColumns = 0;
    uint32_t pendingColumns = 0;
    uint32_t overwrittenColumns = 0;
    uint32_t unexplainedColumns = 0;
    bool advancing = true;
    bool frozen = false;
    bool following = true;  // not frozen in the previous frame
    uint64_t frozenTotal = 0;
    uint64_t viewFirstSample = 0;  // the view's raw sample range [first, end)
    uint64_t viewEndSample = 0;
    double endLineSeconds = 0.0;
    uint32_t convertedColumns = 0;
    uint32_t firstColumn = 0;
    uint64_t hopRaw = 0;
    double viewStartSeconds = 0.0;  // while frozen also the view's input, panned and zoomed in the plot
    double viewEndSeconds = 0.0;
    double imageLeftSeconds = 0.0;
    double imageRightSeconds = 0.0;
    double newestColumnEndSeconds = 0.0;
    double topHz = 0.0;
    double effectiveFullScale = 0.0;
    bool textureDrawn = false;
    uint8_t maxBrightness = 0;
    float plotHeight = 0;
    std::array<float, 2> lastPlotSize{};
    SpectroRect plotRect{};
    SpectroRect fullScaleRect{};
    int32_t toolbarRows = 1;
    float toolbarHeight = 0;  // pixels the toolbar took this frame
    std::array<SpectroRect, 2> stepButtonRects{};

    // The waterfall's hover record, reset every frame.
    bool hoverTooltip = false;
    bool hoverWindow = true;
    bool hoverAnyWindow = false;
    int64_t hoverColumn = -1;
    int32_t hoverRow = -1;
    int32_t hoverKind = 0;  // 0 no value, 1 a measured cell without energy, 2 a dB value
    double hoverDbfs = 0.0;
    double hoverRowLowHz = 0.0;
    double hoverRowHighHz = 0.0;
    double hoverColumnStartSeconds = 0.0;
    double hoverColumnEndSeconds = 0.0;
    uint32_t hoverBin = 0;
    double hoverBinHz = 0.0;

    // The curve style's computed spectrum.
    bool lineValid = false;
    bool lineFound = false;
    bool lineHeld = false;
    uint64_t lineFingerprint = 0;
    uint64_t lineKey = 0;
    uint64_t linePosition = 0;
    uint64_t lineRawEnd = 0;
    double lineTakenAtSeconds = 0.0;
    uint32_t lineStep = 0;
    uint32_t lineBinCount = 0;
    double lineRate = 0.0;
    uint64_t lineComputations = 0;
    std::vector<float> linePower;
    std::vector<float> lineRaw;
    std::vector<double> lineX;
    std::vector<double> lineY;
    SpectroPeak linePeak;
    bool lineHovered = false;
    int32_t lineHoverBin = -1;
    double lineHoverHz = 0.0;
    double lineHoverAmplitude = 0.0;
    double lineHoverDbfs = 0.0;
    SpectroRect linePlotRect{};
};

// Binds the signal; false when the panel already shows exactly it (channel and label), which keeps
// every computed column.
bool spectroApplySignal(SpectroPanel& panel, const SpectroChannel& channel);
// Discards what was computed from the data, keeping settings, signal, plan and frozen copy, and
// releases the texture.
void spectroInvalidateData(SpectroPanel& panel);
// The next paint converts every column (after a colour change from outside the toolbar).
void spectroMarkRepack(SpectroPanel& panel);
// The upper limit of a panel whose limit nobody chose: the default 1000 Hz, or half of
// `sampleRate` when that is lower, so that a new panel plans at any rate. A chosen limit stays,
// also above the half, where the panel says why it cannot plan; so does any limit without a rate.
void spectroStartLimit(SpectroPanel& panel, double sampleRate);

}  // namespace gui
