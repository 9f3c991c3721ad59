#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/InfoChannel.h"
#include "dsp/core/ParseSink.h"
#include "dsp/engine/TerminalRawQueue.h"

namespace dsp {

// Takes the info side channel out of the frame stream: the raw bytes of one analog channel's sample
// slots are decoded into messages, which go to the data-terminal queue marked as info messages.
//
// The parser thread calls everything but reset, which the interface thread may call while the parser
// thread is inside onRawFrames; a lock of the sink's own serialises them. The queue is pushed after
// that lock is released, so no two locks are ever held together.
class InfoChannelSink : public IParseSink {
public:
    explicit InfoChannelSink(TerminalRawQueue* queue);

    // Each of these discards a half-received message and zeroes the counters.
    void setLayout(const FrameLayout& layout);
    void setChannel(int32_t channel);  // negative: no side channel
    void reset();

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;
    // Analog samples are not used: taken unconverted.
    bool onAnalogRows(const AnalogRows&) override { return true; }

    uint64_t badMessages() const { return badMessages_.load(); }
    uint64_t resyncs() const { return resyncs_.load(); }
    uint64_t messages() const { return messages_.load(); }

private:
    void restartLocked();
    // The info channel's bytes of every whole frame, in stream order.
    void collectLocked(const uint8_t* bytes, uint64_t frames);

    TerminalRawQueue* queue_;
    std::mutex lock_;
    FrameLayout layout_;
    int32_t channel_ = -1;
    InfoByteStreamParser parser_;
    std::vector<uint8_t> collected_;
    std::atomic<uint64_t> badMessages_{0};
    std::atomic<uint64_t> resyncs_{0};
    std::atomic<uint64_t> messages_{0};
};

}  // namespace dsp
