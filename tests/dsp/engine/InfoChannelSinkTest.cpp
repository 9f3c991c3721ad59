/*
 * Feeds hand-built raw frames to an InfoChannelSink and checks which messages reach the
 * TerminalRawQueue behind it. message() encodes a text, framesCarrying() lays the encoded bytes
 * into channel 1 of two, onRawFrames() hands the frames to the sink, and the test takes the
 * decoded chunks out of the queue. Layout and channel are set before any frames go in, because
 * both calls restart decoding and would drop a message already begun.
 */
#include <gtest/gtest.h>

#include "dsp/core/InfoChannel.h"
#include "dsp/engine/InfoChannelSink.h"

namespace {

// Frames of 2 Int16 channels, 4 sample points each, with `info` spread over channel 1's slots (2 bytes
// a slot) in the layout's arrangement, and channel 0 filled with a byte pattern that must not leak in.
std::vector<uint8_t> framesCarrying(const std::vector<uint8_t>& info, bool interleaved) {
    // A frame is 4 leading bytes plus 4 × 2 samples of 2 bytes, 20 in all, of which channel 1
    // carries 8 info bytes.
    constexpr uint32_t kPoints = 4, kChannels = 2, kFrameBytes = 4 + kPoints * kChannels * 2;
    // Rounded up, so 9 info bytes take two frames.
    const size_t frames = (info.size() + 7) / 8;
    std::vector<uint8_t> out(frames * kFrameBytes, 0xEE);
    for (size_t f = 0; f < frames; ++f) {
        uint8_t* frame = out.data() + f * kFrameBytes;
        frame[0] = frame[1] = frame[2] = frame[3] = 0x5A;
        for (uint32_t k = 0; k < kPoints; ++k) {
            // For point k = 2 the slot is 5 when interleaved (bytes 14 and 15 of the frame) and 6
            // when each channel's points lie together (bytes 16 and 17).
            const size_t slot = interleaved ? k * kChannels + 1 : 1 * kPoints + k;
            for (uint32_t b = 0; b < 2; ++b) {
                const size_t at = f * 8 + k * 2 + b;
                // The last frame is padded with zeros once the info bytes run out, so the sink
                // also sees bytes that belong to no message.
                frame[4 + slot * 2 + b] = at < info.size() ? info[at] : 0;
            }
        }
    }
    return out;
}

dsp::FrameLayout twoChannelLayout(bool interleaved) {
    dsp::FrameLayout layout;
    layout.analogChannels = 2;
    // Has to equal kPoints in framesCarrying(), as do the 2 channels above; otherwise the sink
    // would look for the samples in other places.
    layout.oversampleRatio = 4;
    layout.interleaved = interleaved;
    return layout;
}

std::vector<uint8_t> message(const std::string& text) {
    return dsp::encodeInfoFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, 0);
}

TEST(InfoChannelSink, TakesTheInfoChannelsBytesInEitherArrangement) {
    for (bool interleaved : {true, false}) {
        SCOPED_TRACE(interleaved);
        dsp::TerminalRawQueue queue(4096, 8);
        dsp::InfoChannelSink sink(&queue);
        sink.setLayout(twoChannelLayout(interleaved));
        sink.setChannel(1);
        std::vector<uint8_t> stream = message("first");
        const std::vector<uint8_t> second = message("second");
        stream.insert(stream.end(), second.begin(), second.end());
        const std::vector<uint8_t> frames = framesCarrying(stream, interleaved);
        sink.onRawFrames(frames.data(), uint32_t(frames.size()));

        dsp::TerminalRawChunk a, b;
        ASSERT_TRUE(queue.take(a));
        ASSERT_TRUE(queue.take(b));
        EXPECT_EQ(std::string(a.bytes.begin(), a.bytes.end()), "first");
        EXPECT_EQ(std::string(b.bytes.begin(), b.bytes.end()), "second");
        EXPECT_TRUE(a.fromInfo);
        EXPECT_EQ(a.timeUs, b.timeUs);  // completed in one call
        EXPECT_EQ(sink.messages(), 2u);
    }
}

TEST(InfoChannelSink, AMessageSplitAcrossCallsIsDeliveredOnce) {
    dsp::TerminalRawQueue queue(4096, 8);
    dsp::InfoChannelSink sink(&queue);
    sink.setLayout(twoChannelLayout(true));
    sink.setChannel(1);
    const std::vector<uint8_t> frames = framesCarrying(message("split across frames"), true);
    // The size framesCarrying() gives a frame. The first call thus brings only the first 8 encoded
    // bytes, fewer than the 19 characters of the text.
    const uint32_t frameBytes = 20;
    sink.onRawFrames(frames.data(), frameBytes);
    // Nothing may enter the queue before the message is complete.
    EXPECT_EQ(queue.bufferedBytes(), 0u);
    sink.onRawFrames(frames.data() + frameBytes, uint32_t(frames.size() - frameBytes));
    dsp::TerminalRawChunk chunk;
    ASSERT_TRUE(queue.take(chunk));
    EXPECT_EQ(std::string(chunk.bytes.begin(), chunk.bytes.end()), "split across frames");
    EXPECT_FALSE(queue.take(chunk));
}

TEST(InfoChannelSink, NoChannelOrAChannelBeyondTheLayoutDecodesNothing) {
    // -1 selects no channel; 2 is the first index past the two channels 0 and 1.
    for (int32_t channel : {-1, 2}) {
        SCOPED_TRACE(channel);
        dsp::TerminalRawQueue queue(4096, 8);
        dsp::InfoChannelSink sink(&queue);
        sink.setLayout(twoChannelLayout(true));
        sink.setChannel(channel);
        const std::vector<uint8_t> frames = framesCarrying(message("hidden"), true);
        sink.onRawFrames(frames.data(), uint32_t(frames.size()));
        // The received count also covers chunks that were dropped later, so zero means that
        // nothing was ever pushed.
        EXPECT_EQ(queue.receivedBytes(), 0u);
        EXPECT_EQ(sink.messages(), 0u);
    }
}

TEST(InfoChannelSink, EveryRestartDropsAHalfMessageAndZeroesTheCounters) {
    const std::vector<std::function<void(dsp::InfoChannelSink&)>> restarts = {
        [](dsp::InfoChannelSink& sink) { sink.reset(); },
        [](dsp::InfoChannelSink& sink) { sink.setChannel(1); },
        [](dsp::InfoChannelSink& sink) { sink.setLayout(twoChannelLayout(true)); },
    };
    for (size_t i = 0; i < restarts.size(); ++i) {
        SCOPED_TRACE(i);
        dsp::TerminalRawQueue queue(4096, 8);
        dsp::InfoChannelSink sink(&queue);
        sink.setLayout(twoChannelLayout(true));
        sink.setChannel(1);
        // A rejected message (trailer 00 01), then the first half of a good one.
        std::vector<uint8_t> stream = {0xF0, 0xF0, 0x01, 0x00, 0x41, 0x00, 0x01, 0x00};
        const std::vector<uint8_t> good = message("abcdefgh");
        // 8 rejected bytes and 8 good ones fill exactly two frames. No zero padding gets between
        // the two halves of the good message, so only the restart can spoil it.
        stream.insert(stream.end(), good.begin(), good.begin() + 8);
        const std::vector<uint8_t> frames = framesCarrying(stream, true);
        sink.onRawFrames(frames.data(), uint32_t(frames.size()));
        EXPECT_EQ(sink.badMessages(), 1u);
        EXPECT_EQ(sink.resyncs(), 1u);

        // Two of the restarts set the channel or layout that is already in force, so an unchanged
        // value must restart decoding too.
        restarts[i](sink);
        EXPECT_EQ(sink.badMessages(), 0u);
        EXPECT_EQ(sink.resyncs(), 0u);
        // Had the first half survived the restart, these bytes would complete "abcdefgh" and the
        // queue would receive it.
        const std::vector<uint8_t> rest(good.begin() + 8, good.end());
        const std::vector<uint8_t> tail = framesCarrying(rest, true);
        sink.onRawFrames(tail.data(), uint32_t(tail.size()));
        EXPECT_EQ(queue.receivedBytes(), 0u);
    }
}

}  // namespace
