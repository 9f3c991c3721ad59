#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/sources/Ft4222h.h"
#include "tests/dsp/sources/FtBridgeFixture.h"
#include "tests/support/Frames.h"

namespace {

class Ft4222hThreaded : public kvtest::FtBridge {};

// The reader thread drains the bridge while the board streams; pulling the bridge out ends the run.
TEST_F(Ft4222hThreaded, StreamsUntilTheBridgeIsPulledOut) {
    const int device = fakeFtAddDevice("FT4222 A", "S", 0x10, 0, 0);
    dsp::Ft4222hSource source;
    dsp::Ft4222hSource::Config config;
    config.locationId = 0x10;
    config.perReadCap = 1000;
    source.configure(config);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;

    const std::vector<uint8_t> frames = kvtest::makeFrames(3000, 41);
    std::vector<uint8_t> received;
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        uint8_t buffer[8192];
        uint32_t got = 0;
        while (source.read(buffer, sizeof buffer, got, 20)) received.insert(received.end(), buffer, buffer + got);
        failed = true;
    });
    // 4099 divides evenly into neither the 8192-byte buffer nor the 1000-byte read cap, so chunk
    // edges keep shifting against read edges.
    for (size_t at = 0; at < frames.size(); at += 4099) {
        fakeFtPushReceived(device, frames.data() + at,
                           static_cast<uint32_t>(std::min<size_t>(4099, frames.size() - at)));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    while (source.producedBytes() < frames.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // producedBytes has reached the full length while the device is still plugged in, so a failed
    // read here cannot be blamed on the unplug.
    EXPECT_FALSE(failed);
    fakeFtUnplug(device);
    reader.join();
    EXPECT_TRUE(failed);
    EXPECT_EQ(received, frames);
    source.close();
    EXPECT_FALSE(fakeFtIsOpen(device));
}

}  // namespace
