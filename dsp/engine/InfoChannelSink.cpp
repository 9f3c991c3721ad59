/*
 * Gathers the raw sample bytes of one analog channel from each whole frame, feeds them to a
 * byte-stream parser and pushes the decoded messages to the queue. Until setChannel selects a
 * channel that the layout has, onRawFrames does nothing. The parser keeps its state between calls,
 * so a message may span several batches. The counters are atomics and can be read without the
 * lock.
 */
#include "dsp/engine/InfoChannelSink.h"

#include <chrono>
#include <cstring>

namespace dsp {

InfoChannelSink::InfoChannelSink(TerminalRawQueue* queue) : queue_(queue) {}

void InfoChannelSink::setLayout(const FrameLayout& layout) {
    std::lock_guard<std::mutex> lock(lock_);
    layout_ = layout;
    parser_.setBigEndian(layout.bigEndian);
    parser_.setMaxLength(kInfoMaxPayload);
    restartLocked();
}

void InfoChannelSink::setChannel(int32_t channel) {
    std::lock_guard<std::mutex> lock(lock_);
    channel_ = channel;
    restartLocked();
}

void InfoChannelSink::reset() {
    std::lock_guard<std::mutex> lock(lock_);
    restartLocked();
}

// The caller must hold lock_, because parser_ has no other protection against a concurrent
// onRawFrames.
void InfoChannelSink::restartLocked() {
    parser_.reset();
    badMessages_.store(0);
    resyncs_.store(0);
    messages_.store(0);
}

void InfoChannelSink::onAnalog(uint16_t, const float*, uint32_t) {}
void InfoChannelSink::onDigital(const uint64_t*, uint32_t) {}

void InfoChannelSink::collectLocked(const uint8_t* bytes, uint64_t frames) {
    const uint64_t frameBytes = layout_.frameBytes();
    const uint64_t points = layout_.oversampleRatio;
    const uint64_t channels = layout_.analogChannels;
    const uint64_t sampleBytes = layout_.sampleBytes();
    const uint64_t channel = uint64_t(channel_);
    const uint64_t analog = layout_.analogOffset();
    collected_.resize(frames * points * sampleBytes);
    uint8_t* out = collected_.data();
    for (uint64_t f = 0; f < frames; ++f) {
        const uint8_t* frame = bytes + f * frameBytes + analog;
        if (!layout_.interleaved) {
            std::memcpy(out, frame + channel * points * sampleBytes, points * sampleBytes);
            out += points * sampleBytes;
            continue;
        }
        for (uint64_t k = 0; k < points; ++k) {
            // With 4 channels of 2-byte samples, channel 1 is read at bytes 2 and 10 of the analog
            // area for points 0 and 1.
            std::memcpy(out, frame + (k * channels + channel) * sampleBytes, sampleBytes);
            out += sampleBytes;
        }
    }
}

void InfoChannelSink::onRawFrames(const uint8_t* bytes, uint32_t byteCount) {
    std::vector<std::vector<uint8_t>> decoded;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!queue_ || !bytes || byteCount == 0) return;
        if (channel_ < 0 || uint32_t(channel_) >= layout_.analogChannels) return;
        if (uint8_t(layout_.sampleType) > uint8_t(SampleType::Float32) || layout_.oversampleRatio == 0) return;
        const uint64_t frameBytes = layout_.frameBytes();
        if (byteCount < frameBytes) return;
        // The integer division leaves out a trailing partial frame.
        collectLocked(bytes, byteCount / frameBytes);
        parser_.feed(collected_.data(), collected_.size(), decoded);
        badMessages_.store(parser_.badMessages());
        resyncs_.store(parser_.resyncs());
        // Decoded holds only this call's messages, so their number is added, while the parser's
        // own running totals are copied.
        messages_.fetch_add(decoded.size());
    }
    if (decoded.empty()) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t timeUs = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    // Messages decoded in one batch share one timestamp, taken after decoding.
    for (const auto& message : decoded) queue_->push(message.data(), message.size(), timeUs, true);
}

}  // namespace dsp
