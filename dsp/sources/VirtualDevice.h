#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/sources/ByteSource.h"
#include "dsp/sources/PowerSignal.h"
#include "dsp/sources/VirtualBlocks.h"
#include "dsp/sources/VirtualConfig.h"

namespace dsp {

class VirtualFrameWriter;

enum : uint8_t { kSignalPeriodic = 0, kSignalThreePhase = 1 };

// The byte source without hardware: synthesises the frame stream at the pace of the configured
// frame period, loops data-terminal messages back through the info channel and takes injected
// spikes and power-signal disturbances.
//
// Locks: the spike lock guards the spike lists, the power signal and the frame count seen by
// queuePowerInjection; the status lock the status snapshot; the loopback lock the loopback queue.
// Only spike lock -> loopback lock and spike lock -> status lock ever nest.
class VirtualDevice : public IByteSource {
public:
    struct Config {
        FrameLayout layout;
        double framePeriodUs = 50;
        uint32_t framesPerRead = 128;
        bool freeRun = false;         // as fast as read, without pacing
        bool counterPattern = false;  // analog slots carry sample index + channel
        uint8_t signalKind = kSignalPeriodic;
        WaveConfig wave;
        PowerSignalConfig power;
        NoiseConfig noise;
    };

    // Copies the settings; derives the wave's sample rate from the frame period when it is positive.
    void configure(const Config& config);

    bool open(std::string& error) override;
    // Never waits for the time-out: returns after at most one 1 ms sleep.
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) override;
    void close() override;
    WriteResult write(const uint8_t* data, uint32_t size) override;
    const char* typeName() const override;
    // The next read takes the then current frame count as the pacing base.
    void rebaseClock() override;
    void setInfoLoopback(int analogChannel, bool enabled) override;
    // Bytes synthesised since the last open.
    uint64_t producedBytes() const override { return bytesProduced_.load(std::memory_order_relaxed); }

    // Pending spikes become active at the first sample point of the next synthesised batch.
    void queueSpike(const SpikeSpec& spike);
    void clearSpikes();
    std::vector<SpikeSpec> spikes() const;
    bool queuePowerInjection(const PowerInject& inject, std::string& error);
    PowerInjectionStatus powerInjectionStatus() const;
    // Frames the pacing clock allows so far; does not start the clock.
    uint64_t allowedFrames() const;

    // Whether the device can synthesise the configured signal (wave or power signal, with its noise) for a
    // valid layout and a positive frame period. The sample rate is the wave's, or the frame period's when
    // the wave carries none.
    static bool checkSignal(const Config& config, std::string& error);
    static bool checkWave(const WaveConfig& wave, const FrameLayout& layout, std::string& error);
    static bool checkNoise(const WaveConfig& wave, const NoiseConfig& noise, const FrameLayout& layout,
                           std::string& error);
    static bool checkSpike(const SpikeSpec& spike, const FrameLayout& layout, std::string& error);

private:
    using Clock = std::chrono::steady_clock;

    void emitFrames(uint8_t* buffer, uint32_t frames);
    // Up to `count` sample points from point `point` of the buffer (sample index `first`); returns how many.
    uint32_t emitPoints(const VirtualFrameWriter& writer, uint8_t* buffer, uint64_t point, uint64_t first,
                        uint32_t count);
    // One channel of a power-signal block, quantised, with noise and spikes.
    void powerValues(const PowerSignalRuntime::Block& block, uint32_t channel, double* out) const;
    uint64_t allowedAt(Clock::time_point now) const;
    bool loopbackActive() const;

    Config config_;
    mutable std::mutex spikeLock_;
    std::vector<SpikeSpec> activeSpikes_;
    std::vector<SpikeSpec> pendingSpikes_;
    PowerSignalRuntime power_;
    PeriodCache periodCache_;  // the reader's; filled by the first period after each open
    mutable std::mutex statusLock_;
    PowerInjectionStatus status_;
    std::atomic<bool> open_{false};
    uint64_t framesEmitted_ = 0;
    std::atomic<uint64_t> bytesProduced_{0};
    int loopbackChannel_ = -1;
    bool loopbackOn_ = false;
    std::deque<uint8_t> loopbackQueue_;
    std::mutex loopbackLock_;
    Clock::time_point clockBase_{};
    uint64_t clockBaseFrames_ = 0;
    bool clockValid_ = false;
    std::vector<uint8_t> loopbackBytes_;  // per call: the bytes taken from the queue
};

}  // namespace dsp
