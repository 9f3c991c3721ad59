// A TCP peer whose frames carry another sync word, in the real program: the realtime tab says that the
// bytes hold no frame, in the slot of the power warm-up line, and says nothing more once frames parse.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/app/main/ProgramFixture.h"
#include "tests/support/Frames.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace programtest;

// The rows of a "dump-texts" file that hold `text`.
std::vector<std::string> rowsWith(const std::string& path, const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines(path))
        if (line.find(text) != std::string::npos) out.push_back(line.substr(line.find('\t') + 1));
    return out;
}

TEST_F(Program, BytesWithoutTheSyncWordAreNamedUntilFramesParse) {
    kvtest::LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    // Six Int16 channels: 16-byte frames, a thousand a second, with the sync word 11 22 33 44 until the
    // program has written its first dump.
    const std::string wrong = file("wrong.txt");
    std::atomic<bool> done{false};
    std::thread device([&] {
        while (!done) {
            if (!server.accept(100)) continue;
            for (bool connected = true; connected && !done;) {
                std::vector<uint8_t> frames = kvtest::makeFrames(10, 16);
                if (!fs::exists(wrong))
                    for (size_t f = 0; f < frames.size(); f += 16) std::copy_n("\x11\x22\x33\x44", 4, &frames[f]);
                connected = server.send(frames.data(), frames.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });
    const nlohmann::json hardware = {
        {"version", 1},
        {"communication", {{"hardware_type", 4}, {"comm_rate", 1000}, {"warmup_drop_frames", 0}}},
        {"analog_channels", {{"count", 6}}},
        {"network", {{"host", "127.0.0.1"}, {"port", server.port()}}}};
    std::ofstream(file("ConfigFileFolder/DefaultCfg.json")) << nlohmann::json{{"硬件配置", hardware}}.dump(2);
    const int exitCode =
        run("tab source\nframes 5\nsrc-press src_add_pa\nframes 3\nsrc-press src_apply\nframes 30\ntab display\n"
            "frames 5\nrealtime-point start\nxdo click 1\nframes 10\nidle 1500\nframes 5\nscreenshot " +
            file("wrong.png") + "\ndump-texts " + wrong + "\nidle 1500\nframes 10\nscreenshot " + file("right.png") +
            "\ndump-texts " + file("right.txt") + "\ndump-log " + file("log.txt") + "\nclose\n");
    done = true;
    device.join();
    ASSERT_EQ(exitCode, 0) << text(file("log.txt"));

    // The line ends the statistics row, in the space kept for lines that come and go, and is shown whole.
    const std::vector<std::string> said = rowsWith(wrong, "字节里没有一处同步字");
    ASSERT_EQ(said.size(), 1u) << text(wrong);
    // No frame parsed since the start: every dropped byte of the statistics before it was searched.
    const std::string dropped = said[0].substr(0, said[0].find(" B"));
    const std::string line =
        "收到的 " + dropped.substr(dropped.find(' ') + 1) + " 字节里没有一处同步字 0x5A5A5A5A（帧长 16 B）：检查帧格式";
    ASSERT_GE(said[0].size(), line.size());
    EXPECT_EQ(said[0].substr(said[0].size() - line.size()), line) << said[0];
    EXPECT_EQ(rowsWith(wrong, "暖机中"), std::vector<std::string>{}) << "no estimate before a frame parsed";

    EXPECT_EQ(rowsWith(file("right.txt"), "没有一处同步字"), std::vector<std::string>{}) << text(file("right.txt"));
    EXPECT_EQ(rowsWith(file("right.txt"), "帧率 --"), std::vector<std::string>{}) << "frames parse";
}

}  // namespace
