/*
 * Turns a request for a spectrogram view into the numbers an analysis runs on: decimation, FFT
 * size, shown bins, rows, hop and column count. makeSpectraPlan checks the request, then derives
 * each value from earlier ones, so its steps depend on their order. It sets ok only at the end; a
 * refused request returns early with an error tag. Notes record where the plan departs from the
 * request, and fingerprint hashes the resulting layout.
 */
#include "dsp/processing/SpectraPlan.h"

#include <cmath>
#include <cstring>

namespace dsp {

namespace {

// Fraction of the decimated rate that the anti-alias filter leaves undisturbed.
constexpr double kUsableFraction = 0.35892857142857143;
constexpr uint32_t kMaxFft = 262144;
constexpr uint32_t kMaxDecimation = 4096;
// A hop up to this limit doubles to at most 4294967294, so the doubling loop in makeSpectraPlan
// stays within 32 bits.
constexpr uint64_t kMaxHop = 2147483647u;

bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

void addNote(SpectraPlan& plan, uint8_t kind, double first, double second) {
    plan.notes.push_back(SpectraNoteItem{kind, first, second});
}

}  // namespace

uint32_t ceilPowerOfTwo(double x, uint32_t minimum) {
    if (!positiveFinite(x)) return 0;
    // The slightly lowered target keeps rounding noise from doubling the size: 1024.0005 gives
    // 1024, while 1100 gives 2048.
    const double target = 0.999999 * x;
    uint64_t p = 1;
    while (p < (uint64_t(1) << 31) && static_cast<double>(p) < target) p <<= 1;
    return static_cast<uint32_t>(p < minimum ? minimum : p);
}

const char* spectraWindowTag(SpectraWindow window) {
    switch (static_cast<uint32_t>(window)) {
        case 1:
            return "rect";
        case 2:
            return "blackman";
        case 3:
            return "flattop";
        default:
            return "hann";
    }
}

bool spectraWindowFromTag(const char* text, SpectraWindow& window) {
    if (!text) return false;
    for (uint32_t w = 0; w < 4; ++w) {
        // Comparing with spectraWindowTag keeps parsing and naming in step. An unknown tag leaves
        // window untouched.
        if (std::strcmp(text, spectraWindowTag(static_cast<SpectraWindow>(w))) == 0) {
            window = static_cast<SpectraWindow>(w);
            return true;
        }
    }
    return false;
}

SpectraPlan makeSpectraPlan(const SpectraRequest& r) {
    SpectraPlan plan;
    const double fs = r.sampleRate;
    if (!positiveFinite(fs)) {
        plan.error = "no_sample_rate";
    } else if (!positiveFinite(r.viewSpan)) {
        plan.error = "no_view";
    } else if (r.width == 0 || r.height == 0) {
        plan.error = "no_screen";
    } else if (!positiveFinite(r.resolution)) {
        plan.error = "bad_resolution";
    } else if (!positiveFinite(r.maxFrequency)) {
        plan.error = "bad_max_freq";
    } else if (r.maxFrequency > fs / 2.0) {
        plan.error = "max_freq_over_nyquist";
    } else if (r.maxFrequency < 8.0 * r.resolution) {
        plan.error = "max_freq_too_narrow";
    }
    if (!plan.error.empty()) return plan;

    uint32_t d = 1;
    // Going down from the largest factor, the first that fits wins. With fs = 48000 and
    // maxFrequency = 1000, 32 leaves about 538 and fails; 16 leaves about 1077 and passes, so
    // analysisRate is 3000.
    for (uint32_t candidate = kMaxDecimation; candidate >= 2; candidate /= 2) {
        if (r.maxFrequency <= kUsableFraction * fs / candidate) {
            d = candidate;
            break;
        }
    }
    plan.sampleRate = fs;
    plan.window = r.window;
    plan.maxFrequency = r.maxFrequency;
    plan.decimation = d;
    const double fsD = fs / d;
    plan.analysisRate = fsD;

    const double x = fsD / r.resolution;
    // A tiny resolution can overflow the quotient to infinity; ceilPowerOfTwo would then return 0,
    // and n is a divisor below.
    if (!positiveFinite(x)) {
        plan.error = "fft_size_unreachable";
        return plan;
    }
    uint32_t n = ceilPowerOfTwo(x, 16);
    if (n > kMaxFft) n = kMaxFft;
    plan.fftSize = n;
    plan.bins = n / 2 + 1;
    plan.binSpacing = fsD / n;
    plan.windowDuration = n / fsD;
    plan.bandEdge = d == 1 ? 0.5 * fsD : kUsableFraction * fsD;

    // Bin 0 counts too, hence the + 1. At rate 3000 and resolution 3, n is 1024 and the spacing
    // about 2.93, so 1000 falls in bin 341 and 342 bins are shown.
    const double shown = std::floor(std::fmin(r.maxFrequency, plan.bandEdge) / plan.binSpacing) + 1.0;
    plan.displayBins = shown < plan.bins ? static_cast<uint32_t>(shown) : plan.bins;
    if (plan.displayBins < 1) plan.displayBins = 1;

    // Capping rows at displayBins gives every row at least one bin. Height 600 makes 200 rows, and
    // 342 bins round up to 2 per row.
    uint32_t rows = r.height / 3;
    if (rows > plan.displayBins) rows = plan.displayBins;
    if (rows < 1) rows = 1;
    plan.rows = rows;
    plan.binsPerRow = (plan.displayBins + rows - 1) / rows;
    if (plan.binsPerRow > 1) addNote(plan, SpectraNoteItem::BinsPerRow, plan.displayBins, rows);

    uint64_t limit = r.width;
    if (r.memoryBudget != 0 && r.bytesPerCell != 0) {
        // The divisor is the size of one column, so the quotient is the number of columns the
        // budget holds.
        const uint64_t byBudget = r.memoryBudget / (r.bytesPerCell * rows);
        if (byBudget < limit) limit = byBudget;
    }
    if (limit < 1) limit = 1;

    uint64_t hop = 0;
    double needed = 0.0;
    bool enlarged = false;
    if (r.fixedHop != 0) {
        hop = r.fixedHop;
        needed = r.viewSpan * fsD / static_cast<double>(hop);
    } else {
        // n is at least 16, so the hop cannot start at 0. For a 60 second view, width 800 and n =
        // 1024, hop 128 needs 1406.25 columns; one doubling gives hop 256 and 703.125.
        hop = n / 8;
        needed = r.viewSpan * fsD / static_cast<double>(hop);
        while (needed > static_cast<double>(limit) && hop <= kMaxHop) {
            needed /= 2.0;
            hop *= 2;
            enlarged = true;
        }
    }
    plan.hop = static_cast<uint32_t>(hop);
    plan.columnPeriod = static_cast<double>(hop) / fsD;
    // The spare columns make up for the dropped fraction: 703.125 becomes 705, which covers 60.16
    // seconds. The limit can still cut this down.
    const double wanted = std::floor(needed) + 2.0;
    plan.columns = static_cast<uint32_t>(wanted < static_cast<double>(limit) ? wanted : static_cast<double>(limit));
    plan.coveredSpan = plan.columns * plan.columnPeriod;
    plan.rawSamplesPerFft = uint64_t(n) * d;
    plan.fftCost = static_cast<uint64_t>(std::floor(n * std::log2(static_cast<double>(n))));

    if (std::fabs(plan.binSpacing - r.resolution) > 1e-6 * r.resolution)
        addNote(plan, SpectraNoteItem::ResolutionChanged, r.resolution, plan.binSpacing);
    if (plan.windowDuration > plan.coveredSpan)
        addNote(plan, SpectraNoteItem::WindowLongerThanSpan, plan.windowDuration, plan.coveredSpan);
    const bool fewerColumns = plan.columns < r.width;
    // With a fixed hop the limit shortens the covered span instead of enlarging the hop, so the
    // two branches report different notes.
    if (r.fixedHop != 0) {
        if (static_cast<double>(limit) < wanted) {
            addNote(plan, SpectraNoteItem::FixedHopTooManyColumns, wanted, plan.columns);
        } else if (fewerColumns) {
            addNote(plan, SpectraNoteItem::FewerColumnsThanPixels, plan.columns, plan.columnPeriod);
        }
    } else {
        if (r.history > 0.0 && r.history < plan.coveredSpan)
            addNote(plan, SpectraNoteItem::SpanLongerThanHistory, plan.coveredSpan, r.history);
        if (enlarged) {
            addNote(plan, SpectraNoteItem::HopEnlarged, (n / 8) / fsD, plan.columnPeriod);
        } else if (fewerColumns) {
            addNote(plan, SpectraNoteItem::FewerColumnsThanPixels, plan.columns, plan.columnPeriod);
        }
    }
    plan.ok = true;
    return plan;
}

uint64_t SpectraPlan::fingerprint() const {
    // FNV-1a over 64-bit values, taken low byte first so that the result does not depend on host
    // byte order. Reordering the mix calls changes the hash. Sample rate and displayBins are not
    // mixed in, so plans that differ only there share a fingerprint.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    };
    mix(fftSize);
    mix(decimation);
    mix(hop);
    mix(bins);
    mix(rows);
    mix(binsPerRow);
    mix(static_cast<uint64_t>(static_cast<int64_t>(static_cast<uint32_t>(window))));
    return hash;
}

}  // namespace dsp
