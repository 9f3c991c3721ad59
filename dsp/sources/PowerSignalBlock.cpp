#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "dsp/sources/PowerSignal.h"
#include "dsp/sources/VectorMath.h"

namespace dsp {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180;

void fillRamp(const PowerSignalRuntime::Ramp& ramp, uint64_t first, uint32_t count, double* out) {
    if (std::max(first, ramp.start) >= ramp.end) {
        std::fill(out, out + count, ramp.to);  // settled from `first` on
        return;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = ramp.at(first + i);
}

// One channel's fundamental and harmonics, as valueAt sums them.
struct ChannelTerms {
    struct Harmonic {
        double amplitude;
        double order;
        double phase;  // radians
    };
    double base = 0;  // phase of the channel
    double peak = 0;
    std::array<Harmonic, 4> harmonics{};
    uint32_t harmonicCount = 0;
};

// peak × sin (x + shift) at each point.
KV_WIDE_KERNEL void scaledSines(const double* x, double shift, double peak, uint32_t n, double* out) {
    forEachLane(n,
                [&]<class T>(uint32_t i) KV_INLINE_LAMBDA { store(out + i, peak * fastSin(load<T>(x + i) + shift)); });
}

KV_WIDE_KERNEL void channelValues(const ChannelTerms& terms, const double* accumulator, const double* amplitude,
                                  const double* offset, const double* zero, uint32_t n, double* value) {
    forEachLane(n, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
        const T theta = terms.base + load<T>(accumulator + i) + load<T>(offset + i);
        T v = terms.peak * load<T>(amplitude + i) * fastSin(theta);
        for (uint32_t k = 0; k < terms.harmonicCount; ++k) {
            const ChannelTerms::Harmonic& h = terms.harmonics[k];
            v += h.amplitude * fastSin(h.order * theta + h.phase);
        }
        store(value + i, v + load<T>(zero + i));
    });
}

}  // namespace

const PowerSignalRuntime::Block& PowerSignalRuntime::sampleBlock(uint64_t first, uint32_t maxCount) {
    Block& b = block_;
    b.first = first;
    b.count = std::min(maxCount, kBlockPoints);
    if (!(fs_ > 0) || b.count == 0) {
        for (auto& values : b.value) std::fill(values.begin(), values.begin() + b.count, 0.0);
        b.tolerance.fill(0);
        return b;
    }
    startAndExpire(first);
    // Nothing starts or expires before the next event, so the later points of the block skip that step.
    const uint64_t next = nextEvent();
    b.count = static_cast<uint32_t>(std::min<uint64_t>(b.count, next > first ? next - first : 1));
    for (uint32_t i = 0; i < b.count; ++i) {
        b.accumulator[i] = accumulator_;
        accumulator_ = advancedAccumulator(accumulator_, frequency_.ramp.at(first + i));
    }
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        fillRamp(channels_[c].amplitude, first, b.count, b.amplitude[c].data());
        fillRamp(channels_[c].phase, first, b.count, b.offset[c].data());
    }
    sampled_ = true;
    lastSample_ = first + b.count - 1;
    fastValues();
    return b;
}

double PowerSignalRuntime::exactValue(uint32_t c, uint32_t i) const {
    if (!(fs_ > 0)) return 0;
    return valueAt(c, block_.accumulator[i], block_.amplitude[c][i], block_.offset[c][i]);
}

uint64_t PowerSignalRuntime::nextEvent() const {
    uint64_t next = UINT64_MAX;
    for (const Scheduled& s : scheduled_) next = std::min(next, s.start);
    if (frequency_.active && frequency_.end != 0) next = std::min(next, frequency_.end);
    for (const Channel& channel : channels_) {
        if (channel.active && channel.end != 0) next = std::min(next, channel.end);
    }
    for (const Harmonic& h : harmonics_) {
        if (h.on && h.end != 0) next = std::min(next, h.end);
    }
    return next;
}

// valueAt for every point of the block in the same arithmetic, only the sines through fastSin.
void PowerSignalRuntime::fastValues() {
    Block& b = block_;
    const uint32_t n = b.count;
    // The zero sequence of each group. Without one, the exact value adds a zero whose sign can only
    // matter to a zero result, which the quantisation leaves to the exact computation.
    const bool fourWire = config_.wiring == PowerWiring::FourWire;
    const double zeroPeaks[2] = {fourWire ? config_.zeroSeqVoltagePeak : 0, fourWire ? config_.zeroSeqCurrentPeak : 0};
    const double zeroAngles[2] = {0, config_.zeroSeqAngleDeg * kDegToRad};
    double zero[2][kBlockPoints];
    for (uint32_t g = 0; g < 2; ++g) {
        if (zeroPeaks[g] == 0) {
            std::fill(zero[g], zero[g] + n, 0.0);
        } else {
            scaledSines(b.accumulator.data(), zeroAngles[g], zeroPeaks[g], n, zero[g]);
        }
    }
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        const uint32_t group = c < 3 ? 0 : 1;
        ChannelTerms terms;
        terms.base = basePhase(c);
        terms.peak = basePeak(c);
        const double* amplitude = b.amplitude[c].data();
        // Amplitude ramps are linear, so their extremes over the block lie at its ends.
        double magnitude = std::abs(terms.peak) * std::max(std::abs(amplitude[0]), std::abs(amplitude[n - 1]));
        for (uint32_t k = 4 * group; k < 4 * group + 4; ++k) {
            const Harmonic& h = harmonics_[k];
            if (!h.on || h.order < 2) continue;
            terms.harmonics[terms.harmonicCount++] = {h.amplitude, static_cast<double>(h.order), h.phase};
            magnitude += std::abs(h.amplitude);
        }
        channelValues(terms, b.accumulator.data(), amplitude, b.offset[c].data(), zero[group], n, b.value[c].data());
        // Each sine within kFastSinTolerance, the few sums of that magnitude rounding alike.
        b.tolerance[c] = 2 * (magnitude + std::abs(zeroPeaks[group])) * kFastSinTolerance;
    }
}

}  // namespace dsp
