// The hardware-configuration tab in the real program: the status chip through an apply pressed with the
// real pointer, an invalid draft, every section open in both languages and two themes, and a recording
// opened through the desktop's dialog (a stand-in zenity) that turns the form read-only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/Theme.h"
#include "tests/app/main/ProgramFixture.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/platform/FakeProgramDir.h"
#include "tests/support/Frames.h"
#include "tests/support/PtyPair.h"

namespace {

using namespace programtest;

// The lines of a dump-hw file that start with `kind` and a blank, without it.
std::vector<std::string> entries(const std::string& path, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& line : lines(path))
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    return out;
}

std::string only(const std::string& path, const std::string& kind) {
    const std::vector<std::string> all = entries(path, kind);
    return all.size() == 1 ? all[0] : "(" + std::to_string(all.size()) + " lines)";
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

Rgb roleBytes(const gui::ThemeRecord& theme, gui::Role role) {
    const ImVec4 c = theme.roles[int(role)];
    return bytes(c.x, c.y, c.z);
}

TEST_F(Program, TheStatusChipFollowsTheDraftAndTheApply) {
    const std::string script = "tab hardware\nframes 5\ndump-hw " + file("fresh.txt") +
                               "\nhw-point apply\nxdo click 1\nframes 20\ndump-hw " + file("applied.txt") +
                               "\nhw-set comm-rate 2000\nframes 3\ndump-hw " + file("edited.txt") +
                               "\nhw-set digital-bits 12\nhw-open hw_channels\nframes 5\ndump-hw " +
                               file("invalid.txt") + "\nscreenshot " + file("invalid.png") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_EQ(only(file("fresh.txt"), "chip"), "尚未生效");
    EXPECT_EQ(only(file("fresh.txt"), "apply"), "enabled");
    EXPECT_EQ(entries(file("fresh.txt"), "section"),
              (std::vector<std::string>{
                  "数据源  实时采集", "通信  虚拟硬件 · 1000 Hz · 1× · 12 B/帧", "通道  模拟 4 路 · 数字 0 路",
                  "虚拟硬件波形  周期波形 · 三角波 · 50 Hz · 峰值 1000", "缓冲  10.00 s · 约 42 MB"}));
    EXPECT_TRUE(contains(entries(file("fresh.txt"), "status"), "未应用配置"));

    // The click reached the button: the engine runs the draft.
    EXPECT_EQ(only(file("applied.txt"), "chip"), "已生效");
    EXPECT_TRUE(contains(entries(file("applied.txt"), "status"), "已停止"));
    EXPECT_EQ(only(file("edited.txt"), "chip"), "草稿未应用");
    EXPECT_EQ(entries(file("edited.txt"), "section")[1], "通信  虚拟硬件 · 2000 Hz · 1× · 12 B/帧");

    EXPECT_EQ(only(file("invalid.txt"), "chip"), "配置无效");
    EXPECT_EQ(only(file("invalid.txt"), "apply"), "disabled");
    const std::vector<std::string> sections = entries(file("invalid.txt"), "section");
    EXPECT_EQ(sections[1], "通信  虚拟硬件 · 配置无效");
    EXPECT_EQ(sections[2], "通道  模拟 4 路 · 数字 12 路");
    EXPECT_EQ(sections.back(), "缓冲  配置无效");
    // The chip's dot and the error lines are in the theme's error colour.
    EXPECT_GT(Screenshot(file("invalid.png")).countNear(roleBytes(gui::kNeon, gui::Role::Error)), 20u);
}

TEST_F(Program, EverySectionOpensInBothLanguagesAndTwoThemes) {
    std::string script = "tab hardware\nframes 3\n";
    for (const char* id : {"hw_comm", "hw_channels", "hw_wave", "hw_buffer"})
        script += std::string("hw-open ") + id + "\nframes 2\n";
    script += "frames 3\nscreenshot " + file("neon.png") + "\ndump-hw " + file("neon.txt") +
              "\nlanguage 1\ntheme 2\nhw-set kind 1\nhw-set comm-rate 900\nhw-set serial-port ttyUSB0\nframes "
              "5\nscreenshot " +
              file("daylight.png") + "\ndump-hw " + file("daylight.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_EQ(entries(file("neon.txt"), "section").size(), 5u);
    const std::vector<std::string> english = entries(file("daylight.txt"), "section");
    ASSERT_EQ(english.size(), 4u) << "the virtual device's section goes with its kind";
    EXPECT_EQ(english[0], "Data source  Live acquisition");
    // 12-byte frames at 900 frames/s fit 115200 baud 8N1; at 1000 frames/s they would not.
    EXPECT_EQ(english[1], "Communication  General serial port (/dev/tty…) · 900 Hz · 1× · 12 B/frame");
    EXPECT_EQ(english[3], "Buffer  10.00 s · about 42 MB");
    EXPECT_EQ(only(file("daylight.txt"), "chip"), "尚未生效");

    const Screenshot neon(file("neon.png")), daylight(file("daylight.png"));
    EXPECT_GT(neon.distinctColours(), 30u);
    EXPECT_GT(daylight.distinctColours(), 30u);
    // The apply button in each theme's accent.
    EXPECT_GT(neon.countNear(roleBytes(gui::kNeon, gui::Role::Accent)), 80u);
    EXPECT_GT(daylight.countNear(roleBytes(gui::kDaylight, gui::Role::Accent)), 80u);
}

TEST_F(Program, ARecordingOpenedThroughTheDialogMakesTheFormReadOnly) {
    readertest::RecordingSettings settings;
    settings.shardBytes = 8000;
    const std::string rec =
        readertest::record(file("RecordFile"), readertest::virtualStream(readertest::countingLayout(), 2000), settings);
    std::string description;
    for (const auto& entry : fs::directory_iterator(rec))
        if (entry.path().extension() == ".json" && (description.empty() || entry.path().string() < description))
            description = entry.path().string();
    ASSERT_FALSE(description.empty());
    kvtest::FakeProgramDir fakes;
    fakes.add("zenity", "printf '%s\\n' \"$@\" >> '" + file("zenity-args") + "'\nprintf '%s\\n' '" + description + "'");

    const std::string script = "tab hardware\nframes 5\nhw-point open-recording\nxdo click 1\nframes 10\ndump-hw " +
                               file("open.txt") + "\nhw-open hw_comm\nframes 5\nscreenshot " + file("open.png") +
                               "\nexport-menu\nframes 3\ndump-export " + file("export.json") + "\ndump-log " +
                               file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    const std::vector<std::string> args = lines(file("zenity-args"));
    EXPECT_TRUE(contains(args, "--title=选择本次录制的元数据（wave_NNN.json）"));
    EXPECT_TRUE(std::any_of(args.begin(), args.end(), [&](const std::string& a) {
        return a.find(fs::absolute(file("RecordFile")).string()) != std::string::npos;
    })) << "the dialog starts in the recording folder, given absolute";
    EXPECT_EQ(only(file("open.txt"), "chip"), "回放期间不可修改：请先切回「实时采集」");
    EXPECT_EQ(only(file("open.txt"), "apply"), "disabled");
    EXPECT_EQ(entries(file("open.txt"), "section")[0], "数据源  录波文件 · 0.20 s");
    const std::vector<std::string> status = entries(file("open.txt"), "status");
    EXPECT_TRUE(contains(status, "回放中"));
    EXPECT_TRUE(contains(status, fs::path(rec).filename().string()));
    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("已打开录制：" + fs::path(rec).filename().string() + "（所在的整段）"), std::string::npos)
        << log;
    // The export window proposes the recording being played and the configuration file's folder.
    const nlohmann::json exportState = nlohmann::json::parse(text(file("export.json")));
    EXPECT_EQ(fs::weakly_canonical(exportState["sourcePath"].get<std::string>()), fs::weakly_canonical(rec));
    EXPECT_EQ(exportState["outputDir"], "./ConfigFileFolder");
}

// A pseudo-terminal, as a virtual serial port or a test bench offers it, is never listed by the scan:
// the user types its path beside the port list, applies it, acquires from it, and when the device
// side goes away the device-error window and the log say that the port was lost.
TEST_F(Program, ATypedPseudoTerminalIsTheSerialPortUntilItHangsUp) {
    auto pty = std::make_unique<kvtest::PtyPair>();
    ASSERT_TRUE(pty->ok());
    const std::string port = pty->slavePath();
    const std::string hangUp = file("hang-up.txt");
    // The device: 100 frames a second of the default layout (4 × Int16 and the sync word) until told to go.
    std::atomic<bool> done{false};
    std::thread device([&] {
        const std::vector<uint8_t> frame = kvtest::makeFrames(1, 12);
        while (!done && !fs::exists(hangUp)) {
            pty->send(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pty->closeMaster();
    });
    std::string script = "hw-set kind 1\nhw-set comm-rate 100\ntab display\nframes 5\n";
    // Typed as a user types it, /dev/ left out, then Enter.
    script += "hw-point serial-path\nxdo click 1\nframes 3\nxdo type " + port.substr(5) + "\nframes 5\nkey return\n";
    script += "frames 20\nscreenshot " + file("typed.png") + "\ndump-hw " + file("typed.txt") + "\n";
    script += "realtime-point start\nxdo click 1\nframes 40\ndump-hw " + file("running.txt") + "\n";
    script += "dump-hw " + hangUp + "\nidle 1500\nframes 10\nscreenshot " + file("lost.png") + "\n";
    script += "dump-window " + file("error-window.txt") + " 设备错误###help_dev_err\ndump-log " + file("log.txt") +
              "\nclose\n";
    const int exitCode = run(script);
    done = true;
    device.join();
    ASSERT_EQ(exitCode, 0);

    EXPECT_EQ(only(file("typed.txt"), "serial-draft"), port) << "typed without /dev/, stored as a device path";
    EXPECT_EQ(only(file("typed.txt"), "serial-applied"), port);
    EXPECT_EQ(only(file("typed.txt"), "apply-error"), "");
    EXPECT_TRUE(contains(entries(file("running.txt"), "status"), "采集中")) << text(file("running.txt"));

    const std::string lost = port + " 在采集过程中断开（设备丢失或线缆被拔）。检查线缆后按「开始」即可重试。";
    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("[FAIL] 设备错误，采集已停止：" + lost), std::string::npos) << log;
    EXPECT_EQ(log.find("设备读取失败"), std::string::npos) << "the source's reason, not the engine's general one";
    EXPECT_TRUE(windowRect(file("error-window.txt")).shown) << "the device-error window is open";
}

}  // namespace
