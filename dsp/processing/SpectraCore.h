#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/processing/SpectraPlan.h"

struct kiss_fftr_state;

namespace dsp {

struct SpectraWindowInfo {
    SpectraWindow window = SpectraWindow::Hann;
    const char* tag = "";
    double coherentGain = 0.0;
    double mainLobeBins = 0.0;
    double sideLobeDb = 0.0;
};

struct WindowSums {
    double sum = 0.0;        // sum of w
    double squareSum = 0.0;  // sum of w squared
};

// One display row of a column: the largest bin power of the row and the first bin that reaches it.
struct SpectraCell {
    float value = 0.0f;
    uint32_t bin = 0;
};

const SpectraWindowInfo* spectraWindowTable(size_t& count);
bool spectraWindowInfo(SpectraWindow window, SpectraWindowInfo& info);
// Periodic window of n points; unknown windows give hann.
WindowSums fillWindowCoeffs(SpectraWindow window, uint32_t n, std::vector<float>& coeffs);
uint32_t spectraFilterTaps(uint32_t decimation);
// Windowed-sinc low-pass at 0.4 * fs / D with unit gain at DC.
void fillAntiAliasCoeffs(uint32_t decimation, std::vector<float>& taps);
// Decimated sample m is the filter output at raw index m * D; raw indices count from the stream start and
// samples before index 0 count as 0 when the raw array starts there. Returns the outputs written.
uint64_t decimateAligned(const float* raw, uint64_t rawFirst, uint64_t rawCount, const float* taps, uint32_t tapCount,
                         uint32_t decimation, uint64_t firstOutput, float* out, uint64_t wanted, uint64_t capacity,
                         bool& truncated);
// Single-sided amplitude of a bin power, window gain removed.
double spectraAmplitude(double power, uint32_t bin, uint32_t n, double windowSum);
double spectraDbfs(double amplitude, double fullScale);

// Zoom-FFT columns of a spectrogram: anti-alias filter and decimation, window, real FFT, reduction to
// bin powers or to one cell per display row. All buffers are sized by configure.
class SpectraAnalyzer {
public:
    SpectraAnalyzer() = default;
    SpectraAnalyzer(const SpectraAnalyzer&) = delete;
    SpectraAnalyzer& operator=(const SpectraAnalyzer&) = delete;

    bool configure(const SpectraPlan& plan);
    bool configured() const { return cfg_ != nullptr; }
    const SpectraPlan& plan() const { return plan_; }
    const WindowSums& windowSums() const { return sums_; }
    uint32_t tapCount() const { return tapCount_; }

    // Raw samples the column starting at decimated index `first` needs.
    void rawSpanForColumn(uint64_t first, uint64_t& rawStart, uint64_t& rawCount) const;
    // Windows n decimated samples and transforms them into the work buffer.
    void computeFft(const float* samples);
    uint32_t displayBins() const;
    float* analyzeColumnBins(const float* samples, float* out);
    void analyzeColumn(const float* samples, SpectraCell* out);
    bool columnBinsFromRaw(const float* raw, uint64_t rawCount, uint64_t rawFirst, uint64_t first, float* out);
    bool columnFromRaw(const float* raw, uint64_t rawCount, uint64_t rawFirst, uint64_t first, SpectraCell* out);
    uint64_t rowBytes() const { return uint64_t(plan_.rows) * 8; }
    uint64_t scratchBytes() const;

private:
    void unconfigure();
    // The n decimated samples of a column, or nullptr when the raw samples do not cover it.
    const float* columnInput(const float* raw, uint64_t rawCount, uint64_t rawFirst, uint64_t first);

    SpectraPlan plan_;
    std::vector<float> window_;
    std::vector<float> taps_;
    std::vector<unsigned char> fftMemory_;
    kiss_fftr_state* cfg_ = nullptr;
    std::vector<float> work_;  // n windowed inputs, then n/2 + 1 complex outputs
    std::vector<float> scratch_;
    uint32_t tapCount_ = 0;
    WindowSums sums_;
};

}  // namespace dsp
