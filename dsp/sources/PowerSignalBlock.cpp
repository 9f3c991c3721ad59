#include <algorithm>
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
KV_WIDE_KERNEL void PowerSignalRuntime::fastValues() {
    Block& b = block_;
    const uint32_t n = b.count;
    const double* accumulator = b.accumulator.data();
    // The zero sequence of each group. Without one, the exact value adds a zero whose sign can only
    // matter to a zero result, which the quantisation leaves to the exact computation.
    const bool fourWire = config_.wiring == PowerWiring::FourWire;
    const double zeroPeaks[2] = {fourWire ? config_.zeroSeqVoltagePeak : 0, fourWire ? config_.zeroSeqCurrentPeak : 0};
    const double zeroAngles[2] = {0, config_.zeroSeqAngleDeg * kDegToRad};
    double zero[2][kBlockPoints];
    for (uint32_t g = 0; g < 2; ++g) {
        if (zeroPeaks[g] == 0) {
            std::fill(zero[g], zero[g] + n, 0.0);
        } else if (g == 0) {
            forEachLane(n, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
                store(zero[0] + i, zeroPeaks[0] * fastSin(load<T>(accumulator + i)));
            });
        } else {
            forEachLane(n, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
                store(zero[1] + i, zeroPeaks[1] * fastSin(load<T>(accumulator + i) + zeroAngles[1]));
            });
        }
    }
    double theta[kBlockPoints];
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        const uint32_t group = c < 3 ? 0 : 1;
        const double base = basePhase(c);
        const double peak = basePeak(c);
        const double* amplitude = b.amplitude[c].data();
        const double* offset = b.offset[c].data();
        double* value = b.value[c].data();
        forEachLane(n, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
            const T angle = base + load<T>(accumulator + i) + load<T>(offset + i);
            store(theta + i, angle);
            store(value + i, peak * load<T>(amplitude + i) * fastSin(angle));
        });
        // Amplitude ramps are linear, so their extremes over the block lie at its ends.
        double magnitude = std::abs(peak) * std::max(std::abs(amplitude[0]), std::abs(amplitude[n - 1]));
        for (uint32_t k = 4 * group; k < 4 * group + 4; ++k) {
            const Harmonic& h = harmonics_[k];
            if (!h.on || h.order < 2) continue;
            const double order = h.order;
            forEachLane(n, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
                store(value + i, load<T>(value + i) + h.amplitude * fastSin(order * load<T>(theta + i) + h.phase));
            });
            magnitude += std::abs(h.amplitude);
        }
        forEachLane(n, [&]<class T>(uint32_t i)
                           KV_INLINE_LAMBDA { store(value + i, load<T>(value + i) + load<T>(zero[group] + i)); });
        // Each sine within kFastSinTolerance, the few sums of that magnitude rounding alike.
        b.tolerance[c] = 2 * (magnitude + std::abs(zeroPeaks[group])) * kFastSinTolerance;
    }
}

}  // namespace dsp
