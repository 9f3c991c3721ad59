/*
 * Drives an AcquisitionEngine through configuration changes, with a scripted source in place of
 * hardware, and checks what an apply leaves behind. Each test edits a configuration from
 * int16Config, hands it to run(), and compares the returned error text, which is empty on success.
 * The engine's state, context, store and device info are then read back. The SourceScript is
 * shared between test and source, so a test can make opens fail, count them, or append frames
 * after the start. An apply has to succeed before a start can deliver samples.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "tests/support/PowerGroups.h"

namespace {

using namespace enginetest;
using kvtest::threePhaseGroup;

// One row of the refusal table: change spoils a configuration that is otherwise accepted, and
// expected is the complete sentence the engine must return, compared character for character.
struct RefusalCase {
    const char* name;
    std::function<void(dsp::ApplyConfig&)> change;
    std::string expected;
};

// Rows with a limit sit right beside it where they can, so an off-by-one in a check shows up: info
// channel 3 with channels 0 to 2, a host of 254 characters against 253, a time-out of 199 ms
// against 200.
TEST(EngineApply, RefusesAFaultyConfigurationWithItsFirstFault) {
    const RefusalCase cases[] = {
        {"no channels", [](dsp::ApplyConfig& c) { c.layout.analogChannels = 0; },
         "配置无效：数字通道与模拟通道不能同时为 0，帧内必须至少有一段数据"},
        {"info channel -2", [](dsp::ApplyConfig& c) { c.infoChannel = -2; },
         "信息通道越界（-2；当前只有 3 路模拟通道）"},
        {"info channel = count", [](dsp::ApplyConfig& c) { c.infoChannel = 3; },
         "信息通道越界（3；当前只有 3 路模拟通道）"},
        {"info channel before period",
         [](dsp::ApplyConfig& c) {
             // Two faults at once: the period of 0 is refused by itself in the next row, so
             // getting the channel's sentence here proves that the info channel is checked first.
             c.infoChannel = 7;
             c.framePeriodUs = 0;
         },
         "信息通道越界（7；当前只有 3 路模拟通道）"},
        {"period 0", [](dsp::ApplyConfig& c) { c.framePeriodUs = 0; }, "配置无效：帧周期必须大于 0"},
        {"power group without id",
         [](dsp::ApplyConfig& c) {
             // Only the first of the two groups gets an id. The fault is at index 1 and the
             // message counts from one, hence group 2 in the expected text.
             c.powerGroups.resize(2);
             c.powerGroups[0].id = "pa";
         },
         "第 2 组电力分析没有 id（通道的身份由它派生，不能为空）"},
        {"power group refused by its stage",
         [](dsp::ApplyConfig& c) {
             // Six analogue channels, as in the other tests that use the three-phase group; with
             // the base's three, the group's inputs could be refused before its rated voltage is
             // looked at.
             c.layout.analogChannels = 6;
             c.powerGroups = {threePhaseGroup()};
             c.powerGroups[0].config.v_rated = 0;
         },
         "PA：额定电压必须大于 0"},
        {"power window longer than the store",
         [](dsp::ApplyConfig& c) {
             c.layout.analogChannels = 6;
             // At 100 us a frame, 2101 points last 0.2101 s, which the message shows as 0.21 s.
             c.windowSeconds = 0.05;  // 500 points at 10 kHz; the 10-cycle window needs 2101
             c.powerGroups = {threePhaseGroup()};
         },
         "电力分析「PA」的窗要 0.21 s 的缓冲，当前「最大显示窗口」只给到 0.05 s；请把它调到至少 0.21 s（或减小窗长）"},
        {"more channels than 16-bit slot numbers reach",
         [](dsp::ApplyConfig& c) { c.layout.analogChannels = 65537; },
         "模拟通道与派生输出共 65537 路，超出 65536 路的上限（通道编号只有 16 位）"},
        {"derived definition without id", [](dsp::ApplyConfig& c) { c.derived.resize(1); },
         "电力分析链有 1 处不合格，一条都没生效：第 1 条派生通道没有 id"},
        {"tcp host with port",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Tcp);
             c.tcpHost = "10.0.0.7:51888";
         },
         "地址里有空白或冒号：端口要填在单独那一格里，地址只留 IP 或主机名。"},
        {"tcp host too long",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Tcp);
             c.tcpHost = std::string(254, 'h');
         },
         "地址太长了（254 个字符，上限 253）：这里填 IP 或主机名，不要带端口或路径。"},
        {"tcp port 0",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Tcp);
             c.tcpHost = "daq.local";
             c.tcpPort = 0;
         },
         "端口 0 不能用：要填 1~65535（默认 51888）。"},
        {"tcp time-out",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Tcp);
             c.tcpHost = "daq.local";
             c.tcpConnectTimeoutMs = 199;
         },
         "连接超时 199 ms 超出范围：要填 200~60000。"},
        {"serial data bits",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Serial);
             // One above the highest accepted value. The period is still the base's 100 us, 100000
             // bytes per second for 10-byte frames, yet the expected sentence is about the data
             // bits and not the line rate.
             c.serialDataBits = 9;
         },
         "数据位仅支持 5~8，输入值超出该范围（不会自动调整为 8：调整会改变链路的电气格式）。"},
        {"serial baud 0",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Serial);
             c.serialBaud = 0;
         },
         "波特率不能是 0：驱动不校验这个值，设进去也不会报错，只是线上实际速率与设定值不一致。"},
        {"serial too slow for the layout",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Serial);
             c.layout.analogChannels = 3;           // 10-byte frames
             // 1152.1 frames of 10 bytes make 11521 bytes per second, while 115200 baud at ten
             // bits a byte carries 11520: too much by a single byte.
             c.framePeriodUs = 1000000.0 / 1152.1;  // 11521 bytes per second
         },
         "该帧布局每秒需要 11521 字节，115200 波特率最多承载 11520 字节（每字节 10.0 "
         "位）。超出的部分必然丢失，且不会报错。"},
        {"probe fails", [](dsp::ApplyConfig&) {}, "scripted open failure"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<SourceScript>();
        // The script fails the open for the last row alone, which is picked out by its name;
        // renaming that row without changing this string would leave it with a probe that
        // succeeds.
        script->failOpen = std::string(c.name) == "probe fails";
        dsp::AcquisitionEngine engine(scriptedFactory(script));
        // A fresh engine and a fresh base for each row, so that no earlier refusal can leak into
        // the next: three channels at 100 us, valid until change edits it.
        dsp::ApplyConfig config = int16Config(3, 100);
        c.change(config);
        EXPECT_EQ(run(engine, config), c.expected);
        // A refusal must leave nothing half applied: the context stays unconfigured and the state
        // stays at 0, idle.
        EXPECT_FALSE(engine.context().configured);
        EXPECT_EQ(state(engine), 0);
    }
}

// The counterpart of the refusal table: configurations that must be accepted, told apart by
// whether applying them opens the device once as a probe or leaves it alone because its address is
// still missing.
TEST(EngineApply, AcceptsSourcesThatNeedNoProbeOrPassTheirChecks) {
    struct Case {
        const char* name;
        std::function<void(dsp::ApplyConfig&)> change;
        int opens;  // probe opens
    };
    const Case cases[] = {
        {"serial at exactly the line rate, no port",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Serial);
             c.layout.analogChannels = 7;  // 18-byte frames
             // 640 frames of 18 bytes fill the 115200 baud line exactly, so equality has to pass;
             // the refusal table has the case one byte per second above it.
             c.framePeriodUs = 1562.5;     // 640 frames, 11520 bytes per second
         },
         0},
        {"serial with unknown parity skips the rate check",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Serial);
             c.serialParity = 5;
             // 100000 frames of 10 bytes a second is far beyond the line, so this row is accepted
             // only if the rate check really is skipped.
             c.framePeriodUs = 10;
         },
         0},
        {"serial with a port is probed",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Serial);
             c.serialPort = "port";
             // 1000 frames of 10 bytes need 10000 bytes per second, below the 11520 of the line.
             // At the base's 100 us the rate check would refuse the row before any probe.
             c.framePeriodUs = 1000;
         },
         1},
        {"tcp without host", [](dsp::ApplyConfig& c) { c.kind = uint8_t(dsp::DeviceKind::Tcp); }, 0},
        {"tcp with host is probed",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Tcp);
             c.tcpHost = "daq.local";
         },
         1},
        {"ft4222h without description or location",
         [](dsp::ApplyConfig& c) { c.kind = uint8_t(dsp::DeviceKind::Ft4222hSpiSlave); }, 0},
        {"ft4222h by location is probed",
         [](dsp::ApplyConfig& c) {
             c.kind = uint8_t(dsp::DeviceKind::Ft4222hSpiSlave);
             c.ftLocationId = 0x1234;
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<SourceScript>();
        dsp::AcquisitionEngine engine(scriptedFactory(script));
        dsp::ApplyConfig config = int16Config(3, 100);
        c.change(config);
        EXPECT_EQ(run(engine, config), "");
        EXPECT_EQ(state(engine), 1);
        // Nothing is started here, so every open counted comes from the apply itself.
        EXPECT_EQ(script->opens.load(), c.opens);
        // The type name is reported even for the rows with no probe, so it cannot depend on the
        // device having been opened.
        EXPECT_EQ(engine.deviceInfo().typeName, "scripted");
    }
}

TEST(EngineApply, TheRunContextDescribesTheAppliedConfiguration) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    // A copy taken before any apply, to pin the values an unconfigured engine reports; -1 stands
    // for no info channel.
    const dsp::RunContext before = engine.context();
    EXPECT_FALSE(before.configured);
    EXPECT_EQ(before.infoChannel, -1);
    EXPECT_EQ(before.framePeriodUs, 50.0);
    EXPECT_EQ(before.capacity.requestedSeconds, 10.0);
    EXPECT_TRUE(before.analogNames.empty());
    EXPECT_EQ(engine.recordStats().directory, "");
    EXPECT_FALSE(engine.recordStats().running);

    dsp::ApplyConfig config = int16Config(3, 100);
    config.layout.oversampleRatio = 2;
    config.layout.digitalBits = 8;
    config.infoChannel = 1;
    config.windowSeconds = 2;
    config.analogNames = {"U", "I", "info"};
    config.digitalNames = {"d0"};
    ASSERT_EQ(run(engine, config), "");

    // This local hides the helper run() for the rest of the test, so a further command would have
    // to be issued above this line.
    const dsp::RunContext run = engine.context();
    EXPECT_TRUE(run.configured);
    EXPECT_EQ(run.layout, config.layout);
    EXPECT_DOUBLE_EQ(run.frameRate, 10000.0);
    // Two samples a channel in each frame, so 10000 frames give 20000 samples a second. The
    // store's size follows from this rate: 2 s of it are the 40000 points expected below.
    EXPECT_DOUBLE_EQ(run.sampleRate, 20000.0);
    EXPECT_EQ(run.infoChannel, 1);
    // 10000 / 60 is 166.67, rounded down.
    EXPECT_EQ(run.framesPerRead, 166u);  // about 60 reads per second
    EXPECT_EQ(run.capacity.pointsHeld, 40000u);
    EXPECT_EQ(run.capacity.requestedSeconds, 2.0);
    EXPECT_EQ(run.analogNames, config.analogNames);
    EXPECT_EQ(run.digitalNames, config.digitalNames);
    // The digital bits do not count here: they have a trace of their own, reached through
    // digitalTrace().
    EXPECT_EQ(engine.store().traceCount(), 3u);
    ASSERT_NE(engine.store().digitalTrace(), nullptr);
    EXPECT_EQ(engine.deviceInfo().typeName, "scripted");
    EXPECT_EQ(engine.stateName(), "已配置");
}

TEST(EngineApply, EveryPowerGroupGetsItsSlotsAfterTheRawChannels) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    dsp::ApplyConfig config = int16Config(6, 100);
    config.powerGroups = {threePhaseGroup(), threePhaseGroup()};
    // Output ids are built from the group's id, so the second group needs a different one to keep
    // its outputs distinct from those of the first.
    config.powerGroups[1].id = "pa2";
    config.powerGroups[1].name = "feeder";
    config.powerGroups[1].config.outputs = {"p_total"};  // no frequency, no phase
    ASSERT_EQ(run(engine, config), "");

    const dsp::RunContext context = engine.context();
    ASSERT_EQ(context.powerStages.size(), 2u);
    const dsp::PowerStageInfo& first = context.powerStages[0];
    const dsp::PowerStageInfo& second = context.powerStages[1];
    EXPECT_EQ(first.firstSlot, 6u);
    EXPECT_EQ(first.frequencySlot, 6);
    EXPECT_EQ(second.groupName, "feeder");
    // Groups are laid end to end: the six raw channels take slots 0 to 5, the first group starts
    // at 6, and the second starts where the first one's outputs end.
    EXPECT_EQ(second.firstSlot, 6 + first.outputCount);
    EXPECT_EQ(second.outputCount, 1u);
    // An output that was not asked for has no slot, which is reported as -1 and must not be used
    // as an index.
    EXPECT_EQ(second.frequencySlot, -1);
    EXPECT_EQ(second.phaseSlot, -1);
    EXPECT_EQ(context.derivedIds.back(), "pa2_p_total");
    EXPECT_EQ(engine.store().traceCount(), 6 + first.outputCount + 1);
    EXPECT_EQ(engine.powerEvents().size(), 2u);
}

// A reserved device kind is accepted by the apply, but the source installed by the previous apply
// stays in place and serves the next start.
TEST(EngineApply, AKindWithoutASourceClassKeepsTheInstalledSource) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(2, 100)), "");
    dsp::ApplyConfig reserved = int16Config(2, 100);
    reserved.kind = uint8_t(dsp::DeviceKind::Ft601Reserved);
    ASSERT_EQ(run(engine, reserved), "");
    // The type name goes empty although the scripted source is still installed, so it describes
    // the applied kind and not what a start will read from.
    EXPECT_EQ(engine.deviceInfo().typeName, "");

    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    script->append(int16Frame({5, 6}));
    EXPECT_TRUE(waitFor([&] { return samplesIn(engine, 1) == 1; }));
    // The frame carries 5 for channel 0 and 6 for channel 1.
    EXPECT_EQ(samplesOf(engine, 1), std::vector<float>{6.0f});
}

TEST(EngineApply, FramesPerReadShrinkSoThatOneReadStaysSmall) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    dsp::ApplyConfig config = int16Config(8, 1000000);
    config.layout.oversampleRatio = 65535;  // 1048564-byte frames
    // Eight channels of 65535 two-byte samples plus 4 bytes make 1048564 bytes a frame. Eight
    // frames are 8388512 bytes, just under 8 MiB (8388608); a ninth would go over, so the 4096
    // asked for here must come down to 8.
    config.framesPerRead = 4096;
    config.windowSeconds = 0.05;
    ASSERT_EQ(run(engine, config), "");
    EXPECT_EQ(engine.context().framesPerRead, 8u);  // 8 MiB a read
}

}  // namespace
