/*
 * Synthesises a stream of sample frames in place of real hardware. open checks the configured
 * settings and resets the state, read works out how many frames are due, and emitFrames fills them
 * block by block through a VirtualFrameWriter. Signal, noise, spikes and power disturbances are
 * placed by one running sample index, framesEmitted_ times the oversample ratio. Written data is
 * queued as info frames, which emitFrames later lays over the slots of one analog channel.
 * emitFrames holds spikeLock_ for a whole batch, so injections from other threads take effect
 * between batches.
 */
#include "dsp/sources/VirtualDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "dsp/core/InfoChannel.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/sources/QuantizeWithin.h"
#include "dsp/sources/VirtualBlocks.h"
#include "dsp/sources/VirtualFrameWriter.h"
#include "dsp/sources/VirtualWaveform.h"

namespace dsp {

namespace {

// Upper bound in bytes (1 MiB) for encoded messages waiting to be read back, counted with their
// framing.
constexpr size_t kLoopbackQueueLimit = 1048576;

void sleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The wave's own rate wins when positive; otherwise the rate follows from the frame timing. A
// ratio of 4 and a period of 50 µs give 4 * 1000000 / 50 = 80000 sample points per second.
double signalRate(const VirtualDevice::Config& config) {
    const double fs = config.wave.sampleRate;
    return fs > 0 ? fs : config.layout.oversampleRatio * 1000000.0 / config.framePeriodUs;
}

}  // namespace

void VirtualDevice::configure(const Config& config) {
    config_ = config;
    // A zero, negative or NaN period leaves the wave's rate as it came; open then refuses the
    // period.
    if (config_.framePeriodUs > 0) {
        config_.wave.sampleRate = config_.layout.oversampleRatio * (1000000.0 / config_.framePeriodUs);
    }
}

bool VirtualDevice::checkSignal(const Config& config, std::string& error) {
    const FrameLayout& layout = config.layout;
    const double fs = signalRate(config);
    double lowest = 0;
    double highest = 0;
    virtualCodeRange(layout.sampleType, lowest, highest);
    // In three-phase mode the wave settings are not checked, and the noise settings are passed on
    // even when noise is disabled.
    if (config.signalKind == kSignalThreePhase)
        return checkPowerSignal(config.power, layout, fs, lowest, highest, error) &&
               checkPowerSignalNoise(config.power, config.noise, layout, lowest, highest, error);
    // The check runs on a copy carrying the effective rate, so a wave without a rate is judged at
    // the rate open will use.
    WaveConfig wave = config.wave;
    wave.sampleRate = fs;
    return checkWave(wave, layout, error) && (!config.noise.enabled || checkNoise(wave, config.noise, layout, error));
}

const char* VirtualDevice::typeName() const { return korvessan::trText("虚拟硬件"); }

// A channel beyond the layout's analog channels turns the loopback off without clearing the
// setting; write then discards its data and emitFrames leaves the slots alone.
bool VirtualDevice::loopbackActive() const {
    return loopbackOn_ && static_cast<uint32_t>(loopbackChannel_) < config_.layout.analogChannels;
}

bool VirtualDevice::open(std::string& error) {
    {
        // Emptied before any check, so messages from an earlier session are gone even if this open
        // fails.
        std::lock_guard lock(loopbackLock_);
        loopbackQueue_.clear();
    }
    const FrameLayout& layout = config_.layout;
    std::string layoutError;
    if (!layout.isValid(layoutError)) {
        error = std::string(korvessan::trText("虚拟硬件配置非法：")) + layoutError;
        return false;
    }
    // Written as a negation so that NaN is refused too; the pacing and the derived sample rate
    // both divide by the period.
    if (!(config_.framePeriodUs > 0)) {
        error = korvessan::trText("虚拟硬件配置非法：帧周期必须大于 0");
        return false;
    }
    if (!checkSignal(config_, error)) return false;
    const double fs = signalRate(config_);
    double lowest = 0;
    double highest = 0;
    virtualCodeRange(layout.sampleType, lowest, highest);
    const bool powerMode = config_.signalKind == kSignalThreePhase;
    // Synthesise at the rate the checks proved.
    config_.wave.sampleRate = fs;
    {
        std::lock_guard lock(statusLock_);
        status_ = {};
    }
    // The cache serves the periodic analog path alone, so the power signal and the counter pattern
    // reset it for zero channels.
    periodCache_.reset(config_.wave, layout.sampleType,
                       powerMode || config_.counterPattern ? 0 : layout.analogChannels);
    {
        // queuePowerInjection uses the power signal and the frame count under this lock, so both
        // restart together. Spikes queued before open are dropped here.
        std::lock_guard lock(spikeLock_);
        if (powerMode) power_.reset(config_.power, fs, lowest, highest);
        framesEmitted_ = 0;
        activeSpikes_.clear();
        pendingSpikes_.clear();
    }
    bytesProduced_.store(0, std::memory_order_relaxed);
    clockBaseFrames_ = 0;
    clockValid_ = false;
    // Set after the state above is reset, so on a closed device read, write and
    // queuePowerInjection refuse until everything is in place.
    open_ = true;
    error.clear();
    return true;
}

// Lowers open_ first so that new calls are refused, then takes the locks one after another, never
// nested. bytesProduced_ is kept, so producedBytes still gives the total until the next open.
void VirtualDevice::close() {
    open_ = false;
    {
        std::lock_guard lock(spikeLock_);
        activeSpikes_.clear();
        pendingSpikes_.clear();
    }
    {
        std::lock_guard lock(statusLock_);
        status_ = {};
    }
    std::lock_guard lock(loopbackLock_);
    loopbackQueue_.clear();
}

// Time is cut to whole microseconds and then to whole frames. With a base of 100 frames, a 50 µs
// period and 1234 µs elapsed, floor(24.68) = 24 gives 124. No elapsed time gives the base itself.
uint64_t VirtualDevice::allowedAt(Clock::time_point now) const {
    const int64_t elapsedUs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - clockBase_).count() / 1000;
    if (elapsedUs <= 0 || !(config_.framePeriodUs > 0)) return clockBaseFrames_;
    return clockBaseFrames_ + static_cast<uint64_t>(std::floor(static_cast<double>(elapsedUs) / config_.framePeriodUs));
}

uint64_t VirtualDevice::allowedFrames() const { return allowedAt(Clock::now()); }

// Only drops the flag; the next paced read sets time and frame count together, so the time until
// then is not made up in a burst.
void VirtualDevice::rebaseClock() { clockValid_ = false; }

// Returning true with got = 0 means that nothing was produced this time; false means the device is
// not open. Only whole frames are delivered: a capacity of 1050 bytes and frames of 100 bytes
// allow at most 10.
bool VirtualDevice::read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t) {
    got = 0;
    if (!open_) return false;
    const uint64_t frameBytes = config_.layout.frameBytes();
    // The sleep keeps a caller that polls with too small a buffer from spinning.
    if (capacity < frameBytes) {
        sleepOneMs();
        return true;
    }
    uint64_t frames = std::min<uint64_t>(config_.framesPerRead, capacity / frameBytes);
    if (frames == 0) return true;
    if (!config_.freeRun) {
        // The clock starts at the first paced read, not in open, so time spent between the two
        // produces no backlog.
        if (!clockValid_) {
            clockBase_ = Clock::now();
            clockBaseFrames_ = framesEmitted_;
            clockValid_ = true;
        }
        const uint64_t allowed = allowedAt(Clock::now());
        if (framesEmitted_ >= allowed) {
            sleepOneMs();
            return true;
        }
        // A late reader catches up over several calls because the base stays put: with 300 frames
        // due and 128 per read it gets 128, 128 and then 44 plus whatever came due meanwhile.
        frames = std::min(frames, allowed - framesEmitted_);
    }
    emitFrames(buffer, static_cast<uint32_t>(frames));
    got = static_cast<uint32_t>(frames * frameBytes);
    return true;
}

// Only a closed device is a fatal failure. Empty data, an oversized message and a full queue are
// refused with a message, and the device stays usable.
WriteResult VirtualDevice::write(const uint8_t* data, uint32_t size) {
    WriteResult result;
    if (!open_) {
        result.fatal = true;
        result.message = korvessan::trText("虚拟硬件还没打开：先按「开始」再发送");
        return result;
    }
    if (!data || size == 0) {
        result.message = korvessan::trText("发送内容是空的");
        return result;
    }
    // Without a loopback channel the data has nowhere to go: it counts as written in full, and the
    // discarded flag tells the caller so.
    if (!loopbackActive()) {
        result.ok = true;
        result.discarded = true;
        result.written = size;
        return result;
    }
    if (size > kInfoMaxPayload) {
        result.message = korvessan::trText("虚拟硬件回环：一条信息最多 65535 字节");
        return result;
    }
    const std::vector<uint8_t> message = encodeInfoFrame(data, size, config_.layout.bigEndian, 0);
    std::lock_guard lock(loopbackLock_);
    // A message goes in whole or not at all, since a partial info frame would corrupt the
    // looped-back stream. The encoded size counts, not the caller's size.
    if (loopbackQueue_.size() + message.size() > kLoopbackQueueLimit) {
        result.message = korvessan::trText("虚拟硬件回环队列满：上一批还没被采完");
        return result;
    }
    loopbackQueue_.insert(loopbackQueue_.end(), message.begin(), message.end());
    result.ok = true;
    result.written = size;
    return result;
}

// A negative channel disables the loopback whatever the flag says. The queue is emptied so that
// bytes meant for the previous channel do not turn up on the new one.
void VirtualDevice::setInfoLoopback(int analogChannel, bool enabled) {
    loopbackOn_ = enabled && analogChannel >= 0;
    loopbackChannel_ = loopbackOn_ ? analogChannel : -1;
    std::lock_guard lock(loopbackLock_);
    loopbackQueue_.clear();
}

// The caller's startSample does not matter: emitFrames overwrites it when the spike becomes
// active.
void VirtualDevice::queueSpike(const SpikeSpec& spike) {
    std::lock_guard lock(spikeLock_);
    pendingSpikes_.push_back(spike);
}

void VirtualDevice::clearSpikes() {
    std::lock_guard lock(spikeLock_);
    activeSpikes_.clear();
    pendingSpikes_.clear();
}

// Returns a copy of the active spikes; those still pending are not included.
std::vector<SpikeSpec> VirtualDevice::spikes() const {
    std::lock_guard lock(spikeLock_);
    return activeSpikes_;
}

bool VirtualDevice::queuePowerInjection(const PowerInject& inject, std::string& error) {
    std::lock_guard lock(spikeLock_);
    if (!open_) {
        error = korvessan::trText("注入要求采集正在运行：请先按「开始」");
        return false;
    }
    if (config_.signalKind != kSignalThreePhase) {
        error = korvessan::trText("当前虚拟硬件不是三相电力信号，电力注入不适用");
        return false;
    }
    // The first sample point of the next batch: 100 frames emitted at a ratio of 4 give index 400.
    // It cannot move meanwhile, because emitFrames needs the spike lock to advance.
    const uint64_t start = uint64_t(config_.layout.oversampleRatio) * framesEmitted_;
    const NoiseConfig& noise = config_.noise;
    if (!power_.queue(inject, noise.enabled ? noise.hi : 0, noise.enabled ? noise.lo : 0, start, error)) return false;
    std::lock_guard statusLock(statusLock_);
    // Refreshed at once, so the injection shows in the status before the next batch is read.
    status_ = power_.status(start);
    return true;
}

// Takes the status lock alone, so polling does not wait for a batch being synthesised under the
// spike lock.
PowerInjectionStatus VirtualDevice::powerInjectionStatus() const {
    std::lock_guard lock(statusLock_);
    return status_;
}

void VirtualDevice::emitFrames(uint8_t* buffer, uint32_t frames) {
    std::lock_guard lock(spikeLock_);
    const FrameLayout& layout = config_.layout;
    const uint32_t ratio = layout.oversampleRatio;
    const uint32_t sampleBytes = layout.sampleBytes();
    const uint64_t frameBytes = layout.frameBytes();
    const uint64_t analogOffset = layout.analogOffset();

    for (SpikeSpec& spike : pendingSpikes_) {
        spike.startSample = uint64_t(ratio) * framesEmitted_;
        activeSpikes_.push_back(spike);
    }
    pendingSpikes_.clear();

    const bool loopback = loopbackActive();
    if (loopback) {
        // The batch's share of the loopback channel starts as zeros, and queued bytes fill its
        // front. With 128 frames, a ratio of 4 and 2-byte samples it holds 1024 bytes; 300 queued
        // bytes leave 724 zeros as padding.
        loopbackBytes_.assign(uint64_t(frames) * ratio * sampleBytes, 0);
        std::lock_guard queueLock(loopbackLock_);
        const size_t take = std::min(loopbackBytes_.size(), loopbackQueue_.size());
        std::copy_n(loopbackQueue_.begin(), take, loopbackBytes_.begin());
        loopbackQueue_.erase(loopbackQueue_.begin(), loopbackQueue_.begin() + static_cast<ptrdiff_t>(take));
    }

    // Block by block of sample points, each channel at once: the values are functions of the sample index.
    const VirtualFrameWriter writer(layout);
    writer.writeSync(buffer, frames);
    const uint64_t firstSample = framesEmitted_ * ratio;
    const uint64_t points = uint64_t(frames) * ratio;
    for (uint64_t done = 0; done < points;) {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(kVirtualBlockPoints, points - done));
        // Advances by what was really written: a power block may be shorter than asked, and the
        // next one then starts where it ended.
        done += emitPoints(writer, buffer, done, firstSample + done, count);
    }

    // Runs after the synthesis because it overwrites that channel's slots. The bytes are copied as
    // they are, without conversion to the frame's byte order.
    if (loopback) {
        const auto channel = static_cast<uint32_t>(loopbackChannel_);
        for (uint32_t k = 0; k < frames; ++k) {
            uint8_t* analog = buffer + k * frameBytes + analogOffset;
            const uint8_t* source = loopbackBytes_.data() + uint64_t(k) * ratio * sampleBytes;
            for (uint32_t p = 0; p < ratio; ++p) {
                // For channel 1, point 2, three channels and a ratio of 4, the slot is 2 * 3 + 1 =
                // 7 interleaved and 1 * 4 + 2 = 6 otherwise.
                const uint64_t slot =
                    layout.interleaved ? uint64_t(p) * layout.analogChannels + channel : uint64_t(channel) * ratio + p;
                std::memcpy(analog + slot * sampleBytes, source + p * sampleBytes, sampleBytes);
            }
        }
    }

    framesEmitted_ += frames;
    bytesProduced_.fetch_add(frames * frameBytes, std::memory_order_relaxed);
    const uint64_t nextSample = framesEmitted_ * ratio;
    if (config_.signalKind == kSignalThreePhase) {
        std::lock_guard statusLock(statusLock_);
        // The status describes the last point of this batch, hence the minus one; read never asks
        // for zero frames.
        status_ = power_.status(nextSample - 1);
    }
    // A spike from 400 with count 50 last covers 449, so it goes once the next sample is 450 or
    // later.
    std::erase_if(activeSpikes_, [&](const SpikeSpec& s) { return s.startSample + s.count <= nextSample; });
}

uint32_t VirtualDevice::emitPoints(const VirtualFrameWriter& writer, uint8_t* buffer, uint64_t point, uint64_t first,
                                   uint32_t count) {
    const FrameLayout& layout = config_.layout;
    const SampleType type = layout.sampleType;
    // The power signal runs once per sample point, also without analog channels; the counter pattern
    // takes precedence over it.
    const bool power = !config_.counterPattern && config_.signalKind == kSignalThreePhase;
    // Must come before the digital part, because the block may shorten count and both parts have
    // to cover the same points.
    const PowerSignalRuntime::Block* block = power ? &power_.sampleBlock(first, count) : nullptr;
    if (block) count = block->count;  // it ends early where a disturbance starts or expires

    if (layout.digitalBytes()) {
        uint64_t words[kVirtualBlockPoints];
        // Digital words come from the wave settings in every mode, and digital spikes apply even
        // to the counter pattern and the power signal.
        virtualDigitalBlock(config_.wave, layout, activeSpikes_, first, count, words);
        writer.writeDigital(buffer, point, words, count);
    }
    double times[kVirtualBlockPoints];
    // The other two modes never read the times, so they are left unfilled there.
    if (!block && !config_.counterPattern) virtualBlockTimes(config_.wave.sampleRate, first, count, times);
    double values[kVirtualBlockPoints];
    const uint32_t channels = block ? std::min(layout.analogChannels, kPowerChannels) : layout.analogChannels;
    for (uint32_t c = 0; c < channels; ++c) {
        // Counter values get neither noise nor analog spikes, so the pattern stays predictable.
        if (config_.counterPattern) {
            virtualCounterBlock(type, c, first, count, values);
        } else if (block) {
            powerValues(*block, c, values);
        } else {
            virtualAnalogBlock(config_.wave, config_.noise, activeSpikes_, type, c, first, count, times, values,
                               &periodCache_);
        }
        writer.writeAnalog(buffer, point, c, values, count);
    }
    return count;
}

void VirtualDevice::powerValues(const PowerSignalRuntime::Block& block, uint32_t channel, double* out) const {
    const SampleType type = config_.layout.sampleType;
    const NoiseConfig& noise = config_.noise;
    const uint32_t count = block.count;
    quantizeWithin(block.value[channel].data(), count, block.tolerance[channel], type, out);
    for (uint32_t i = 0; i < count; ++i) {
        // NaN marks a point that quantizeWithin left undecided; it is computed again exactly. The
        // index counts within the block, so power_ must still hold this block, before the next
        // sampleBlock call.
        if (std::isnan(out[i])) out[i] = quantizeToType(power_.exactValue(channel, i), type);
    }
    // The quantised value plus its noise is quantised again; with no noise that only turns -0 into +0.
    if (noise.enabled && noiseSelected(noise, channel)) {
        for (uint32_t i = 0; i < count; ++i) {
            // Noise is keyed by the absolute sample index, not the place in the block, so block
            // boundaries do not change it.
            out[i] = quantizeToType(out[i] + virtualNoiseValue(noise, channel, block.first + i), type);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) out[i] += 0.0;
    }
    // Spikes come last, so no noise is added on top of them.
    applyAnalogSpikes(activeSpikes_, type, channel, block.first, count, out);
}

}  // namespace dsp
