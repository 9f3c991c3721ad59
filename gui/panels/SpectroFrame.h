#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "dsp/processing/SpectraCore.h"
#include "gui/canvas/SpectroPanel.h"
#include "gui/panels/SpectroCache.h"
#include "gui/panels/SpectroTexture.h"

// One frame of a spectrogram over values: the view's raw range, the plan, the columns computed and
// gathered, their classification and the texture's pixels. The view draws what this leaves.
namespace gui {

// What this library attaches to a spectrogram panel.
class SpectroWorks : public SpectroAttachment {
public:
    void destroyTexture() override;

    dsp::SpectraAnalyzer analyzer;  // configured for the plan in force
    SpectroCache cache;
    std::unique_ptr<SpectroTexture> texture;  // made on the first frame with an OpenGL context
    std::vector<uint8_t> lut;                 // 256 RGBA entries, rebuilt every frame
    std::vector<dsp::SpectraCell> viewCells;  // the view's columns, column j at j x rows
    std::vector<uint8_t> viewPresent;         // per view column: 1 when its cells came from the cache
};

// The panel's works, made when it has none.
SpectroWorks& spectroWorks(SpectroPanel& panel);

// Serves raw samples of one frame from [base, limit): from the frozen copy when there is one,
// otherwise from the signal's ring through its held-sample copy, so no sample the writer replaced
// meanwhile is delivered. A request it cannot serve whole gets 0.
struct SpectroSource {
    const dsp::ChannelTrace* trace = nullptr;
    const std::vector<float>* snapshot = nullptr;  // the frozen copy, starting at `base`
    uint64_t base = 0;
    uint64_t limit = 0;

    uint64_t fetch(uint64_t start, uint64_t count, float* out) const;
    SpectroFetch callback() const;
    // Raw samples the source can ever hold at once: the ring's size, or the frozen copy's length.
    uint64_t holdable() const;
};

// The most columns one frame computes, and about the most time it spends on them.
inline constexpr uint32_t kSpectroFrameColumns = 128;
inline constexpr double kSpectroFrameSeconds = 0.004;

// Computes missing columns of [first, end) newest first in slices of a few, until every column was
// visited, 128 were computed or about 4 ms have passed (`now`, seconds; a steady clock when empty);
// the cache's budgetHit says whether columns were left. Returns the columns computed.
uint64_t spectroFillColumns(SpectroCache& cache, dsp::SpectraAnalyzer& analyzer, uint32_t first, uint32_t end,
                            const SpectroFetch& fetch, const std::function<double()>& now = {});

// The window width a panel keeps: above 0.01 s, at most max(largest window, 0.05 s); else 0.01 s.
double spectroClampWindowSeconds(double seconds, double maxWindowSeconds);
// A time on the feed's axis as a raw sample position: 0 when it is not positive (or not a number).
uint64_t spectroSampleAt(double seconds, double originSeconds, double sampleRate);

struct SpectroFrameInput {
    const dsp::ChannelStore* store = nullptr;
    const dsp::RunContext* context = nullptr;
    SpectroFeed feed;
    double maxWindowSeconds = 10.0;  // the canvas context's
    double bufferSeconds = 10.0;
    float plotWidth = 0;  // W: the plot's width, without the colour scale
    float plotHeight = 0;
};

enum class SpectroOutcome {
    NoSampleRate,    // no applied configuration or no sample rate
    NoSamples,       // the view holds no samples
    NoSignal,        // nothing bound
    MissingChannel,  // the bound slot is not in the configuration
    TooSmall,        // the body cannot hold a plot
    NoPlan,          // no plan was ever made
    Curve,           // planned: the curve style draws now
    Waterfall,       // planned, columns gathered and painted
};

struct SpectroFrame {
    SpectroOutcome outcome = SpectroOutcome::NoSampleRate;
    bool firstFrozenFrame = false;
    SpectroSource source;  // the samples the curve may fetch this frame
};

// Resets the hover records, the recorded rectangles and the frame's full scale (before the toolbar).
void spectroBeginFrame(SpectroPanel& panel);
// Everything of the frame after the toolbar up to the drawing; the texture is painted when the
// OpenGL context is ready, otherwise the view falls back to rectangles.
SpectroFrame spectroStep(SpectroPanel& panel, const SpectroFrameInput& in);

// Test hook: draw the waterfall as rectangles even with a context.
void setSpectroTextureOffForTest(bool off);

}  // namespace gui
