#include "dsp/sources/VirtualBlocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <type_traits>

#include "dsp/sources/QuantizeWithin.h"
#include "dsp/sources/VectorMath.h"
#include "dsp/sources/VirtualWaveform.h"

namespace dsp {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The points [from, to) of a block of `count` points starting at `first` that the spike covers.
bool coveredRange(const SpikeSpec& spike, uint64_t first, uint32_t count, uint32_t& from, uint32_t& to) {
    const uint64_t start = std::max(spike.startSample, first);
    const uint64_t end = spike.count > UINT64_MAX - spike.startSample ? UINT64_MAX : spike.startSample + spike.count;
    const uint64_t stop = std::min(end, first + count);
    if (start >= stop) return false;
    from = static_cast<uint32_t>(start - first);
    to = static_cast<uint32_t>(stop - first);
    return true;
}

// The sample indices of a block as doubles, as static_cast gives them.
void sampleIndices(uint64_t first, uint32_t count, double* out) {
    if (first + count <= (uint64_t(1) << 53)) {
        const auto base = static_cast<double>(first);
        for (uint32_t i = 0; i < count; ++i) out[i] = base + i;  // exact below 2^53
    } else {
        for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<double>(first + i);
    }
}

// One harmonic slot in use, with the factors of its phase that do not depend on time.
struct HarmonicTerm {
    double amplitude;
    double cyclesPerSecond;  // order × frequency
    double offset;           // order × the channel's base phase
    double phase;
};

// The periodic value before quantisation through fastSin, in the arithmetic of virtualAnalogValue
// step by step, so that only the sines differ.
class PeriodicBlock {
public:
    PeriodicBlock(const WaveConfig& wave, SampleType type, uint32_t channel)
        : wave_(wave), base_(channel * wave.phaseStep) {
        for (const WaveHarmonic& h : wave.harmonics) {
            if (h.order == 0 || h.amplitude == 0) continue;
            const double n = h.order;
            terms_[termCount_++] = {h.amplitude, n * wave.frequencyHz, n * base_, h.phase};
            magnitude_ += std::abs(h.amplitude);
        }
        lifted_ = type == SampleType::Uint16 || type == SampleType::Uint32;
        if (lifted_) lift_ = virtualWavePeak(wave);
    }

    template <class T>
    KV_KERNEL_INLINE T operator()(T t) const {
        const T phi = frac(t * wave_.frequencyHz + base_);
        T v = wave_.shape == kWaveSine ? wave_.amplitude * fastSin(kTwoPi * phi)
                                       : wave_.amplitude * select(phi < 0.5, 4.0 * phi - 1.0, 3.0 - 4.0 * phi);
        for (uint32_t k = 0; k < termCount_; ++k) {
            const HarmonicTerm& h = terms_[k];
            v += h.amplitude * fastSin(kTwoPi * frac(h.cyclesPerSecond * t + h.offset + h.phase));
        }
        if (lifted_) v += lift_;
        return v;
    }

    // How far a value may lie from the exact one: each sine within kFastSinTolerance, the sums and
    // the lift of the unsigned types (at most the same magnitude again) rounding alike. 0 without a
    // sine, where both run identical arithmetic.
    double tolerance() const {
        const bool sine = wave_.shape == kWaveSine || termCount_ > 0;
        const double magnitude = magnitude_ + (wave_.shape == kWaveSine ? std::abs(wave_.amplitude) : 0);
        return sine ? 2 * magnitude * kFastSinTolerance : 0;
    }

private:
    const WaveConfig& wave_;
    double base_;
    std::array<HarmonicTerm, std::tuple_size_v<decltype(WaveConfig::harmonics)>> terms_{};
    uint32_t termCount_ = 0;
    double magnitude_ = 0;
    bool lifted_ = false;
    double lift_ = 0;
};

// Sets `mask` in the words of the points whose square-wave phase lies in its first half.
KV_KERNEL_INLINE void setWhereHigh(uint64_t* words, double cycles, uint64_t mask) {
    if (frac(cycles) < 0.5) *words |= mask;
}
KV_KERNEL_INLINE void setWhereHigh(uint64_t* words, Lanes cycles, uint64_t mask) {
    LaneMask lanes;
    std::memcpy(&lanes, words, sizeof lanes);
    lanes |= (frac(cycles) < 0.5) & static_cast<int64_t>(mask);
    std::memcpy(words, &lanes, sizeof lanes);
}

KV_WIDE_KERNEL void periodicValues(const PeriodicBlock& periodic, const double* times, uint32_t count, double* out) {
    forEachLane(count, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA { store(out + i, periodic(load<T>(times + i))); });
}

}  // namespace

KV_WIDE_KERNEL void virtualBlockTimes(double sampleRate, uint64_t first, uint32_t count, double* out) {
    sampleIndices(first, count, out);
    forEachLane(count, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA { store(out + i, load<T>(out + i) / sampleRate); });
}

void virtualAnalogBlock(const WaveConfig& wave, const NoiseConfig& noise, const std::vector<SpikeSpec>& spikes,
                        SampleType type, uint32_t channel, uint64_t first, uint32_t count, const double* times,
                        double* out, PeriodCache* cache) {
    if (!(wave.sampleRate > 0)) {
        std::fill(out, out + count, 0.0);
    } else {
        // The few points the cache leaves undecided go straight to the exact computation.
        bool undecided = true;
        if (!cache || !cache->take(channel, first, count, out, undecided)) {
            const PeriodicBlock periodic(wave, type, channel);
            double v[kVirtualBlockPoints];
            periodicValues(periodic, times, count, v);
            if (cache) cache->keep(channel, first, count, v, periodic.tolerance());
            quantizeWithin(v, count, periodic.tolerance(), type, out);
        }
        for (uint32_t i = 0; undecided && i < count; ++i) {
            if (std::isnan(out[i])) out[i] = virtualAnalogValue(wave, type, channel, first + i);
        }
    }
    if (noise.enabled && noiseSelected(noise, channel)) {
        for (uint32_t i = 0; i < count; ++i) {
            const double added = virtualNoiseValue(noise, channel, first + i);
            // The periodic value is already quantised: without noise, quantising again changes nothing.
            if (added != 0) out[i] = quantizeToType(out[i] + added, type);
        }
    }
    applyAnalogSpikes(spikes, type, channel, first, count, out);
}

namespace {

// x as an odd integer times a power of two; false for 0 and values that are not finite.
bool oddTimesPowerOfTwo(double x, uint64_t& odd, int& exponent) {
    if (!(x > 0) || !std::isfinite(x)) return false;
    int e = 0;
    const double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
    odd = uint64_t(std::ldexp(m, 53));
    exponent = e - 53;
    const int zeros = __builtin_ctzll(odd);
    odd >>= zeros;
    exponent += zeros;
    return true;
}

}  // namespace

// frequency / rate = (F / G) 2^(a - b) with F and G odd; with the common factor of F and G taken
// out, P f / fs is an integer exactly when G / gcd and, for a < b, 2^(b - a) divide P.
uint64_t wholePeriod(double frequencyHz, double sampleRate, uint64_t limit) {
    uint64_t f = 0, g = 0;
    int a = 0, b = 0;
    if (!oddTimesPowerOfTwo(frequencyHz, f, a) || !oddTimesPowerOfTwo(sampleRate, g, b)) return 0;
    const uint64_t odd = g / std::gcd(f, g);
    const int twos = std::max(b - a, 0);
    if (twos >= 63 || odd > (limit >> twos)) return 0;
    return odd << twos;
}

void PeriodCache::reset(const WaveConfig& wave, SampleType type, uint32_t channels) {
    *this = PeriodCache();
    type_ = type;
    if (channels == 0 || !(wave.sampleRate > 0)) return;
    period_ = wholePeriod(wave.frequencyHz, wave.sampleRate, kMaxValues / channels);
    if (period_ == 0) return;
    codes_.assign(period_ * channels, 0.0);
    margins_.assign(period_ * channels, 0.0);
    kept_.assign(channels, 0);
    usedBelow_.assign(channels, std::numeric_limits<double>::infinity());
    decidable_.resize(period_);
    // A computed phase lies within 4u (cycles + |offset| + 2) of the true one (u = 2^-53: the time,
    // the product and the sum each round once; the harmonics' frequencies once more); the true phases
    // of a point and of the point a period later are the same. The value moves with the phase by at
    // most 2 pi per cycle of a sine and 4 of the triangle, times the amplitude; both points' sines
    // and sums add a few roundings of the peak. A margin of 8 is taken on top of it all.
    constexpr double u = 0x1p-53, kMargin = 8;
    const double cyclesPerPoint = wave.frequencyHz / wave.sampleRate;
    const double slope = wave.shape == kWaveSine ? 2 * std::numbers::pi : 4;
    double growth = slope * std::abs(wave.amplitude) * cyclesPerPoint;
    double peak = std::abs(wave.amplitude);
    for (const WaveHarmonic& h : wave.harmonics) {
        if (h.order == 0 || h.amplitude == 0) continue;
        growth += 2 * std::numbers::pi * std::abs(h.amplitude) * h.order * cyclesPerPoint;
        peak += std::abs(h.amplitude);
    }
    if (type == SampleType::Uint16 || type == SampleType::Uint32) peak *= 2;
    for (uint32_t c = 0; c < channels; ++c) {
        const double base = std::abs(c * wave.phaseStep);
        double fixed = slope * std::abs(wave.amplitude) * (base + 2);
        for (const WaveHarmonic& h : wave.harmonics) {
            if (h.order == 0 || h.amplitude == 0) continue;
            fixed += 2 * std::numbers::pi * std::abs(h.amplitude) * (h.order * base + std::abs(h.phase) + 2);
        }
        drift_.push_back(kMargin * (2 * 4 * u * fixed + 16 * u * peak));
    }
    drift_.push_back(kMargin * 2 * 4 * u * growth);
}

namespace {

// out = code where the margin exceeds how far the value moved, else NaN; true when any is NaN.
KV_WIDE_KERNEL bool takeCodes(const double* codes, const double* margins, double moved, uint32_t count, double* out) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Spelled out: clang refuses a call returning a vector in the kernel's baseline copy.
    static_assert(kLanes == 4);
    Lanes lowestLanes = {kInf, kInf, kInf, kInf};
    double lowest = kInf;
    forEachLane(count, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
        const T margin = load<T>(margins + i);
        store(out + i, select(margin > moved, load<T>(codes + i), splat<T>(std::numeric_limits<double>::quiet_NaN())));
        if constexpr (std::is_same_v<T, double>) {
            lowest = std::min(lowest, margin);
        } else {
            lowestLanes = select(margin < lowestLanes, margin, lowestLanes);
        }
    });
    for (uint32_t k = 0; k < kLanes; ++k) lowest = std::min(lowest, lowestLanes[k]);
    return !(lowest > moved);
}

}  // namespace

bool PeriodCache::take(uint32_t channel, uint64_t first, uint32_t count, double* out, bool& undecided) const {
    if (period_ == 0 || channel >= kept_.size() || kept_[channel] < period_ || first < period_) return false;
    const double moved = drift(channel, first + count);
    if (!(moved < usedBelow_[channel])) return false;
    const double* codes = codes_.data() + channel * period_;
    const double* margins = margins_.data() + channel * period_;
    uint64_t at = first % period_;
    undecided = false;
    for (uint32_t done = 0; done < count;) {
        const auto n = uint32_t(std::min<uint64_t>(count - done, period_ - at));
        undecided |= takeCodes(codes + at, margins + at, moved, n, out + done);
        done += n;
        at = 0;
    }
    return true;
}

void PeriodCache::keep(uint32_t channel, uint64_t first, uint32_t count, const double* values, double tolerance) {
    if (period_ == 0 || channel >= kept_.size() || first != kept_[channel] || first >= period_) return;
    const auto n = uint32_t(std::min<uint64_t>(count, period_ - first));
    const uint64_t at = channel * period_ + first;
    for (uint32_t i = 0; i < n; ++i) margins_[at + i] = quantizeMargin(values[i], tolerance, type_, codes_[at + i]);
    kept_[channel] += n;
    if (kept_[channel] < period_) return;
    // The margin that kMinServed of the points with one exceed, largest first.
    const double* margins = margins_.data() + channel * period_;
    const auto end = std::copy_if(margins, margins + period_, decidable_.begin(),
                                  [](double margin) { return std::isfinite(margin); });
    const auto decidable = end - decidable_.begin();
    if (decidable == 0) return;
    const auto served = decidable_.begin() + int64_t(std::ceil(kMinServed * double(decidable))) - 1;
    std::nth_element(decidable_.begin(), served, end, std::greater<>());
    usedBelow_[channel] = *served;
}

void applyAnalogSpikes(const std::vector<SpikeSpec>& spikes, SampleType type, uint32_t channel, uint64_t first,
                       uint32_t count, double* values) {
    uint32_t from = 0;
    uint32_t to = 0;
    for (const SpikeSpec& spike : spikes) {  // in list order, so the last match wins
        if (!spike.analog || spike.channel != channel || !coveredRange(spike, first, count, from, to)) continue;
        std::fill(values + from, values + to, quantizeToType(spike.value, type));
    }
}

void virtualCounterBlock(SampleType type, uint32_t channel, uint64_t first, uint32_t count, double* out) {
    const uint64_t mask = sampleTypeBytes(type) == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t value = first + i + channel;
        out[i] = type == SampleType::Float32 ? static_cast<float>(value) : static_cast<double>(value & mask);
    }
}

KV_WIDE_KERNEL void virtualDigitalBlock(const WaveConfig& wave, const FrameLayout& layout,
                                        const std::vector<SpikeSpec>& spikes, uint64_t first, uint32_t count,
                                        uint64_t* out) {
    std::fill(out, out + count, uint64_t(0));
    const double fs = wave.sampleRate;
    const uint32_t bits = std::min<uint32_t>(layout.digitalBits, 64);
    if (fs > 0) {
        double index[kVirtualBlockPoints];
        sampleIndices(first, count, index);
        for (uint32_t bit = 0; bit < bits; ++bit) {
            const uint32_t position = layout.digitalBit(bit);
            if (position > 63) continue;
            const double phase = bit * wave.digitalPhaseStep;
            forEachLane(count, [&]<class T>(uint32_t i) KV_INLINE_LAMBDA {
                setWhereHigh(out + i, load<T>(index + i) * wave.digitalFlipHz / fs + phase, uint64_t(1) << position);
            });
        }
    }
    uint32_t from = 0;
    uint32_t to = 0;
    for (const SpikeSpec& spike : spikes) {  // in list order, so later spikes override earlier ones
        if (spike.analog || spike.channel >= bits || !coveredRange(spike, first, count, from, to)) continue;
        const uint32_t position = layout.digitalBit(spike.channel);
        if (position > 63) continue;
        const uint64_t mask = uint64_t(1) << position;
        for (uint32_t i = from; i < to; ++i) out[i] = spike.value != 0 ? out[i] | mask : out[i] & ~mask;
    }
}

}  // namespace dsp
