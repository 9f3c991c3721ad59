#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsp {

enum class SpectraWindow : uint32_t { Hann = 0, Rect = 1, Blackman = 2, Flattop = 3 };

struct SpectraRequest {
    double sampleRate = 0.0;    // Hz
    double resolution = 0.0;    // Hz, wanted bin spacing
    double maxFrequency = 0.0;  // Hz
    SpectraWindow window = SpectraWindow::Hann;
    double viewSpan = 0.0;  // s
    uint32_t width = 0;     // pixels
    uint32_t height = 0;    // pixels
    double history = 0.0;   // s held by the sample buffer; <= 0 unknown
    uint64_t memoryBudget = 0;
    uint64_t bytesPerCell = 0;
    uint32_t fixedHop = 0;  // decimated samples; 0 chooses
};

struct SpectraNoteItem {
    enum Kind : uint8_t {
        ResolutionChanged = 0,
        WindowLongerThanSpan = 1,
        SpanLongerThanHistory = 2,
        FewerColumnsThanPixels = 3,
        HopEnlarged = 4,
        FixedHopTooManyColumns = 5,
        BinsPerRow = 6,
    };
    uint8_t kind = 0;
    double first = 0.0;
    double second = 0.0;
};

// A complete spectrogram computation plan, or ok false with a fixed ASCII error tag.
struct SpectraPlan {
    bool ok = false;
    std::string error;
    double sampleRate = 0.0;
    SpectraWindow window = SpectraWindow::Hann;
    double maxFrequency = 0.0;
    uint32_t decimation = 1;
    double analysisRate = 0.0;
    uint32_t fftSize = 0;
    double binSpacing = 0.0;
    double windowDuration = 0.0;
    uint32_t bins = 0;
    double bandEdge = 0.0;
    uint32_t hop = 1;
    uint32_t columns = 0;
    double coveredSpan = 0.0;
    double columnPeriod = 0.0;
    uint32_t displayBins = 0;
    uint32_t rows = 0;
    uint32_t binsPerRow = 1;
    uint64_t rawSamplesPerFft = 0;
    uint64_t fftCost = 0;
    std::vector<SpectraNoteItem> notes;

    // FNV-1a over the fields that decide what a cached column holds.
    uint64_t fingerprint() const;
};

SpectraPlan makeSpectraPlan(const SpectraRequest& request);
// Smallest power of two not below 0.999999 * x (at most 2^31) and at least `minimum`; 0 for x <= 0 or not finite.
uint32_t ceilPowerOfTwo(double x, uint32_t minimum);
const char* spectraWindowTag(SpectraWindow window);
bool spectraWindowFromTag(const char* text, SpectraWindow& window);

}  // namespace dsp
