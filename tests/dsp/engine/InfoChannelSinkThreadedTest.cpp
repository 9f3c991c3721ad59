#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/core/InfoChannel.h"
#include "dsp/engine/InfoChannelSink.h"

namespace {

// The interface thread clears the terminal while the parser thread is inside the sink.
TEST(InfoChannelSinkThreaded, ResetFromAnotherThreadWhileDecoding) {
    dsp::FrameLayout layout;
    layout.analogChannels = 1;
    dsp::TerminalRawQueue queue(65536, 256);
    dsp::InfoChannelSink sink(&queue);
    sink.setLayout(layout);
    sink.setChannel(0);

    // One message "hi" spread over 3-byte frames (2 info bytes each), many times over.
    const uint8_t payload[] = {'h', 'i'};
    const std::vector<uint8_t> info = dsp::encodeInfoFrame(payload, 2, false, 2);
    std::vector<uint8_t> frames;
    for (int repeat = 0; repeat < 64; ++repeat) {
        for (size_t i = 0; i < info.size(); i += 2) {
            const uint8_t frame[] = {0x5A, 0x5A, 0x5A, 0x5A, info[i], info[i + 1]};
            frames.insert(frames.end(), frame, frame + sizeof frame);
        }
    }

    // The parser starts only once the resets have begun, so they overlap however the threads are scheduled.
    std::atomic<bool> resetting{false};
    std::atomic<bool> done{false};
    std::thread parser([&] {
        while (!resetting) std::this_thread::yield();
        for (int pass = 0; pass < 400; ++pass) sink.onRawFrames(frames.data(), uint32_t(frames.size()));
        done = true;
    });
    uint64_t resets = 0;
    do {
        sink.reset();
        ++resets;
        resetting = true;
    } while (!done);
    parser.join();

    dsp::TerminalRawChunk chunk;
    while (queue.take(chunk)) ASSERT_EQ(std::string(chunk.bytes.begin(), chunk.bytes.end()), "hi");
    EXPECT_GT(resets, 0u);
}

}  // namespace
