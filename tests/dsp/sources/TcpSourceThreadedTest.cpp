/*
 * Streams frames from a loopback server to a reader thread while the test's own thread sends
 * commands through the same TCP source. The device thread sends all its frames, then collects the
 * commands and closes its end. That close is what stops the reader, which loops until a read
 * fails, so it has to come after the last frame.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dsp/sources/TcpSource.h"
#include "tests/support/Frames.h"
#include "tests/support/LoopbackServer.h"

namespace {

// The engine reads on its reader thread while data-terminal sends come from another.
TEST(TcpSourceThreaded, ReadsWhileAnotherThreadSends) {
    kvtest::LoopbackServer server;
    dsp::TcpSource source;
    dsp::TcpSource::Config config;
    config.host = "127.0.0.1";
    config.port = server.port();
    source.configure(config);
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    ASSERT_TRUE(server.accept());

    const std::vector<uint8_t> frames = kvtest::makeFrames(2000, 29);
    const std::vector<uint8_t> command = {'p', 'i', 'n', 'g', '\n'};
    constexpr int kCommands = 50;
    std::vector<uint8_t> commandsSeen;
    std::thread device([&] {
        // Piece sizes run 1, 14, 27 and so on up to 105, then 105 % 97 + 13 = 21; after the first
        // they stay within 13 to 109. The last send is cut to the bytes left.
        for (size_t at = 0, piece = 1; at < frames.size(); at += piece, piece = piece % 97 + 13)
            server.send(frames.data() + at, std::min(piece, frames.size() - at));
        commandsSeen = server.receive(command.size() * kCommands, 5000);
        server.closePeer();
    });
    std::vector<uint8_t> received;
    std::thread reader([&] {
        uint8_t buffer[1500];
        uint32_t got = 0;
        while (source.read(buffer, sizeof buffer, got, 20)) received.insert(received.end(), buffer, buffer + got);
    });
    int sent = 0;
    for (int i = 0; i < kCommands; ++i) sent += source.write(command.data(), static_cast<uint32_t>(command.size())).ok;
    device.join();
    reader.join();
    EXPECT_EQ(sent, kCommands);
    EXPECT_EQ(received, frames);
    EXPECT_EQ(commandsSeen.size(), command.size() * kCommands);
}

}  // namespace
