/*
 * Runs a serial source over a pseudo-terminal pair with three threads at work: one plays the
 * device, one reads the source, and the test's own thread writes commands to it. The device sends
 * its frames first and collects the commands afterwards, so both directions are in use at once.
 * The results are compared only after both joins, when no thread touches the shared vectors any
 * more.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dsp/sources/SerialPort.h"
#include "tests/support/Frames.h"
#include "tests/support/PtyPair.h"

namespace {

// The engine reads on its reader thread while data-terminal sends come from another; both count bytes.
TEST(SerialSourceThreaded, ReadsWhileAnotherThreadWrites) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    dsp::SerialSource source;
    dsp::SerialSource::Config config;
    config.port = pty.slavePath();
    source.configure(config);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;

    const std::vector<uint8_t> frames = kvtest::makeFrames(1000, 23);
    const std::vector<uint8_t> command = {'g', 'o', '\r', '\n'};
    constexpr int kCommands = 40;
    std::vector<uint8_t> commandsSeen;
    std::thread device([&] {
        for (size_t at = 0; at < frames.size(); at += 501)
            pty.send(frames.data() + at, std::min<size_t>(501, frames.size() - at));
        commandsSeen = pty.receive(command.size() * kCommands, 5000);
    });
    std::vector<uint8_t> received;
    std::thread reader([&] {
        uint8_t buffer[1024];
        uint32_t got = 0;
        // 250 empty reads in a row end the loop, so lost bytes fail the comparison below instead
        // of hanging the join.
        for (int idle = 0; received.size() < frames.size() && idle < 250;) {
            if (!source.read(buffer, sizeof buffer, got, 20)) break;
            idle = got ? 0 : idle + 1;
            received.insert(received.end(), buffer, buffer + got);
        }
    });
    int sent = 0;
    for (int i = 0; i < kCommands; ++i) sent += source.write(command.data(), static_cast<uint32_t>(command.size())).ok;
    reader.join();
    device.join();
    EXPECT_EQ(sent, kCommands);
    EXPECT_EQ(received, frames);
    EXPECT_EQ(commandsSeen.size(), command.size() * kCommands);
    // The counter covers both directions: the frame bytes read plus 40 * 4 = 160 command bytes.
    EXPECT_EQ(source.producedBytes(), frames.size() + command.size() * kCommands);
}

}  // namespace
