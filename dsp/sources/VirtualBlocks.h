#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/sources/VirtualConfig.h"

namespace dsp {

// Blocks of consecutive sample points, as the device synthesises them: each call fills `count`
// entries (at most kVirtualBlockPoints) equal to the single-point functions of VirtualWaveform.h at
// first, first + 1, ...
constexpr uint32_t kVirtualBlockPoints = 256;

// The time of each point, sample index / sample rate, as the single-point functions compute it; the
// same for every channel of a block.
void virtualBlockTimes(double sampleRate, uint64_t first, uint32_t count, double* out);
// A wave that repeats after a whole number of sample points (its frequency times that number is a
// multiple of the sample rate, exactly, for the doubles given): the quantised periodic values of one
// period of every channel are kept as they are first computed, and later periods take them from here
// instead of computing their sines again. A value taken lies further from the exact one of its point
// than its own fast value would, as its phase was rounded at another time, the more the further into
// the run: drift bounds the difference. The points it leaves undecided take the exact computation,
// which costs several fast values: the cache gives a channel's values only while the drift leaves
// it kMinServed of them, and beyond, none.
class PeriodCache {
public:
    // At most this many points (period times channels); longer periods are not kept.
    static constexpr uint64_t kMaxValues = uint64_t(1) << 20;
    // The share of the points of a period with a margin that the drift must leave decided.
    static constexpr double kMinServed = 0.9;

    // Empty unless the wave (with the rate set) repeats within kMaxValues / channels points.
    void reset(const WaveConfig& wave, SampleType type, uint32_t channels);
    uint64_t period() const { return period_; }
    // The quantised periodic values of a channel's points [first, first + count), once the first
    // period has been kept, the points lie beyond it and the drift leaves kMinServed of the margins:
    // NaN where the cache cannot decide, and then undecided is set. False when it gives none.
    bool take(uint32_t channel, uint64_t first, uint32_t count, double* out, bool& undecided) const;
    // The fast values of points of the first period, within `tolerance` of the exact ones, as
    // computed in order from point 0.
    void keep(uint32_t channel, uint64_t first, uint32_t count, const double* values, double tolerance);
    // How much further than its own fast value a value taken for points below `end` may lie from
    // the exact one.
    double drift(uint32_t channel, uint64_t end) const { return drift_[channel] + drift_.back() * double(end); }

private:
    SampleType type_ = SampleType::Int16;
    uint64_t period_ = 0;
    // Point k of channel c at c * period_ + k: its code, and how much further than the fast value's
    // tolerance a later point's exact value may lie and still give that code.
    std::vector<double> codes_;
    std::vector<double> margins_;
    std::vector<uint64_t> kept_;     // points kept of each channel's first period
    std::vector<double> drift_;      // per channel the part that does not grow with the point; last the growth
    std::vector<double> usedBelow_;  // per channel the drift below which kMinServed of its margins exceed it
    std::vector<double> decidable_;  // a channel's finite margins, ordered once its period is kept
};

// The number of sample points after which a wave of this frequency repeats at this rate, exactly;
// 0 when there is none up to `limit`.
uint64_t wholePeriod(double frequencyHz, double sampleRate, uint64_t limit);

// virtualAnalogValueInjected of one channel, from the block's times; the periodic values come from
// the cache where it gives them, else from the fast sine (and go into the cache while it is being
// filled), and the exact computation settles what they leave undecided.
void virtualAnalogBlock(const WaveConfig& wave, const NoiseConfig& noise, const std::vector<SpikeSpec>& spikes,
                        SampleType type, uint32_t channel, uint64_t first, uint32_t count, const double* times,
                        double* out, PeriodCache* cache = nullptr);
// Replaces values by the quantised value of the last analog spike of the channel covering each point.
void applyAnalogSpikes(const std::vector<SpikeSpec>& spikes, SampleType type, uint32_t channel, uint64_t first,
                       uint32_t count, double* values);
// The counter pattern: sample index + channel, wrapped to the integer width or as a float.
void virtualCounterBlock(SampleType type, uint32_t channel, uint64_t first, uint32_t count, double* out);
// virtualDigitalWordInjected.
void virtualDigitalBlock(const WaveConfig& wave, const FrameLayout& layout, const std::vector<SpikeSpec>& spikes,
                         uint64_t first, uint32_t count, uint64_t* out);

}  // namespace dsp
