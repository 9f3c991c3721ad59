// The hardware tab's fields typed into as a user types, key by key through the real keyboard and pointer
// (xdotool): every name of both name grids, the network peer while it refuses, and the channel count
// after the virtual device's three-phase signal under another source kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/app/main/ProgramFixture.h"
#include "tests/support/Frames.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace programtest;

// The lines of a dump-hw file that start with `kind` and a blank, without it.
std::string only(const std::string& path, const std::string& kind) {
    std::vector<std::string> found;
    for (const std::string& line : lines(path))
        if (line.rfind(kind + " ", 0) == 0) found.push_back(line.substr(kind.size() + 1));
    return found.size() == 1 ? found[0] : "(" + std::to_string(found.size()) + " lines)";
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

// Script lines that type `text` one key at a time, a frame or two between keys, as a person types.
std::string keystrokes(const std::string& text) {
    std::string script;
    for (char c : text) script += "xdo type " + std::string(1, c) + "\nframes 2\n";
    return script;
}

// A key held for a couple of frames: the window toolkit reads keys as held at a frame's start, so a key
// pressed and released between two frames would not be seen.
std::string press(const std::string& key) {
    return "xdo keydown " + key + "\nframes 2\nxdo keyup " + key + "\nframes 3\n";
}

// Clicks a control of the hardware tab (or its device panel), selects what it holds and types over it.
std::string typeInto(const std::string& control, const std::string& text) {
    return "hw-point " + control + "\nxdo click 1\nframes 3\n" + press("ctrl+a") + keystrokes(text);
}

// The same, the field emptied first, then Enter.
std::string replaceIn(const std::string& control, const std::string& text) {
    return "hw-point " + control + "\nxdo click 1\nframes 3\n" + press("ctrl+a") + press("BackSpace") +
           keystrokes(text) + press("Return");
}

// Opens a combo of the hardware tab and clicks the row showing `row`.
std::string choose(const std::string& combo, const std::string& row) {
    return "hw-point " + combo + "\nxdo click 1\nframes 3\npoint-text " + row + "\nxdo click 1\nframes 3\n";
}

// A recording's first shard description, or null when it wrote none.
nlohmann::json firstShardDescription(const std::string& folder) {
    std::string description;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".json" && (description.empty() || entry.path().string() < description))
            description = entry.path().string();
    return description.empty() ? nlohmann::json() : readJson(description);
}

TEST_F(Program, EveryNameTypedIntoBothGridsReachesTheEngineAndTheRecording) {
    const std::vector<std::string> digital = {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"};
    const std::vector<std::string> analog = {"S50", "S51", "S52", "S53", "S54"};
    // No start-up discard, so that a short run records.
    std::string script = "hw-set warmup-frames 0\ntab hardware\nhw-open hw_channels\nframes 5\n";
    script += typeInto("digital-count", "8") + press("Return");
    script += typeInto("analog-count", "5") + press("Return");
    // Analog first: a collision would show as the digital name of the same number taking it.
    for (size_t i = 0; i < analog.size(); ++i) script += typeInto("analog-name-" + std::to_string(i + 1), analog[i]);
    for (size_t i = 0; i < digital.size(); ++i) script += typeInto("digital-name-" + std::to_string(i + 1), digital[i]);
    script += press("Return") + "screenshot " + file("typed.png") + "\n";
    script += "hw-point apply\nxdo click 1\nframes 10\ndump-hw " + file("applied.txt") + "\n";
    script += "tab display\nframes 5\ndump-realtime " + file("signals.json") + "\n";
    script += "realtime-set record=1 dir=" + file("rec") + "\nframes 2\nrealtime-point start\nxdo click 1\nframes 30\n";
    script += "realtime-point start\nxdo click 1\nframes 5\ndump-log " + file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_EQ(only(file("applied.txt"), "chip"), "已生效") << text(file("log.txt"));
    // The signal list names what the engine runs with: the raw analog rows, then the digital bits.
    std::vector<std::string> expected;
    for (size_t i = 0; i < analog.size(); ++i) expected.push_back("CH" + std::to_string(i + 1) + " " + analog[i]);
    for (size_t i = 0; i < digital.size(); ++i) expected.push_back("D" + std::to_string(i) + " " + digital[i]);
    std::vector<std::string> rows;
    const nlohmann::json signals = readJson(file("signals.json"));
    for (const std::string& row : signals["signal_rows"])
        rows.push_back(row.substr(row.find_first_not_of("· ")));  // without the mark of a bound signal
    EXPECT_EQ(rows, expected);

    const nlohmann::json shard = firstShardDescription(file("rec"));
    ASSERT_TRUE(shard.is_object()) << text(file("log.txt"));
    const nlohmann::json record = shard.value("录波", nlohmann::json());
    EXPECT_EQ(record.value("channel_names", nlohmann::json()), nlohmann::json(analog));
    EXPECT_EQ(record.value("digital_channel_names", nlohmann::json()), nlohmann::json(digital));
}

// A TCP peer on the loopback streams frames until told to stop; the host and port are typed into the
// device panel key by key. A partial text is never applied; the finished edit is, once; a refused
// host puts the applied one back into the field beside the error line.
TEST_F(Program, ANetworkPeerTypedKeyByKeyIsAppliedOncePerEditAndARefusalKeepsTheAppliedHost) {
    auto server = std::make_unique<kvtest::LoopbackServer>();
    const std::string port = std::to_string(server->port());
    const std::string stopPeer = file("stop-peer.txt");
    std::atomic<bool> done{false};
    std::thread device([&] {
        const std::vector<uint8_t> frames = kvtest::makeFrames(10, 12);  // the default layout, 1000 frames/s
        while (!done && !fs::exists(stopPeer)) {
            server->accept(0);  // the apply's probe, then the acquisition's connection
            server->send(frames.data(), frames.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        server->closePeer();
        server->stopListening();
    });
    std::string script = "hw-set warmup-frames 0\ntab hardware\nhw-open hw_comm\nframes 5\n" +
                         choose("kind", "网络（TCP）") + "tab display\nframes 5\n";
    script += replaceIn("net-port", port) + "frames 5\ndump-log " + file("port-log.txt") + "\n";
    script += replaceIn("net-host", "127.0.0.1") + "frames 5\ndump-hw " + file("applied.txt") + "\ndump-log " +
              file("host-log.txt") + "\n";
    script += "realtime-point start\nxdo click 1\nframes 30\ndump-hw " + file("running.txt") + "\n";
    // The peer goes; the device-error window says so and is dismissed.
    script += "dump-hw " + stopPeer + "\nidle 1500\nframes 10\npoint-text 复位并继续\nxdo click 1\nframes 5\n";
    script += replaceIn("net-host", "127.0.0.2") + "frames 5\ndump-hw " + file("refused.txt") + "\ndump-texts " +
              file("texts.txt") + "\nscreenshot " + file("refused.png") + "\ndump-log " + file("log.txt") + "\nclose\n";
    const int exitCode = run(script);
    done = true;
    device.join();
    ASSERT_EQ(exitCode, 0);

    // Each finished edit asked for one apply: the port (with no host yet, nothing to connect to), then the host.
    EXPECT_EQ(occurrences(text(file("port-log.txt")), "配置应用成功"), 1u) << text(file("port-log.txt"));
    const std::string hostLog = text(file("host-log.txt"));
    EXPECT_EQ(occurrences(hostLog, "配置应用成功"), 2u) << hostLog;
    EXPECT_EQ(occurrences(hostLog, "未被接受"), 0u) << hostLog;
    EXPECT_EQ(only(file("applied.txt"), "net-applied"), "127.0.0.1:" + port);
    const std::string running = text(file("running.txt"));
    EXPECT_NE(running.find("status 采集中"), std::string::npos) << running;

    const std::string log = text(file("log.txt"));
    EXPECT_EQ(occurrences(log, "设备切换未被接受"), 1u) << log;
    EXPECT_NE(log.find("设备切换未被接受：127.0.0.2 拒绝了连接"), std::string::npos) << log;
    EXPECT_EQ(log.find("解析不了地址"), std::string::npos) << log;
    EXPECT_EQ(only(file("refused.txt"), "net-draft"), "127.0.0.1:" + port);
    EXPECT_EQ(only(file("refused.txt"), "net-applied"), "127.0.0.1:" + port);
    EXPECT_EQ(only(file("refused.txt"), "apply-error").rfind("127.0.0.2 拒绝了连接", 0), 0u);
    // What the panel shows: the applied host in its field and the refusal below it.
    const std::string shown = text(file("texts.txt"));
    EXPECT_NE(shown.find("127.0.0.1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("127.0.0.2 拒绝了连接"), std::string::npos) << shown;
}

// The three-phase signal keeps six channels under every source kind; away from the virtual device,
// whose section offers the class, a button beside the locked count goes back to the periodic class.
TEST_F(Program, AfterTheThreePhaseSignalAnotherKindOffersTheWayBackToAnEditableCount) {
    std::string script = "tab hardware\nhw-open hw_channels\nframes 2\nhw-open hw_wave\nframes 5\n" +
                         choose("signal-class", "三相电力信号") + "dump-hw " + file("virtual.txt") + "\ndump-texts " +
                         file("virtual-texts.txt") + "\n";
    script += "hw-open hw_comm\nframes 3\n" + choose("kind", "网络（TCP）");
    // The count is below the communication section: scrolled to, as a user does.
    script += "hw-point kind\nxdo click --repeat 10 5\nframes 5\ndump-texts " + file("tcp-texts.txt") + "\n";
    script += "language 1\nframes 3\ndump-texts " + file("english.txt") + "\nlanguage 0\nframes 3\n";
    script += typeInto("analog-count", "8") + press("Return") + "dump-hw " + file("locked.txt") + "\n";
    script += "hw-point periodic-class\nxdo click 1\nframes 3\ndump-hw " + file("periodic.txt") + "\n";
    script += typeInto("analog-count", "8") + press("Return") + "dump-hw " + file("typed.txt") + "\nscreenshot " +
              file("typed.png") + "\ndump-texts " + file("typed-texts.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_EQ(only(file("virtual.txt"), "analog-count"), "6 three-phase");
    const std::string virtualTexts = text(file("virtual-texts.txt"));
    EXPECT_NE(virtualTexts.find("三相电力信号固定 6 路"), std::string::npos) << virtualTexts;
    EXPECT_EQ(virtualTexts.find("改为周期波形"), std::string::npos) << "the virtual device has its combo";
    const std::string tcpTexts = text(file("tcp-texts.txt"));
    EXPECT_NE(tcpTexts.find("三相电力信号固定 6 路 改为周期波形"), std::string::npos) << tcpTexts;

    const std::string english = text(file("english.txt"));
    EXPECT_NE(english.find("The three-phase power signal has 6 fixed channels Switch to the periodic wave"),
              std::string::npos)
        << english;

    EXPECT_EQ(only(file("locked.txt"), "analog-count"), "6 three-phase") << "the count is greyed";
    // The button changes the class and nothing else: six channels with their names and type stay.
    EXPECT_EQ(only(file("periodic.txt"), "analog-count"), "6 periodic");
    EXPECT_EQ(only(file("typed.txt"), "analog-count"), "8 periodic");
    const std::string typed = text(file("typed.txt"));
    EXPECT_NE(typed.find("section 通道  模拟 8 路 · 数字 0 路"), std::string::npos) << typed;
    const std::string typedTexts = text(file("typed-texts.txt"));
    EXPECT_EQ(typedTexts.find("改为周期波形"), std::string::npos);
    EXPECT_NE(typedTexts.find("01 Ua 02 Ub 03 Uc"), std::string::npos) << typedTexts;
}

}  // namespace
