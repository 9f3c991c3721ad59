/*
 * Turns a stretch of raw samples into one spectrogram column, either as bin powers or as the
 * strongest bin of each display row. Free functions supply window coefficients, low-pass taps,
 * aligned decimation and amplitude scaling, and SpectraAnalyzer chains them. configure must
 * succeed first; until then the analysis calls write nothing. For a column, columnInput checks
 * coverage and filters into scratch_ when needed, computeFft fills work_, and the analyze methods
 * read the spectrum from there. Columns share these buffers, so an analyzer handles one column at
 * a time.
 */
#include "dsp/processing/SpectraCore.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dsp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMaxFilterDecimation = 4096;

// spectraWindowInfo indexes this table with the enum's numeric value, so the row order has to
// match the case numbers in windowAt.
constexpr SpectraWindowInfo kWindows[] = {
    {SpectraWindow::Hann, "hann", 0.5, 4, -32.3},
    {SpectraWindow::Rect, "rect", 1.0, 2, -13.5},
    {SpectraWindow::Blackman, "blackman", 0.42, 6, -58.1},
    {SpectraWindow::Flattop, "flattop", 0.2156, 10, -93.0},
};

double windowAt(SpectraWindow window, double x) {
    const double c1 = std::cos(2.0 * kPi * x);
    switch (static_cast<uint32_t>(window)) {
        case 1:
            return 1.0;
        case 2:
            return 0.42 - 0.5 * c1 + 0.08 * std::cos(4.0 * kPi * x);
        case 3:
            return 0.21557895 - 0.41663158 * c1 + 0.277263158 * std::cos(4.0 * kPi * x) -
                   0.083578947 * std::cos(6.0 * kPi * x) + 0.006947368 * std::cos(8.0 * kPi * x);
        default:
            return 0.5 - 0.5 * c1;
    }
}

using Float4 = float __attribute__((vector_size(16)));

// memcpy accepts any alignment, which matters because decimateAligned starts its dot products at
// arbitrary sample offsets.
Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Two four-wide partial sums keep the tap loop on vector registers.
float dot(const float* a, const float* b, uint32_t n) {
    Float4 acc0 = {0, 0, 0, 0};
    Float4 acc1 = {0, 0, 0, 0};
    uint32_t j = 0;
    // With 29 taps, three rounds take 24 products and the scalar loop takes the last 5, so no read
    // goes past n.
    for (; j + 8 <= n; j += 8) {
        acc0 += load4(a + j) * load4(b + j);
        acc1 += load4(a + j + 4) * load4(b + j + 4);
    }
    const Float4 acc = acc0 + acc1;
    float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; j < n; ++j) sum += a[j] * b[j];
    return sum;
}

// Power of one FFT output bin; not positive (or NaN) counts as 0.
inline double binPower(const float* spectrum, uint64_t bin) {
    const double re = spectrum[2 * bin];
    const double im = spectrum[2 * bin + 1];
    const double p = re * re + im * im;
    return p > 0.0 ? p : 0.0;
}

bool isPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

const SpectraWindowInfo* spectraWindowTable(size_t& count) {
    count = std::size(kWindows);
    return kWindows;
}

bool spectraWindowInfo(SpectraWindow window, SpectraWindowInfo& info) {
    const uint32_t index = static_cast<uint32_t>(window);
    if (index >= std::size(kWindows)) return false;
    info = kWindows[index];
    return true;
}

WindowSums fillWindowCoeffs(SpectraWindow window, uint32_t n, std::vector<float>& coeffs) {
    coeffs.resize(n);
    WindowSums sums;
    for (uint32_t i = 0; i < n; ++i) {
        coeffs[i] = static_cast<float>(windowAt(window, static_cast<double>(i) / n));
        // Summing the stored floats rather than the double values makes the sums match the gain
        // that computeFft really applies.
        sums.sum += coeffs[i];
        sums.squareSum += double(coeffs[i]) * coeffs[i];
    }
    return sums;
}

uint32_t spectraFilterTaps(uint32_t decimation) {
    if (decimation < 2) return 1;
    // The length grows with the factor to keep the filter's shape relative to the decimated rate:
    // 8 gives 225 taps. The odd count puts one tap exactly in the centre.
    return 28 * std::min(decimation, kMaxFilterDecimation) + 1;
}

void fillAntiAliasCoeffs(uint32_t decimation, std::vector<float>& taps) {
    const uint32_t count = spectraFilterTaps(decimation);
    taps.assign(count, 0.0f);
    if (decimation < 2) {
        taps[0] = 1.0f;
        return;
    }
    const double m = count - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / m) + 0.08 * std::cos(4.0 * kPi * i / m);
        // For decimation 8, m is 224 and the centre is i = 112. There x is 0 and the sinc would be
        // 0 / 0, so the next line uses its limit, 1.
        const double x = (i - m / 2.0) * 0.8 / decimation;
        taps[i] = static_cast<float>(std::fabs(x) < 1e-12 ? w : w * std::sin(kPi * x) / (kPi * x));
    }
    double sum = 0.0;
    for (float t : taps) sum += t;
    if (sum == 0.0) return;
    const double scale = 1.0 / sum;
    for (float& t : taps) t = static_cast<float>(t * scale);
}

// Output k is the dot product of the taps with the raw samples that end at (firstOutput + k) * D.
// The taps are not reversed, which equals a convolution only for symmetric taps such as those from
// fillAntiAliasCoeffs.
uint64_t decimateAligned(const float* raw, uint64_t rawFirst, uint64_t rawCount, const float* taps, uint32_t tapCount,
                         uint32_t decimationFactor, uint64_t firstOutput, float* out, uint64_t wanted,
                         uint64_t capacity, bool& truncated) {
    truncated = false;
    const uint64_t decimation = std::max<uint32_t>(decimationFactor, 1);
    if (!raw || !taps || !out || tapCount == 0 || wanted == 0 || capacity == 0 || rawCount == 0) return 0;
    if (wanted > capacity) {
        truncated = true;
        wanted = capacity;
    }
    const int64_t span = static_cast<int64_t>(tapCount) - 1;
    // Windows move right with k, so only the first can reach before the array, and only there may it reach
    // before the stream start.
    const int64_t firstStart = static_cast<int64_t>(firstOutput * decimation) - span;
    // Later in the stream, missing history is not taken as zeros, since that would distort the
    // first outputs; nothing is written instead.
    if (rawFirst > 0 && firstStart < static_cast<int64_t>(rawFirst)) return 0;
    const uint64_t lastRaw = rawFirst + rawCount - 1;
    // Counts the outputs whose newest raw sample is in the array. With D = 4, raw indices 0 to 99
    // and firstOutput 20, 99 / 4 = 24 gives 5. Comparing first keeps the unsigned subtraction from
    // wrapping.
    const uint64_t fits = lastRaw / decimation >= firstOutput ? lastRaw / decimation - firstOutput + 1 : 0;
    const uint64_t written = std::min(wanted, fits);
    if (written > 0 && written < wanted) truncated = true;
    if (tapCount == 1) {
        const float tap = taps[0];
        const float* x = raw + (firstOutput * decimation - rawFirst);
        for (uint64_t k = 0; k < written; ++k) out[k] = tap * x[k * decimation];
        return written;
    }
    for (uint64_t k = 0; k < written; ++k) {
        const int64_t first = firstStart + static_cast<int64_t>(k * decimation);
        // Taps that fall before the stream start meet zeros.
        const uint32_t skip = first < 0 ? static_cast<uint32_t>(-first) : 0;
        // first is never below -span, so at least one tap remains. With D = 4 and 113 taps, output
        // 0 skips 112 taps and uses raw[0] alone.
        const float* x = raw + (first + skip - static_cast<int64_t>(rawFirst));
        out[k] = dot(taps + skip, x, tapCount - skip);
    }
    return written;
}

double spectraAmplitude(double power, uint32_t bin, uint32_t n, double windowSum) {
    if (!(power > 0.0) || !(windowSum > 0.0) || n <= 1) return 0.0;
    const double a = std::sqrt(power) / windowSum;
    // A real tone is split between a bin and its mirror, hence the doubling; bins 0 and n / 2 have
    // no mirror. A unit sine centred on a bin, with windowSum 512, has power 65536: 2 * 256 / 512
    // = 1.
    return bin == 0 || bin == n / 2 ? a : 2.0 * a;
}

double spectraDbfs(double amplitude, double fullScale) {
    if (!(amplitude > 0.0) || !(fullScale > 0.0)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(amplitude / fullScale);
}

void SpectraAnalyzer::unconfigure() {
    plan_ = SpectraPlan{};
    cfg_ = nullptr;
    tapCount_ = 0;
    sums_ = WindowSums{};
}

bool SpectraAnalyzer::configure(const SpectraPlan& plan) {
    const uint32_t n = plan.fftSize;
    if (!plan.ok || n < 16 || !isPowerOfTwo(n) || plan.rows == 0) {
        unconfigure();
        return false;
    }
    // cfg_ points into fftMemory_, so it is cleared before the assign below replaces that memory.
    // plan_ is set only once the FFT state exists.
    unconfigure();
    size_t length = 0;
    // Without memory, kiss_fftr_alloc just reports the size it needs. The second call builds the
    // state inside fftMemory_, so the vector owns it and no separate free is needed.
    kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, &length);
    fftMemory_.assign(length, 0);
    cfg_ = length ? kiss_fftr_alloc(static_cast<int>(n), 0, fftMemory_.data(), &length) : nullptr;
    if (!cfg_) {
        fftMemory_.clear();
        return false;
    }
    plan_ = plan;
    sums_ = fillWindowCoeffs(plan.window, n, window_);
    fillAntiAliasCoeffs(plan.decimation, taps_);
    tapCount_ = static_cast<uint32_t>(taps_.size());
    work_.assign(2 * size_t(n) + 2, 0.0f);
    scratch_.assign(n, 0.0f);
    return true;
}

// The filter looks back tapCount_ - 1 raw samples, clipped at the stream start. With decimation 4,
// 113 taps, n = 1024 and first = 100, rawStart is 400 - 112 = 288; the last index is 4 * 1123 =
// 4492, so rawCount is 4205.
void SpectraAnalyzer::rawSpanForColumn(uint64_t first, uint64_t& rawStart, uint64_t& rawCount) const {
    const uint64_t d = std::max<uint32_t>(plan_.decimation, 1);
    const uint64_t reach = tapCount_ > 0 ? tapCount_ - 1 : 0;
    const uint64_t at = first * d;
    rawStart = at > reach ? at - reach : 0;
    rawCount = d * (first + plan_.fftSize - 1) - rawStart + 1;
}

void SpectraAnalyzer::computeFft(const float* samples) {
    if (!cfg_ || !samples) return;
    const uint32_t n = plan_.fftSize;
    float* in = work_.data();
    for (uint32_t i = 0; i < n; ++i) in[i] = samples[i] * window_[i];
    kiss_fftr(cfg_, in, reinterpret_cast<kiss_fft_cpx*>(in + n));
}

uint32_t SpectraAnalyzer::displayBins() const { return plan_.displayBins != 0 ? plan_.displayBins : plan_.bins; }

// Returns the end of what it wrote, so columns can be laid back to back; a refused call returns
// out unchanged.
float* SpectraAnalyzer::analyzeColumnBins(const float* samples, float* out) {
    if (!cfg_ || !samples || !out) return out;
    computeFft(samples);
    const uint32_t bins = std::min(displayBins(), plan_.bins);
    const float* spectrum = work_.data() + plan_.fftSize;
    for (uint32_t k = 0; k < bins; ++k) out[k] = static_cast<float>(binPower(spectrum, k));
    return out + bins;
}

void SpectraAnalyzer::analyzeColumn(const float* samples, SpectraCell* out) {
    if (!cfg_ || !samples || !out || plan_.rows == 0) return;
    computeFft(samples);
    const uint64_t bins = std::min(displayBins(), plan_.bins);
    const uint64_t rows = plan_.rows;
    const float* spectrum = work_.data() + plan_.fftSize;
    for (uint64_t r = 0; r < rows; ++r) {
        // Neighbouring rows share their boundary, so no bin is lost or counted twice: 10 bins in 4
        // rows split at 0, 2, 5, 7 and 10. With more rows than bins, some rows are empty and keep
        // value 0 and the last bin.
        const uint64_t from = r * bins / rows;
        const uint64_t to = (r + 1) * bins / rows;
        SpectraCell cell{0.0f, static_cast<uint32_t>(bins > 0 ? bins - 1 : 0)};
        // Starting below zero lets a silent row still record its first bin.
        double best = -1.0;
        for (uint64_t k = from; k < to; ++k) {
            const double p = binPower(spectrum, k);
            if (p > best) {
                best = p;
                cell.bin = static_cast<uint32_t>(k);
            }
        }
        cell.value = best > 0.0 ? static_cast<float>(best) : 0.0f;
        out[r] = cell;
    }
}

// The result points either into the caller's raw array or into scratch_, where the next decimated
// column overwrites it.
const float* SpectraAnalyzer::columnInput(const float* raw, uint64_t rawCount, uint64_t rawFirst, uint64_t first) {
    if (!cfg_ || !raw || rawCount == 0) return nullptr;
    uint64_t needStart = 0;
    uint64_t needCount = 0;
    rawSpanForColumn(first, needStart, needCount);
    if (needStart < rawFirst || needStart + needCount > rawFirst + rawCount) return nullptr;
    const float* from = raw + (needStart - rawFirst);
    // Without decimation the filter is the single tap 1: the raw samples are the column's input as they are.
    if (tapCount_ == 1 && taps_[0] == 1.0f && plan_.decimation <= 1) return from;
    const uint32_t n = plan_.fftSize;
    bool truncated = false;
    // needStart is where the first filter window begins, or 0, so decimateAligned accepts it.
    // Fewer than n outputs are refused, which keeps old scratch_ contents out of the FFT.
    const uint64_t made =
        decimateAligned(from, needStart, needCount, taps_.data(), tapCount_, std::max<uint32_t>(plan_.decimation, 1),
                        first, scratch_.data(), n, n, truncated);
    return made == n && !truncated ? scratch_.data() : nullptr;
}

bool SpectraAnalyzer::columnBinsFromRaw(const float* raw, uint64_t rawCount, uint64_t rawFirst, uint64_t first,
                                        float* out) {
    const float* input = out ? columnInput(raw, rawCount, rawFirst, first) : nullptr;
    if (!input) return false;
    analyzeColumnBins(input, out);
    return true;
}

bool SpectraAnalyzer::columnFromRaw(const float* raw, uint64_t rawCount, uint64_t rawFirst, uint64_t first,
                                    SpectraCell* out) {
    // A pointer from columnInput implies a configured analyzer with non-zero rows, so true means
    // that plan_.rows cells were written.
    const float* input = out ? columnInput(raw, rawCount, rawFirst, first) : nullptr;
    if (!input) return false;
    analyzeColumn(input, out);
    return true;
}

uint64_t SpectraAnalyzer::scratchBytes() const {
    // fftMemory_ is counted in bytes, the other vectors in 4-byte floats.
    return fftMemory_.size() + 4 * (window_.size() + taps_.size() + work_.size() + scratch_.size());
}

}  // namespace dsp
