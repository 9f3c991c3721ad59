// Validation of the hardware draft before it is sent: the engine's own checks in their order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/tabs/TabItemHWCfg.h"

namespace {

using Edit = std::function<void(gui::AppConfig&)>;

// Validates a fresh tab's draft after one edit and returns "ok" or the refusal text. The initial
// "stale" shows up as a mismatch if validation refuses without writing a reason. A new tab takes
// its draft from ConfigFileFolder/DefaultCfg.json when the working folder has one, so the expected
// texts hold only where that file is absent.
std::string validationOf(const Edit& edit) {
    TabItemHWCfg tab;
    edit(tab.draft);
    dsp::FrameLayout layout;
    std::string error = "stale";
    const bool ok = tab.validateDraftForApply(layout, error);
    return ok ? std::string("ok") : error;
}

// Changes the kind only: the line stays at the default 115200 8N1 until a case sets something
// else.
void serial(gui::AppConfig& c) { c.kind = dsp::DeviceKind::Serial; }

TEST(HwValidation, DefaultDraftHasNamedChannelsAndValidates) {
    TabItemHWCfg tab;
    EXPECT_EQ(tab.draft.analogNames, (std::vector<std::string>{"Channel_0", "Channel_1", "Channel_2", "Channel_3"}));
    EXPECT_TRUE(tab.draft.digitalNames.empty());
    EXPECT_EQ(tab.applied, gui::AppConfig{});
    EXPECT_FALSE(tab.appliedOnce);

    dsp::FrameLayout layout;
    // A value that must not survive: it shows that the caller's layout is reset rather than filled
    // in on top.
    layout.syncWord = 1;
    std::string error;
    ASSERT_TRUE(tab.validateDraftForApply(layout, error)) << error;
    EXPECT_EQ(layout.syncWord, dsp::kDefaultSyncWord) << "validation starts from a default layout";
    // At the default 1000 frames a second these 12 bytes give the 12000 bytes a second that the
    // serial cases below count with.
    EXPECT_EQ(layout.frameBytes(), 12u);
    EXPECT_TRUE(layout.interleaved);
}

// Where a case breaks two rules at once, the expected text belongs to the check that runs first.
// The order pinned here is layout, then info channel, then wave.
TEST(HwValidation, RefusesWithTheFirstFailingCheck) {
    const struct {
        const char* what;
        Edit edit;
        std::string expected;
    } cases[] = {
        {"layout before the info channel",
         [](gui::AppConfig& c) {
             // 12 is not a multiple of 8 and channel 9 is beyond the 4 analog channels, so both
             // checks would refuse; the layout one must answer.
             c.digitalBits = 12;
             c.infoChannel = 9;
         },
         "数字通道数量必须为 0 或 8 的倍数（当前值不是 8 的倍数）"},
        {"info channel equal to the count", [](gui::AppConfig& c) { c.infoChannel = 4; },
         "信息通道越界（4；当前只有 4 路模拟通道）"},
        {"info channel -2 keeps its sign", [](gui::AppConfig& c) { c.infoChannel = -2; },
         "信息通道越界（-2；当前只有 4 路模拟通道）"},
        {"info channel before the wave",
         [](gui::AppConfig& c) {
             c.infoChannel = 7;
             c.waveAmplitude = 0;
         },
         "信息通道越界（7；当前只有 4 路模拟通道）"},
        {"last analog channel as info channel", [](gui::AppConfig& c) { c.infoChannel = 3; }, "ok"},
        {"wave above Nyquist at the effective rate", [](gui::AppConfig& c) { c.waveFreqHz = 600; },
         "模拟波形频率必须大于 0 且小于等效奈奎斯特频率 500.000 Hz"},
        {"the effective rate counts the oversampling",
         [](gui::AppConfig& c) {
             // The same 600 Hz that was refused against the 500 Hz limit passes here, because
             // oversampling raises the effective rate and with it the limit.
             c.waveFreqHz = 600;
             c.overSample = 2;
         },
         "ok"},
        {"noise on a missing channel",
         [](gui::AppConfig& c) {
             c.noise.enabled = true;
             // A proper range from -1 to 1 leaves the channel as the only thing to refuse.
             // Channels count from 0 in the draft and from 1 in the message, so index 4 is
             // reported as number 5.
             c.noise.lo = -1;
             c.noise.hi = 1;
             c.noise.channels = {4};
         },
         "随机信号选中的第 5 路不存在：当前布局只有 4 个模拟通道"},
        {"noise off is not judged", [](gui::AppConfig& c) { c.noise.channels = {40}; }, "ok"},
        {"three-phase signal needs six channels", [](gui::AppConfig& c) { c.signalClass = 1; },
         "三相电力信号固定 6 路模拟通道：当前是 4 路"},
        {"three-phase signal on six Int16 channels, the wave not judged",
         [](gui::AppConfig& c) {
             c.signalClass = 1;
             c.analogCount = 6;
             // An amplitude of 0 has no effect here, since the three-phase signal does not use the
             // plain wave's settings.
             c.waveAmplitude = 0;
         },
         "ok"},
        {"three-phase noise on a missing channel",
         [](gui::AppConfig& c) {
             c.signalClass = 1;
             c.analogCount = 6;
             c.noise.enabled = true;
             c.noise.channels = {6};
         },
         "随机信号选中的第 7 路不存在：当前布局只有 6 个模拟通道"},
        {"bridge settings are the engine's",
         [](gui::AppConfig& c) {
             c.kind = dsp::DeviceKind::Ft4222hSpiSlave;
             // These values pass on purpose: draft validation leaves bridge settings to the
             // engine, so "ok" here does not mean that an apply will succeed.
             c.ftSpiMode = 9;
             c.ftRole = 3;
             c.waveAmplitude = 0;
         },
         "ok"},
        {"network settings are the engine's",
         [](gui::AppConfig& c) {
             c.kind = dsp::DeviceKind::Tcp;
             c.netHost = "no such host:1";
             c.netPort = 0;
         },
         "ok"},
        {"network still checks the info channel",
         [](gui::AppConfig& c) {
             c.kind = dsp::DeviceKind::Tcp;
             // Skipping the network settings does not skip the checks on the frame itself, which
             // are shared by the device kinds.
             c.infoChannel = 5;
         },
         "信息通道越界（5；当前只有 4 路模拟通道）"},
    };
    for (const auto& c : cases) EXPECT_EQ(validationOf(c.edit), c.expected) << c.what;
}

// The order pinned here is port name, data bits, baud rate, then throughput. Cases about an
// earlier rule use 921600 baud where they must get past the throughput check: at 10 bits a byte it
// carries 92160 bytes a second.
TEST(HwValidation, SerialLineRulesInOrder) {
    const struct {
        const char* what;
        Edit edit;
        std::string expected;
    } cases[] = {
        {"115200 8N1 cannot carry 12000 B/s", [](gui::AppConfig& c) { serial(c); },
         "该帧布局每秒需要 12000 字节，115200 波特率最多承载 11520 字节（每字节 10.0 "
         "位）。超出的部分必然丢失，且不会报错。"},
        {"exactly enough passes",
         [](gui::AppConfig& c) {
             serial(c);
             // 12000 bytes of 10 bits need exactly 120000 baud, so the comparison must let
             // equality through.
             c.serial.baud = 120000;
         },
         "ok"},
        {"even parity and two stop bits: 12 bits a byte",
         [](gui::AppConfig& c) {
             serial(c);
             // One start, eight data, one parity and two stop bits make 12, and 115200 / 12 = 9600
             // bytes a second.
             c.serial.parity = 2;
             c.serial.stopBits = 2;
         },
         "该帧布局每秒需要 12000 字节，115200 波特率最多承载 9600 字节（每字节 12.0 "
         "位）。超出的部分必然丢失，且不会报错。"},
        {"one and a half stop bits: 10.5 bits a byte",
         [](gui::AppConfig& c) {
             serial(c);
             // The value 1 stands for one and a half stop bits, and 2 for two. With 1 + 8 + 1.5 =
             // 10.5 bits, 120000 baud carries 11428.57 bytes, shown rounded as 11429, so the rate
             // that just sufficed above is now too low.
             c.serial.stopBits = 1;
             c.serial.baud = 120000;
         },
         "该帧布局每秒需要 12000 字节，120000 波特率最多承载 11429 字节（每字节 10.5 "
         "位）。超出的部分必然丢失，且不会报错。"},
        {"data bits before the baud rate",
         [](gui::AppConfig& c) {
             serial(c);
             c.serial.dataBits = 9;
             c.serial.baud = 0;
         },
         "数据位仅支持 5~8，输入值超出该范围（不会自动调整为 8：调整会改变链路的电气格式）。"},
        {"baud 0 before the throughput",
         [](gui::AppConfig& c) {
             serial(c);
             // A rate of 0 would also fail the throughput check, but it has to be reported as a
             // bad rate and not as too little capacity.
             c.serial.baud = 0;
         },
         "波特率不能是 0：驱动不校验这个值，设进去也不会报错，只是线上实际速率与设定值不一致。"},
        {"an empty port name passes",
         [](gui::AppConfig& c) {
             serial(c);
             c.serial.port.clear();
             c.serial.baud = 921600;
         },
         "ok"},
        {"a port without a number is still a port",
         [](gui::AppConfig& c) {
             serial(c);
             // The bare name is accepted because the /dev/ prefix may be left out.
             c.serial.port = "ttyS0";
             c.serial.baud = 921600;
         },
         "ok"},
        {"a name outside /dev",
         [](gui::AppConfig& c) {
             serial(c);
             // Starting with /dev/ is not enough: the ".." leads out of that folder, so the name
             // is refused.
             c.serial.port = "/dev/../etc/passwd";
             c.serial.baud = 921600;
         },
         "端口名「/dev/../etc/passwd」不是有效的串口名：应为 /dev "
         "下的终端设备（/dev/ttyUSB0、/dev/ttyACM0、/dev/ttyS0）。"
         "/dev/ 前缀可有可无，程序会自动补全。"},
        {"a port name before the data bits",
         [](gui::AppConfig& c) {
             serial(c);
             // The space makes the name invalid, and 4 data bits is below the minimum of 5; the
             // name is reported first.
             c.serial.port = "tty S1";
             c.serial.dataBits = 4;
         },
         "端口名「tty S1」不是有效的串口名：应为 /dev 下的终端设备（/dev/ttyUSB0、/dev/ttyACM0、/dev/ttyS0）。"
         "/dev/ 前缀可有可无，程序会自动补全。"},
        {"the serial line does not judge the wave",
         [](gui::AppConfig& c) {
             serial(c);
             c.serial.baud = 921600;
             c.waveAmplitude = 0;
         },
         "ok"},
    };
    // Each case gets its own tab, so no edit carries over to the next one and cases can be added
    // or reordered freely.
    for (const auto& c : cases) EXPECT_EQ(validationOf(c.edit), c.expected) << c.what;
}

}  // namespace
