/*
 * Drives one virtual device from a reader thread and a sending main thread, then checks the
 * captured bytes once both are done. The main thread mixes writes, spikes and power injections,
 * then stops and joins the reader. Channel 5's slots are cut out of the capture and fed to the
 * info parser, which must return the sent messages one for one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/InfoChannel.h"
#include "tests/dsp/sources/VirtualStream.h"

namespace {

// The reader thread synthesises while another thread sends, injects and polls, as the engine's
// parser thread does during acquisition; every message must come back whole and in order.
TEST(VirtualDeviceThreaded, SendsAndInjectionsDuringReads) {
    dsp::FrameLayout layout;
    layout.analogChannels = 6;
    layout.oversampleRatio = 2;
    dsp::VirtualDevice::Config config = vstream::freeRunConfig(layout, 20);
    config.freeRun = false;
    config.signalKind = dsp::kSignalThreePhase;
    dsp::VirtualDevice device;
    device.configure(config);
    std::string error;
    ASSERT_TRUE(device.open(error)) << error;
    device.setInfoLoopback(5, true);

    std::atomic<bool> stop{false};
    // Has no lock: the reader alone appends to it until join(), and the main thread reads it only
    // afterwards.
    std::vector<uint8_t> stream;
    std::thread reader([&] {
        std::vector<uint8_t> buffer(64 * 1024);
        uint32_t got = 0;
        while (!stop.load()) {
            if (!device.read(buffer.data(), uint32_t(buffer.size()), got, 20)) return;
            stream.insert(stream.end(), buffer.begin(), buffer.begin() + got);
        }
    });

    std::vector<std::string> sent;
    for (int i = 0; i < 100; ++i) {
        sent.push_back("message " + std::to_string(i));
        const dsp::WriteResult result =
            device.write(reinterpret_cast<const uint8_t*>(sent.back().data()), uint32_t(sent.back().size()));
        // A fatal assertion here would return while the reader is still joinable, and destroying a
        // joinable std::thread terminates the program, so this loop uses EXPECT only.
        EXPECT_TRUE(result.ok) << result.message;
        dsp::SpikeSpec spike;
        spike.count = 3;
        spike.value = 1000;
        device.queueSpike(spike);
        dsp::PowerInject inject;
        inject.scale = {0.5 + (i % 5) * 0.1, 1, 1};
        inject.restoreFundamental = i % 7 == 0;
        EXPECT_TRUE(device.queuePowerInjection(inject, error)) << error;
        EXPECT_TRUE(device.powerInjectionStatus().valid);
        (void)device.spikes();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the queue drain into frames
    // The reader checks the flag only between reads, so join() waits for the current read to end
    // before the device is closed.
    stop = true;
    reader.join();
    device.close();

    dsp::InfoByteStreamParser parser;
    std::vector<std::vector<uint8_t>> got;
    const std::vector<uint8_t> slots = vstream::slotBytes(layout, stream, 5);
    parser.feed(slots.data(), slots.size(), got);
    // Must end the test on a mismatch, because the loop below indexes got by positions in sent.
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(std::string(got[i].begin(), got[i].end()), sent[i]);
    EXPECT_EQ(parser.badMessages(), 0u);
    EXPECT_GT(vstream::parse(layout, stream).analog[0].size(), 0u);
}

}  // namespace
