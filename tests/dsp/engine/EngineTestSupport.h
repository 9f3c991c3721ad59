#pragma once

// Helpers shared by the engine's threaded tests: a byte source the test scripts, frame builders and
// waits with a generous deadline (liveness guards, not timing assertions).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/engine/AcquisitionEngine.h"

namespace enginetest {

// What the scripted source delivers and how it fails; shared by the test and the source.
struct SourceScript {
    std::mutex lock;
    std::vector<uint8_t> pending;  // bytes the next reads deliver, from `delivered` on
    size_t delivered = 0;
    bool failRead = false;
    bool failOpen = false;
    std::string openError = "scripted open failure";
    dsp::WriteResult writeResult{true, false, false, 0, {}};
    std::vector<std::vector<uint8_t>> writes;
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};

    void setFailRead(bool fail) {
        std::lock_guard<std::mutex> guard(lock);
        failRead = fail;
    }
    void setWriteResult(const dsp::WriteResult& result) {
        std::lock_guard<std::mutex> guard(lock);
        writeResult = result;
    }
    std::vector<std::vector<uint8_t>> writesSoFar() {
        std::lock_guard<std::mutex> guard(lock);
        return writes;
    }
    void append(const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> guard(lock);
        pending.erase(pending.begin(), pending.begin() + long(delivered));
        delivered = 0;
        pending.insert(pending.end(), bytes.begin(), bytes.end());
    }
};

class ScriptedSource : public dsp::IByteSource {
public:
    explicit ScriptedSource(std::shared_ptr<SourceScript> script) : script_(std::move(script)) {}

    bool open(std::string& error) override {
        std::lock_guard<std::mutex> guard(script_->lock);
        if (script_->failOpen) {
            error = script_->openError;
            return false;
        }
        ++script_->opens;
        return true;
    }
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t) override {
        got = 0;
        {
            std::lock_guard<std::mutex> guard(script_->lock);
            if (script_->failRead) return false;
            const size_t n = std::min<size_t>(capacity, script_->pending.size() - script_->delivered);
            if (n > 0) std::memcpy(buffer, script_->pending.data() + script_->delivered, n);
            script_->delivered += n;
            got = uint32_t(n);
        }
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void close() override { ++script_->closes; }
    dsp::WriteResult write(const uint8_t* data, uint32_t size) override {
        std::lock_guard<std::mutex> guard(script_->lock);
        script_->writes.emplace_back(data, data + size);
        dsp::WriteResult result = script_->writeResult;
        if (result.ok) result.written = size;
        return result;
    }
    const char* typeName() const override { return "scripted"; }

private:
    std::shared_ptr<SourceScript> script_;
};

// Builds a scripted source for every kind but 3, which has no source class.
inline dsp::SourceFactory scriptedFactory(std::shared_ptr<SourceScript> script) {
    return [script](const dsp::ApplyConfig& config, const dsp::ReadChunkPlan&) -> std::unique_ptr<dsp::IByteSource> {
        if (config.kind == uint8_t(dsp::DeviceKind::Ft601Reserved)) return nullptr;
        return std::make_unique<ScriptedSource>(script);
    };
}

// One Int16 little-endian interleaved frame with the default sync word.
inline std::vector<uint8_t> int16Frame(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> frame = {0x5A, 0x5A, 0x5A, 0x5A};
    for (int16_t sample : samples) {
        const auto word = uint16_t(sample);
        frame.push_back(uint8_t(word & 0xFF));
        frame.push_back(uint8_t(word >> 8));
    }
    return frame;
}

// Frames `first` .. `first + count - 1` of `channels` channels; channel c of frame f carries value(f, c).
inline std::vector<uint8_t> int16Frames(uint64_t first, uint64_t count, uint32_t channels,
                                        const std::function<int16_t(uint64_t, uint32_t)>& value) {
    std::vector<uint8_t> out;
    out.reserve(count * (4 + 2 * channels));
    std::vector<int16_t> samples(channels);
    for (uint64_t f = first; f < first + count; ++f) {
        for (uint32_t c = 0; c < channels; ++c) samples[c] = value(f, c);
        const std::vector<uint8_t> frame = int16Frame(samples);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// A configuration of `channels` Int16 channels at `framePeriodUs`, no digital bits.
inline dsp::ApplyConfig int16Config(uint32_t channels, double framePeriodUs) {
    dsp::ApplyConfig config;
    config.layout.analogChannels = channels;
    config.framePeriodUs = framePeriodUs;
    return config;
}

// Trigger recording into `dir` when channel 0 rises through 0.
inline dsp::ArmTrigger risingThroughZero(const std::string& dir, double preMs, double postMs) {
    dsp::ArmTrigger arm;
    dsp::TriggerDef source;
    source.channel = 0;
    source.mode = "rising";
    source.threshold = 0;
    arm.sources = {source};
    arm.preMs = preMs;
    arm.postMs = postMs;
    arm.baseDir = dir;
    arm.namePrefix = "sine";
    return arm;
}

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline uint64_t samplesIn(const dsp::AcquisitionEngine& engine, uint32_t slot) {
    const dsp::ChannelTrace* trace = engine.store().trace(slot);
    return trace ? trace->samplesWritten() : 0;
}

// Every sample of the slot from sample 0 on; empty when the ring no longer holds them all.
inline std::vector<float> samplesOf(const dsp::AcquisitionEngine& engine, uint32_t slot) {
    const dsp::ChannelTrace* trace = engine.store().trace(slot);
    if (!trace || trace->samplesWritten() > trace->ringSize()) return {};
    std::vector<float> out(trace->samplesWritten());
    for (uint64_t k = 0; k < out.size(); ++k) out[k] = trace->sampleAt(k);
    return out;
}

// Keeps every raw chunk the parser hands the sinks, or only the size of the largest.
class RawTap : public dsp::IParseSink {
public:
    explicit RawTap(bool keepBytes = true, int firstCallStallMs = 0)
        : keepBytes_(keepBytes), stallMs_(firstCallStallMs) {}
    void onAnalog(uint16_t, const float*, uint32_t) override {}
    void onDigital(const uint64_t*, uint32_t) override {}
    void onRawFrames(const uint8_t* bytes, uint32_t count) override {
        // A parser held up once finds the byte ring full afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::exchange(stallMs_, 0)));
        std::lock_guard<std::mutex> guard(lock_);
        if (keepBytes_) bytes_.insert(bytes_.end(), bytes, bytes + count);
        largest_ = std::max<uint64_t>(largest_, count);
    }
    std::vector<uint8_t> bytes() {
        std::lock_guard<std::mutex> guard(lock_);
        return bytes_;
    }
    uint64_t largest() {
        std::lock_guard<std::mutex> guard(lock_);
        return largest_;
    }

private:
    std::mutex lock_;
    const bool keepBytes_;
    int stallMs_;
    std::vector<uint8_t> bytes_;
    uint64_t largest_ = 0;
};

// Posts and waits long enough for any command; returns the error text afterwards.
inline std::string run(dsp::AcquisitionEngine& engine, dsp::EngineCommand command) {
    engine.post(std::move(command));
    if (!engine.sync(8000)) return "sync timed out";
    return engine.lastError();
}

inline uint8_t state(dsp::AcquisitionEngine& engine) { return engine.stats().state; }

}  // namespace enginetest
