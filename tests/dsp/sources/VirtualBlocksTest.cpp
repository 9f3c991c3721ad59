// The device synthesises blocks of points with a fast sine; its bytes must equal, bit for bit, frames
// built point by point from the single-point functions and the power signal's `sample`.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dsp/sources/VirtualDevice.h"
#include "dsp/sources/VirtualWaveform.h"
#include "tests/dsp/sources/PowerInjects.h"

namespace {

using dsp::PowerInject;
using dsp::PowerInjectKind;
using dsp::SampleType;
using dsp::SpikeSpec;
using dsp::VirtualDevice;
using injects::frequency;

// Writes the low `bytes` bytes of the value and drops the rest. With 2 bytes, 0x0102 becomes 01 02
// big-endian and 02 01 otherwise.
void put(uint8_t* out, uint64_t value, uint32_t bytes, bool bigEndian) {
    for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> 8 * (bigEndian ? bytes - 1 - i : i));
}

// Expects a value already quantised to the type, as the cast would just cut off a fraction. Going
// through int64_t keeps negative codes in two's complement, so -2 in 2 bytes is FFFE, and it also
// holds the whole Uint32 range.
void putValue(uint8_t* out, double value, SampleType type, uint32_t bytes, bool bigEndian) {
    if (type == SampleType::Float32) {
        put(out, std::bit_cast<uint32_t>(static_cast<float>(value)), 4, bigEndian);
    } else {
        put(out, static_cast<uint64_t>(static_cast<int64_t>(value)), bytes, bigEndian);
    }
}

// Frames point by point, with its own spike list and power signal fed the same injections.
class Reference {
public:
    // Derives the rate and the code range from the layout itself, so it needs nothing from the
    // device but the same config.
    explicit Reference(const VirtualDevice::Config& config) : config_(config) {
        const dsp::FrameLayout& layout = config_.layout;
        // Replaces the sample rate in the config by the one the frames imply: a period of 100 µs
        // and a ratio of 3 give 3 * 10000 = 30000 samples per second.
        config_.wave.sampleRate = layout.oversampleRatio * (1000000.0 / config_.framePeriodUs);
        double lowest = 0;
        double highest = 0;
        dsp::virtualCodeRange(layout.sampleType, lowest, highest);
        power_.reset(config_.power, config_.wave.sampleRate, lowest, highest);
    }

    // The spike starts at the first sample not yet produced, whatever start it came with. Spikes
    // are only added, never removed, so the single-point functions get the full list for each
    // sample.
    void queueSpike(SpikeSpec spike) {
        spike.startSample = nextSample();
        spikes_.push_back(spike);
    }
    bool queuePower(const PowerInject& inject, std::string& error) {
        // Noise that is switched off counts as the range 0 to 0, even if the config holds other
        // limits. Note that `hi` is passed before `lo`.
        const dsp::NoiseConfig& noise = config_.noise;
        return power_.queue(inject, noise.enabled ? noise.hi : 0, noise.enabled ? noise.lo : 0, nextSample(), error);
    }

    // Continues the stream where the last call stopped, so the sizes of the calls must not affect
    // the bytes. The power signal carries state from call to call as well, which is why the frames
    // have to be built in order.
    std::vector<uint8_t> frames(uint32_t count) {
        const dsp::FrameLayout& layout = config_.layout;
        const uint32_t ratio = layout.oversampleRatio;
        const uint32_t digitalBytes = layout.digitalBytes();
        const uint32_t bytes = layout.sampleBytes();
        const SampleType type = layout.sampleType;
        std::vector<uint8_t> out(count * layout.frameBytes());
        // `k` counts within this call and places the frame in the buffer; `frames_` counts over
        // the whole run and sets the sample index.
        for (uint32_t k = 0; k < count; ++k, ++frames_) {
            uint8_t* frame = out.data() + k * layout.frameBytes();
            // A frame is the 4-byte sync word, one digital word per point if the layout has any,
            // and then the analog values from `analogOffset`.
            put(frame, layout.syncWord, 4, layout.bigEndian);
            uint8_t* analog = frame + layout.analogOffset();
            for (uint32_t p = 0; p < ratio; ++p) {
                // Index of the sample since the start of the run: frame 100 with a ratio of 5 and
                // p = 2 is sample 502.
                const uint64_t s = frames_ * ratio + p;
                if (digitalBytes) {
                    const uint64_t word = dsp::virtualDigitalWordInjected(config_.wave, layout, spikes_, s);
                    put(frame + 4 + p * digitalBytes, word, digitalBytes, layout.bigEndian);
                }
                // Indexed by the analog channel below, so a three-phase layout must not have more
                // than `kPowerChannels` channels.
                double powerValues[dsp::kPowerChannels] = {};
                // The counter pattern takes precedence over the three-phase signal.
                const bool power = !config_.counterPattern && config_.signalKind == dsp::kSignalThreePhase;
                // One call per point gives the values of all channels for that moment.
                if (power) power_.sample(s, powerValues);
                for (uint32_t c = 0; c < layout.analogChannels; ++c) {
                    // With 4 channels and a ratio of 3, point 2 of channel 1 goes to slot 2 * 4 +
                    // 1 = 9 when interleaved, and to 1 * 3 + 2 = 5 when each channel's points lie
                    // together.
                    const uint64_t slot =
                        layout.interleaved ? uint64_t(p) * layout.analogChannels + c : uint64_t(c) * ratio + p;
                    uint8_t* at = analog + slot * bytes;
                    double spike = 0;
                    // The counter takes neither noise nor analog spikes. Integers keep the low
                    // bytes of s + c and so wrap around at the end of their range; for Float32 the
                    // sum is rounded to the nearest float.
                    if (config_.counterPattern) {
                        if (type == SampleType::Float32) {
                            putValue(at, static_cast<float>(s + c), type, bytes, layout.bigEndian);
                        } else {
                            put(at, s + c, bytes, layout.bigEndian);
                        }
                    } else if (power) {
                        // A spike replaces both signal and noise. Otherwise the signal is
                        // quantised before the noise is added, and the sum once more. The order
                        // matters: with rounding to whole codes, 10.4 plus noise of 0.4 gives 10 +
                        // 0.4, so 10, whereas a single rounding of 10.8 would give 11.
                        const double value = dsp::spikeValueAt(spikes_, true, c, s, spike)
                                                 ? dsp::quantizeToType(spike, type)
                                                 : dsp::quantizeToType(dsp::quantizeToType(powerValues[c], type) +
                                                                           dsp::virtualNoiseValue(config_.noise, c, s),
                                                                       type);
                        putValue(at, value, type, bytes, layout.bigEndian);
                    } else {
                        // Here the single-point function applies noise and spikes itself; only the
                        // power signal needs them added by hand as above.
                        putValue(at, dsp::virtualAnalogValueInjected(config_.wave, config_.noise, spikes_, type, c, s),
                                 type, bytes, layout.bigEndian);
                    }
                }
            }
        }
        return out;
    }

private:
    // First sample of the next frame, so an injection takes effect on a frame boundary: after 8
    // frames with a ratio of 5 it is 40.
    uint64_t nextSample() const { return frames_ * config_.layout.oversampleRatio; }

    VirtualDevice::Config config_;
    // Separate from the device's own power signal, and fed the same injections at the same
    // samples.
    dsp::PowerSignalRuntime power_;
    std::vector<SpikeSpec> spikes_;
    uint64_t frames_ = 0;
};

// Something to do before the first read that starts at or after `frame`.
struct Event {
    // Compared with the start of a read, so an event can come later than it says. The reads begin
    // at frames 0, 1, 8, 258, 261, 1261, 1322, 1922, 3922 and 3923: an event for frame 100 is
    // applied at 258, one for 1000 at 1261.
    uint64_t frame = 0;
    std::function<void(VirtualDevice&, Reference&)> apply;
};

Event spikeAt(uint64_t frame, SpikeSpec spike) {
    // Captures the spike by value, because the event is stored in a table and runs long after this
    // function has returned.
    return {frame, [spike](VirtualDevice& device, Reference& reference) {
                device.queueSpike(spike);
                reference.queueSpike(spike);
            }};
}

Event injectAt(uint64_t frame, PowerInject inject) {
    return {frame, [inject](VirtualDevice& device, Reference& reference) {
                std::string error;
                // Both sides have to accept the injection. A failed ASSERT leaves only this
                // lambda, not the test that called it.
                ASSERT_TRUE(device.queuePowerInjection(inject, error)) << error;
                ASSERT_TRUE(reference.queuePower(inject, error)) << error;
            }};
}

// `setup` changes the base config. `events` must be sorted by frame, since the read loop stops at
// the first one that is not yet due and would hold back an earlier one behind it.
struct Case {
    const char* name;
    std::function<void(VirtualDevice::Config&)> setup;
    std::vector<Event> events;
};

VirtualDevice::Config baseConfig() {
    VirtualDevice::Config config;
    config.layout.analogChannels = 4;
    config.framePeriodUs = 100;
    // Far above the largest read of 2000 frames, as the test expects each read to fill its whole
    // buffer.
    config.framesPerRead = 1u << 20;
    config.freeRun = true;
    return config;
}

// Cases that do not call this keep the default shape, the one their names call a triangle.
void sine(VirtualDevice::Config& config, double amplitude, double frequency) {
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = amplitude;
    config.wave.frequencyHz = frequency;
    config.wave.phaseStep = 0.137;
}

void harmonics(VirtualDevice::Config& config, double scale) {
    // The third entry has 0 as its first number but 9 as its second, and a normal entry follows.
    // Device and reference therefore have to agree on such a slot and on what comes after it.
    config.wave.harmonics = {{{3, 0.2 * scale, 0.1}, {5, 0.1 * scale, 0.35}, {0, 9, 0}, {7, 0.05 * scale, 0.9}}};
}

// The reference works out noise from this config, the channel and the sample index alone, so no
// generator state has to be kept in step with the device. Only the listed channels are named for
// noise, which puts noisy and plain ones side by side in a frame.
void noise(VirtualDevice::Config& config, double lo, double hi, std::vector<uint32_t> channels) {
    config.noise.enabled = true;
    config.noise.lo = lo;
    config.noise.hi = hi;
    config.noise.seed = 12345;
    config.noise.channels = std::move(channels);
}

// Called first in each power case, so that later settings build on the six channels instead of the
// four of the base config.
void power(VirtualDevice::Config& config) {
    config.layout.analogChannels = 6;
    config.signalKind = dsp::kSignalThreePhase;
}

PowerInject harmonicInject(double cycles) {
    PowerInject inject;
    inject.kind = PowerInjectKind::Harmonics;
    // Only one entry of each list takes the given cycles and the others have 0, so one injection
    // mixes both kinds. The current list also has a slot of zeros before its last entry.
    inject.harmonics.voltage = {{{5, 4, 10, cycles}, {7, 3, 0, 0}, {11, 2, 45, 0}, {13, 1, 0, 0}}};
    inject.harmonics.current = {{{3, 8, 0, 0}, {5, 6, -30, cycles}, {0, 0, 0, 0}, {9, 2, 0, 0}}};
    return inject;
}

PowerInject dip(uint8_t target, double cycles, double transitionMs) {
    PowerInject inject;
    inject.target = target;
    // Each phase gets a scale and an angle of its own, so mixed-up phases show in the bytes. The
    // third scale is above 1: despite the name, that phase rises.
    inject.scale = {0.3, 0.77, 1.3};
    inject.phaseDeg = {10, -20, 33.3};
    inject.fundamentalCycles = cycles;
    inject.fundamentalTransitionMs = transitionMs;
    return inject;
}

// The start sample is left at 0 here, because queueing sets it. The first field tells an analog
// spike on a channel from a spike on a digital bit.
SpikeSpec analogSpike(uint32_t channel, uint32_t count, double value) { return {true, channel, 0, count, value}; }
SpikeSpec bitSpike(uint32_t bit, uint32_t count, double value) { return {false, bit, 0, count, value}; }

// Between them the cases cover the five sample types, both byte orders, both channel arrangements
// and several oversampling ratios. Settings that a case does not touch come from `baseConfig`.
const Case kCases[] = {
    {"sine Int16, 16 channels", [](auto& c) { c.layout.analogChannels = 16, sine(c, 10000, 50); }, {}},
    {"sine with harmonics Int16 big-endian, apart, R 3",
     [](auto& c) {
         // 173.3 Hz has no whole period of moderate length in samples, as the period test below
         // shows for a similar rate, so this wave never repeats exactly within the run.
         sine(c, 20000, 173.3);
         harmonics(c, 20000);
         c.layout.bigEndian = true;
         c.layout.interleaved = false;
         c.layout.oversampleRatio = 3;
     },
     {}},
    {"triangle with harmonics Int32 big-endian, R 4",
     [](auto& c) {
         // Together with harmonics of up to 0.35 * 1e8 = 3.5e7 the peak stays below 1.54e9, inside
         // the Int32 range of about 2.147e9.
         c.wave.amplitude = 1.5e9;
         c.wave.frequencyHz = 7;
         harmonics(c, 1e8);
         c.layout.sampleType = SampleType::Int32;
         c.layout.bigEndian = true;
         c.layout.oversampleRatio = 4;
     },
     {}},
    {"triangle ties Int16", [](auto& c) { c.wave.amplitude = 1000.5; }, {}},
    {"sine Uint16 lifted",
     [](auto& c) { sine(c, 25000, 61), harmonics(c, 10000), c.layout.sampleType = SampleType::Uint16; },
     {}},
    {"sine Uint32 apart, R 2",
     [](auto& c) {
         sine(c, 2e9, 1234.5);
         c.layout.sampleType = SampleType::Uint32;
         c.layout.interleaved = false;
         c.layout.oversampleRatio = 2;
     },
     {}},
    {"sine with harmonics Float32",
     [](auto& c) { sine(c, 1, 333), harmonics(c, 1), c.layout.sampleType = SampleType::Float32; },
     {}},
    {"sine Float32 big-endian with noise",
     [](auto& c) {
         sine(c, 1e6, 50);
         c.layout.sampleType = SampleType::Float32;
         c.layout.bigEndian = true;
         noise(c, -3.25, 0.5, {0, 2});
     },
     {}},
    {"noise, spikes and digital bits, Int16",
     [](auto& c) {
         // The first three spikes are all queued before the read at frame 258, so they start at
         // the same sample, 258 * 5 = 1290. Two of them overlap on channel 1 for 50 samples, and
         // the shorter one has a value far outside Int16, so both precedence and range handling
         // have to match.
         sine(c, 8000, 100);
         noise(c, 0, 40, {1, 3});
         c.layout.digitalBits = 16;
         c.wave.digitalFlipHz = 37;
         c.wave.digitalPhaseStep = 0.061;
         c.layout.oversampleRatio = 5;
     },
     {spikeAt(100, analogSpike(1, 900, 5000.4)), spikeAt(100, bitSpike(3, 700, 0)),
      spikeAt(130, analogSpike(1, 50, -7e9)), spikeAt(1000, bitSpike(15, 2000, 1)),
      spikeAt(1000, analogSpike(0, 3, 1.5))}},
    {"counter Int16, R 2",
     [](auto& c) { c.counterPattern = true, c.layout.oversampleRatio = 2, c.layout.analogChannels = 3; },
     {}},
    {"counter Float32 big-endian with digital bits",
     [](auto& c) {
         // The analog spike queued for this case must leave the counter values unchanged.
         c.counterPattern = true;
         c.layout.sampleType = SampleType::Float32;
         c.layout.bigEndian = true;
         c.layout.digitalBits = 8;
     },
     {spikeAt(10, analogSpike(2, 100, 9))}},
    {"power Int16 with harmonics, dips and frequency ramps",
     [](auto& c) { power(c); },
     {injectAt(0, harmonicInject(3)), injectAt(130, dip(dsp::kInjectBoth, 4.5, 7.3)),
      injectAt(700, frequency(51.3, 2, 13)), injectAt(1500, dip(dsp::kInjectCurrents, 0, 0)),
      injectAt(1500, frequency(49, 0, 0))}},
    {"power Float32 four-wire with zero sequence, noise and spikes",
     [](auto& c) {
         // Noise is on channels 0 and 4 and the spike on channel 3, while the other channels carry
         // the power signal alone.
         power(c);
         c.layout.sampleType = SampleType::Float32;
         c.power.zeroSeqVoltagePeak = 20;
         c.power.zeroSeqCurrentPeak = 2;
         c.power.zeroSeqAngleDeg = 71;
         noise(c, -1, 1, {0, 4});
     },
     {injectAt(200, harmonicInject(0)), spikeAt(200, analogSpike(3, 500, 1e4)),
      injectAt(900, dip(dsp::kInjectVoltages, 1, 2))}},
    {"power Int32 three-wire acb, apart, R 5",
     [](auto& c) {
         // The injections for frames 300 and 301 fall due before the same read, at frame 1261, and
         // are applied in the order of the list.
         power(c);
         c.layout.sampleType = SampleType::Int32;
         c.layout.interleaved = false;
         c.layout.oversampleRatio = 5;
         c.power.wiring = dsp::PowerWiring::ThreeWire;
         c.power.phaseOrder = "acb";
         c.power.voltagePeak = 1.5e9;
         c.power.currentPeak = 3e8;
         noise(c, -1000, 1000, {1, 2, 3, 4, 5});
     },
     {injectAt(50, frequency(60.5, 1, 30)), injectAt(300, harmonicInject(1)),
      injectAt(301, dip(dsp::kInjectBoth, 2, 0))}},
};

// Reads of several sizes, so that frames and blocks end everywhere against each other.
const uint32_t kReads[] = {1, 7, 250, 3, 1000, 61, 600, 2000, 1, 77};

TEST(VirtualBlocks, DeviceBytesEqualPointByPointSynthesis) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        VirtualDevice::Config config = baseConfig();
        test.setup(config);
        VirtualDevice device;
        device.configure(config);
        std::string error;
        ASSERT_TRUE(device.open(error)) << error;
        // Gets the config as the case set it up, like the device; from here on the two share
        // nothing but the events.
        Reference reference(config);
        uint64_t frame = 0;
        size_t next = 0;
        for (uint32_t frames : kReads) {
            // `next` carries on from read to read, so each event is applied once. Both sides
            // receive it before either produces the next frame, so it starts at the same sample in
            // both.
            for (; next < test.events.size() && test.events[next].frame <= frame; ++next) {
                test.events[next].apply(device, reference);
            }
            // Exactly as large as the frames asked for. A short read would shift the comparison,
            // so the byte count is checked before the contents.
            std::vector<uint8_t> got(frames * config.layout.frameBytes());
            uint32_t bytes = 0;
            ASSERT_TRUE(device.read(got.data(), static_cast<uint32_t>(got.size()), bytes, 20));
            ASSERT_EQ(bytes, got.size());
            const std::vector<uint8_t> expected = reference.frames(frames);
            // Both buffers have the same length, so reaching the end of the first means full
            // equality. On a difference, the message gives the offset within this read, not within
            // the run.
            const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
            ASSERT_TRUE(diff.first == got.end()) << "frame " << frame << ", byte " << (diff.first - got.begin());
            frame += frames;
        }
    }
}

TEST(VirtualBlocks, WholePeriodsOfFrequenciesAtSampleRates) {
    // Hides the `Case` of the byte comparison inside this test.
    struct Case {
        double frequency, rate;
        uint64_t period;
    };
    // The period is the smallest number of samples that holds a whole number of cycles. 1234.5 /
    // 20000 reduces to 2469 / 40000, hence 40000; at 3 Hz and one sample per second each sample
    // already ends whole cycles, hence 1. A result of 0 means no usable period, as for a zero
    // frequency or rate.
    const Case cases[] = {
        {50, 1e6, 20000},
        {50, 10000, 200},
        {1234.5, 20000, 40000},
        {0.5, 1, 2},
        {3, 1, 1},
        {173.3, 10000, 0},  // 173.3 is no short binary fraction: its period is beyond any limit
        {50, 1e6 / 3, 0},
        {0, 10000, 0},
        {50, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dsp::wholePeriod(c.frequency, c.rate, uint64_t(1) << 20), c.period)
            << c.frequency << " at " << c.rate;
    // The limit is one short of the true period of 20000, so no period is given.
    EXPECT_EQ(dsp::wholePeriod(50, 1e6, 19999), 0u);
}

// Far into a run, phases are rounded differently from those of the first period, the more the
// further: every value taken from the cached period must still quantise as the exact one of its
// point, also a million periods on and more, for large amplitudes and dense rounding edges alike;
// the points the cache leaves undecided take the fast sine and the exact computation, and where it
// would decide too few, it gives none. At each distance the share the cache decided is as expected,
// so that each check compares what it claims to.
TEST(VirtualBlocks, ValuesFromTheCachedPeriodQuantiseAsTheExactOnesAtAnyDistance) {
    // In samples. For a period of 20000, the first distance is about 52 periods from the start and
    // the last about 14 thousand million.
    constexpr uint64_t kDistances[] = {uint64_t(1) << 20, uint64_t(1) << 30, uint64_t(1) << 40, uint64_t(1) << 48};
    struct Long {
        const char* name;
        std::function<void(dsp::WaveConfig&)> wave;
        SampleType type;
        // A share of 0 does not make the case idle: the values are still compared, and then come
        // from the computations that do without the cache.
        double served[std::size(kDistances)];  // share of the points the cache decides
    };
    const Long cases[] = {
        {"sine with harmonics Int32",
         [](dsp::WaveConfig& w) {
             // With codes one apart and an amplitude of 1.5e9, a tiny phase error moves a value
             // across a rounding edge. Hence a few points are undecided at the nearest distance
             // and the cache gives none further out.
             w.shape = dsp::kWaveSine, w.amplitude = 1.5e9, w.frequencyHz = 50;
             w.harmonics = {{{3, 4e7, 0.1}, {5, 2e7, 0.35}, {0, 9, 0}, {7, 1e7, 0.9}}};
         },
         SampleType::Int32,
         {0.99, 0, 0, 0}},
        {"triangle Uint16",
         [](dsp::WaveConfig& w) { w.amplitude = 30000.5, w.frequencyHz = 125; },
         SampleType::Uint16,
         {1, 1, 0, 0}},
        {"sine Float32",
         [](dsp::WaveConfig& w) { w.shape = dsp::kWaveSine, w.amplitude = 3e5, w.frequencyHz = 62.5; },
         SampleType::Float32,
         {1, 0, 0, 0}},
    };
    for (const Long& test : cases) {
        SCOPED_TRACE(test.name);
        dsp::WaveConfig wave;
        test.wave(wave);
        // Set after the case's own settings. At 1e6 samples per second the frequencies 50, 125 and
        // 62.5 Hz have whole periods of 20000, 8000 and 16000 samples, which the cache needs.
        wave.phaseStep = 0.137;
        wave.sampleRate = 1e6;
        const uint32_t channels = 3;
        dsp::PeriodCache cache;
        cache.reset(wave, test.type, channels);
        // Without a period there would be nothing to cache, and the comparisons below would not
        // test what they are meant to.
        ASSERT_GT(cache.period(), 0u);
        double times[dsp::kVirtualBlockPoints], out[dsp::kVirtualBlockPoints], codes[dsp::kVirtualBlockPoints];
        // Computes one block through the cache, with neither noise nor spikes. The times must be
        // filled in first, as the synthesis takes them as input. `count` must not exceed
        // `kVirtualBlockPoints`, the length of the arrays.
        const auto block = [&](uint32_t c, uint64_t first, uint32_t count) {
            dsp::virtualBlockTimes(wave.sampleRate, first, count, times);
            dsp::virtualAnalogBlock(wave, {}, {}, test.type, c, first, count, times, out, &cache);
        };
        // Runs through the first period of each channel, so that the cache has seen all its points
        // before the far blocks draw on it. The last block is cut at the end of the period.
        for (uint32_t c = 0; c < channels; ++c)
            for (uint64_t first = 0; first < cache.period(); first += dsp::kVirtualBlockPoints)
                block(c, first, uint32_t(std::min<uint64_t>(dsp::kVirtualBlockPoints, cache.period() - first)));
        for (size_t d = 0; d < std::size(kDistances); ++d) {
            const uint64_t far = kDistances[d];
            SCOPED_TRACE(far);
            uint64_t points = 0, served = 0;
            // Twenty blocks in a row at each distance, all reusing the cache filled above; it is
            // not reset between distances.
            for (uint64_t first = far; first < far + 20 * dsp::kVirtualBlockPoints; first += dsp::kVirtualBlockPoints) {
                for (uint32_t c = 0; c < channels; ++c) {
                    block(c, first, dsp::kVirtualBlockPoints);
                    for (uint32_t i = 0; i < dsp::kVirtualBlockPoints; ++i) {
                        // The single-point function takes the sample index directly and does not
                        // see the cache, so it can serve as the standard for each point.
                        const double exact = dsp::virtualAnalogValue(wave, test.type, c, first + i);
                        ASSERT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(exact))
                            << "point " << first + i << ", channel " << c << ": " << out[i] << " for " << exact;
                    }
                    // `take` is asked again for the block just checked, only to count. Points it
                    // leaves open come back as NaN, so the flag itself is not needed here.
                    bool undecided = false;
                    if (cache.take(c, first, dsp::kVirtualBlockPoints, codes, undecided))
                        served += std::count_if(codes, codes + dsp::kVirtualBlockPoints,
                                                [](double code) { return !std::isnan(code); });
                    // Counted even when `take` gives nothing, so that a refused block lowers the
                    // share instead of dropping out of it.
                    points += dsp::kVirtualBlockPoints;
                }
            }
            // Guards against a cache that passes the comparison by deciding nothing, and against
            // one that decides more than expected. An expected 0.99 allows 0.98 to 1.
            EXPECT_NEAR(double(served) / double(points), test.served[d], 0.01);
        }
    }
}

}  // namespace
