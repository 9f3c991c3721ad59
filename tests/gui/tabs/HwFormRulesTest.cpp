// The hardware form's rules over values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/sources/SerialPort.h"
#include "gui/tabs/HwFormRules.h"

namespace {

using Names = std::vector<std::string>;

// Every row but the plain ones also sets conditions of lower rank, so a changed order of tests
// shows up: the first row has an apply error and a bad draft too, yet playback decides. With
// neither playback nor an error, what was applied and whether the draft still equals it pick among
// the last three texts.
TEST(HwFormRules, StatusChipFirstMatchWins) {
    const struct {
        bool playback;
        std::string applyError, validation;
        bool appliedOnce, same;
        std::string text;
        int role;
    } cases[] = {
        {true, "refused", "bad", true, false, "回放期间不可修改：请先切回「实时采集」", 4},
        {false, "refused", "bad", true, true, "应用失败", 3},
        {false, "", "bad", true, true, "配置无效", 3},
        {false, "", "", true, true, "已生效", -1},
        {false, "", "", true, false, "草稿未应用", 4},
        {false, "", "", false, false, "尚未生效", -1},
    };
    for (const auto& c : cases) {
        const gui::HwChip chip = gui::hwStatusChip(c.playback, c.applyError, c.validation, c.appliedOnce, c.same);
        EXPECT_EQ(chip.text, c.text);
        EXPECT_EQ(chip.role, c.role) << c.text;
    }
}

TEST(HwFormRules, LuminancePicksTheApplyButtonsText) {
    EXPECT_DOUBLE_EQ(gui::relativeLuminance(0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(gui::relativeLuminance(1, 1, 1), 1);
    // Red is cut from 2 to 1 and green raised from -1 to 0, which leaves the bare weight of red.
    EXPECT_DOUBLE_EQ(gui::relativeLuminance(2, -1, 0), 0.2126) << "channels are clamped";
    // 0.04045 is the last value on the linear part of the sRGB curve, where a channel is divided
    // by 12.92. The 0.5 below lies on the power part: ((0.5 + 0.055) / 1.055)^2.4 is about
    // 0.21404, and as the three weights add up to 1, an even grey has that very luminance.
    EXPECT_NEAR(gui::relativeLuminance(0.04045, 0, 0), 0.2126 * 0.04045 / 12.92, 1e-12);
    EXPECT_NEAR(gui::relativeLuminance(0.5, 0.5, 0.5), 0.21404, 1e-5);
    EXPECT_TRUE(gui::darkTextOn(0.9, 0.9, 0.2));   // a light accent
    EXPECT_FALSE(gui::darkTextOn(0.1, 0.3, 0.8));  // a dark one
}

// The rows fit a wait of ten frame periods held between 1 s and 3 s: 10 / 5 gives 2 s, 10 / 1000
// is raised to 1 s and 10 / 2 is cut to 3 s. A rate of zero or less has no period and takes the 3
// s.
TEST(HwFormRules, StallLineFollowsTheEngine) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {1000, "设备端 1.00 s 无数据则停止并报错"},
        {10, "设备端 1.00 s 无数据则停止并报错"},
        {5, "设备端 2.00 s 无数据则停止并报错"},
        {2, "设备端 3.00 s 无数据则停止并报错"},
        {0, "设备端 3.00 s 无数据则停止并报错"},
        {-4, "设备端 3.00 s 无数据则停止并报错"},
        // Two frame periods are kept: below 2/3 frame/s the wait exceeds 3 s.
        {0.5, "设备端 4.00 s 无数据则停止并报错"},
    };
    for (const auto& c : cases) EXPECT_EQ(gui::hwStallText(c.rate), c.text) << c.rate;
}

TEST(HwFormRules, ReadPlanLines) {
    gui::AppConfig c;  // 12-byte frames at 1000 frames/s, automatic
    // The automatic plan settles on 16 frames: 16 * 12 = 192 bytes, and 1000 / 16 = 62.5 trips a
    // second, printed without decimals. That is above 30 trips, so neither warning line has
    // anything to say.
    dsp::ReadChunkPlan plan = gui::hwReadPlan(c);
    EXPECT_EQ(gui::hwReadPlanText(c, plan), "自动 → 16 帧/次（192 B，满额时每秒约 62 趟）");
    EXPECT_EQ(gui::hwReadPlanSlowText(plan), "");
    EXPECT_EQ(gui::hwReadPlanLimitText(c, plan), "");

    c.framesPerRead = 4096;
    plan = gui::hwReadPlan(c);
    // 1000 / 4096 is about 0.24 trips a second. This line rounds it to 0, the slow warning below
    // keeps one decimal and says 0.2, so the two texts differ for the same plan.
    EXPECT_EQ(gui::hwReadPlanText(c, plan), "4096 帧/次（49152 B，满额时每秒约 0 趟）");
    EXPECT_EQ(gui::hwReadPlanSlowText(plan), "每秒只搬约 0.2 趟（低于 30 趟/秒，画面会显得一顿一顿）");

    // A serial port hands over at most 64 KiB at once: 4096 frames of 132 bytes ask for more.
    c.kind = dsp::DeviceKind::Serial;
    // 32 channels of 4 bytes and the 4-byte sync word make the 132-byte frame, and 4096 * 132 =
    // 540672. The frames per read are still the 4096 set above. The line only informs: it names
    // both numbers and the request is not cut to the device's limit.
    c.analogCount = 32;
    c.analogType = dsp::SampleType::Int32;
    c.commRate = 100000;
    plan = gui::hwReadPlan(c);
    EXPECT_EQ(gui::hwReadPlanLimitText(c, plan), "一次要 540672 B，这一路设备一次最多交 65536 B（超出的部分用不上）");

    // The engine caps a read at 8 MiB whatever the frame size.
    c.kind = dsp::DeviceKind::Tcp;
    c.analogCount = 8192;
    c.framesPerRead = 1000;
    plan = gui::hwReadPlan(c);
    // A frame takes 4 + 8192 * 4 = 32772 bytes, and 8388608 / 32772 is just under 256. The plan
    // rounds down to whole frames, so 255 are read instead of the 1000 asked for.
    EXPECT_EQ(plan.framesPerRead, 255u);
    EXPECT_EQ(plan.bytesPerRead, 255ull * (4 + 8192 * 4));
    EXPECT_EQ(gui::hwDeviceChunkLimit(dsp::DeviceKind::Ft4222hSpiSlave), 65535u);
    EXPECT_EQ(gui::hwDeviceChunkLimit(dsp::DeviceKind::Virtual), 0u);
}

TEST(HwFormRules, BufferEstimateIsTheEnginesPlan) {
    gui::AppConfig c;  // four channels at 1000 frames/s, ratio 1, no digital bits, 10 s
    dsp::FrameLayout layout;
    std::string error;
    ASSERT_TRUE(gui::buildFrameLayout(c, layout, error)) << error;
    // The last argument is the number of derived outputs. With none, 10 s at 1000 frames/s need
    // 10000 points; the plan is not limited, so the full 10 s fit. With two, as at the end of the
    // test, the four analog channels become six in the plan.
    const dsp::CapacityPlan plan = gui::hwBufferEstimate(c, layout, 0);
    EXPECT_DOUBLE_EQ(plan.secondsHeld, 10);
    EXPECT_EQ(plan.pointsHeld, 10000u);
    EXPECT_FALSE(plan.limited);
    EXPECT_EQ(std::lround(double(plan.totalBytes) / 1000000.0), 42);
    EXPECT_EQ(gui::hwBufferEstimate(c, layout, 2).channels, 6u) << "derived outputs count as channels";
}

TEST(HwFormRules, NamesGrid) {
    // Two digits are the minimum, so short lists line up as well. The argument itself is measured:
    // 100 takes three digits, although the last of 100 indices counted from zero would be 99.
    EXPECT_EQ(gui::namesGridIndexDigits(0), 2);
    EXPECT_EQ(gui::namesGridIndexDigits(9), 2);
    EXPECT_EQ(gui::namesGridIndexDigits(100), 3);
    EXPECT_EQ(gui::namesGridIndexDigits(64), 2);
    // Only whole cells count: 900 / 300 gives three columns, one pixel less gives two. There is
    // never less than one column, also when the window is narrower than a cell or the cell width
    // is 0, which must not be divided by.
    EXPECT_EQ(gui::namesGridColumns(900, 300), 3);
    EXPECT_EQ(gui::namesGridColumns(899, 300), 2);
    EXPECT_EQ(gui::namesGridColumns(599, 300), 1);
    EXPECT_EQ(gui::namesGridColumns(10, 300), 1);
    EXPECT_EQ(gui::namesGridColumns(10, 0), 1);
}

TEST(HwFormRules, ThreePhaseLayout) {
    gui::AppConfig c;
    c.analogNames = {"a", "b", "", "d"};
    c.analogType = dsp::SampleType::Uint16;
    // Forcing the layout grows the four channels to six but respects names already given: only the
    // blank third and the two new entries get canonical names. Setting the canonical names,
    // further down, is the step that overwrites them all.
    gui::forcePowerLayout(c);
    EXPECT_EQ(c.analogCount, 6u);
    EXPECT_EQ(c.analogType, dsp::SampleType::Int16);
    EXPECT_EQ(c.analogNames, (Names{"a", "b", "Uc", "d", "Ib", "Ic"}));
    gui::setPowerCanonicalNames(c);
    EXPECT_EQ(c.analogNames, (Names{"Ua", "Ub", "Uc", "Ia", "Ib", "Ic"})) << "every entry overwritten";
    // The wiring asked about is the argument, so the same names pass for four wires and fail for
    // three: the voltages are called Ua, Ub, Uc in one case and Uab, Ubc, Uca in the other.
    EXPECT_TRUE(gui::hasPowerCanonicalNames(c, dsp::PowerWiring::FourWire));
    EXPECT_FALSE(gui::hasPowerCanonicalNames(c, dsp::PowerWiring::ThreeWire));

    c.power.wiring = dsp::PowerWiring::ThreeWire;
    gui::setPowerCanonicalNames(c);
    EXPECT_EQ(c.analogNames, (Names{"Uab", "Ubc", "Uca", "Ia", "Ib", "Ic"}));

    gui::AppConfig wide;
    wide.analogCount = 8;
    wide.analogType = dsp::SampleType::Float32;
    wide.analogNames = {"x", "x", "", "", "", "", "g", "h"};
    gui::forcePowerLayout(wide);
    EXPECT_EQ(wide.analogType, dsp::SampleType::Float32) << "signed types stay";
    // Eight channels are cut to six, which drops "g" and "h". The second "x" is renamed because
    // names must differ, and the blanks are filled by position.
    EXPECT_EQ(wide.analogNames, (Names{"x", "x_copy", "Uc", "Ia", "Ib", "Ic"}));
    wide.analogType = dsp::SampleType::Uint32;
    gui::forcePowerLayout(wide);
    // An unsigned type becomes Int16 whatever its width: Uint32 does not turn into Int32.
    EXPECT_EQ(wide.analogType, dsp::SampleType::Int16);
}

TEST(HwFormRules, SeedReRollNeverGivesZero) {
    const uint64_t a = gui::noiseSeedFrom(1, 2);
    EXPECT_EQ(a, gui::noiseSeedFrom(1, 2)) << "the two words seed the generator";
    // Swapping the words must change the seed. A mix that treats both alike, such as a plain sum,
    // would give the same value for (1, 2) and (2, 1).
    EXPECT_NE(a, gui::noiseSeedFrom(2, 1)) << "the first word is the low one";
    EXPECT_NE(gui::noiseSeedFrom(0, 0), 0u);
    // The values differ from run to run, so several draws are taken and just the rule that holds
    // for all of them is checked.
    for (int i = 0; i < 8; ++i) EXPECT_NE(gui::rerollNoiseSeed(), 0u);
}

TEST(HwFormRules, TablesOfTheCommunicationSection) {
    EXPECT_EQ(gui::hwKindCount(), 4);
    EXPECT_EQ(gui::hwKindAt(3), dsp::DeviceKind::Tcp);
    EXPECT_EQ(gui::hwKindIndex(dsp::DeviceKind::Ft4222hSpiSlave), 2);
    // A kind that exists in the enumeration but is not offered in the list has no row. The -1 must
    // be handled before it is used as an index.
    EXPECT_EQ(gui::hwKindIndex(dsp::DeviceKind::Ft601Reserved), -1);
    const char* label = nullptr;
    ASSERT_TRUE(gui::hwKindLabelGetter(nullptr, 1, &label));
    EXPECT_STREQ(label, "通用串口（/dev/tty…）");
    // With four kinds the last row is 3. One past it, the getter answers false instead of reading
    // beyond the table.
    EXPECT_FALSE(gui::hwKindLabelGetter(nullptr, 4, &label));
    EXPECT_EQ(gui::hwSerialParityAt(4), 4);
    EXPECT_STREQ(gui::hwSerialParityLabel(3), "标志校验");
    EXPECT_STREQ(gui::hwSerialStopLabel(1), "1.5 位");
    EXPECT_STREQ(gui::hwSerialFlowLabel(1), "硬件流控（RTS·CTS）");
    EXPECT_EQ(gui::hwSerialDataBitsAt(0), 5);
    EXPECT_STREQ(gui::hwSerialDataBitsLabel(3), "8");
    // Clock rows in order 24, 48, 60, 80 MHz with their codes and SCK limits.
    const uint8_t codes[] = {1, 2, 0, 3};
    // The rows go up by frequency, the stored codes do not: 60 MHz is row 2 but code 0. Row and
    // code are therefore not interchangeable. The SCK limit is a quarter of the clock, 24 / 4 = 6
    // up to 80 / 4 = 20.
    const double sck[] = {6, 12, 15, 20};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(gui::hwFtClockAt(row), codes[row]);
        EXPECT_EQ(gui::hwFtClockRow(codes[row]), row);
        EXPECT_DOUBLE_EQ(gui::hwFtSckLimitMhz(codes[row]), sck[row]);
    }
    // For an unknown code the two lookups fall back differently: the row is the first one, which
    // is 24 MHz, while the limit is 15, that of 60 MHz.
    EXPECT_EQ(gui::hwFtClockRow(9), 0);
    EXPECT_DOUBLE_EQ(gui::hwFtSckLimitMhz(9), 15);
}

TEST(HwFormRules, StandardBaudsInOrder) {
    const std::vector<uint32_t> expected{1200,   2400,   4800,   9600,    19200,   38400,   57600,   115200,
                                         230400, 460800, 921600, 1000000, 1500000, 2000000, 2500000, 3000000};
    EXPECT_EQ(dsp::serialStandardBauds(), expected);
    // Comparing addresses, not contents, shows that both calls return a reference to one and the
    // same list.
    EXPECT_EQ(&dsp::serialStandardBauds(), &dsp::serialStandardBauds()) << "built once";
}

TEST(HwFormRules, FtItemOfTheSelection) {
    gui::AppConfig c;
    c.ftDevice = "FT4222 A";
    c.ftLocId = 0x1234;
    // Only the description and the location are filled in, so the chip mode stays unknown. Whether
    // the item is the data interface follows from the description: "FT4222 A" is one, "FT4222 B"
    // is not.
    dsp::FtDeviceItem item = gui::ftItemOfSelection(c);
    EXPECT_EQ(item.description, "FT4222 A");
    EXPECT_EQ(item.locationId, 0x1234u);
    EXPECT_TRUE(item.dataInterface);
    EXPECT_EQ(item.chipMode, dsp::kFtChipModeUnknown);
    c.ftDevice = "FT4222 B";
    EXPECT_FALSE(gui::ftItemOfSelection(c).dataInterface);
}


TEST(HwFormRules, EntriesAreCorrectedAsTyped) {
    gui::AppConfig c;
    // Two kinds of wrong entry are treated differently: a negative count becomes 0 at once, while
    // 12 is stored as typed. The names follow the count either way, from an empty list to twelve
    // entries ending in Channel_11.
    gui::setDigitalBits(c, -5);
    EXPECT_EQ(c.digitalBits, 0u);
    EXPECT_TRUE(c.digitalNames.empty());
    gui::setDigitalBits(c, 12);
    EXPECT_EQ(c.digitalBits, 12u) << "kept, refused by validation";
    EXPECT_EQ(c.digitalNames.back(), "Channel_11");

    // The info channel is an index into the analog channels. Index 3 is still valid with four of
    // them; with two it would point past the end, so it goes back to -1, none.
    c.infoChannel = 3;
    gui::setAnalogCount(c, 4);
    EXPECT_EQ(c.infoChannel, 3);
    gui::setAnalogCount(c, 2);
    EXPECT_EQ(c.infoChannel, -1);
    EXPECT_EQ(c.analogNames, (Names{"Channel_0", "Channel_1"}));

    // Lambdas without captures convert to function pointers, so one table can hold setters and
    // readers of different fields. All values travel as double and are cast to the setter's
    // integer type inside the lambda.
    const struct {
        void (*set)(gui::AppConfig&, double);
        double typed;
        double stored;
        double (*read)(const gui::AppConfig&);
    } cases[] = {
        {[](gui::AppConfig& a, double v) { gui::setCommRate(a, v); }, 0, 1,
         [](const gui::AppConfig& a) { return a.commRate; }},
        {[](gui::AppConfig& a, double v) { gui::setCommRate(a, v); }, -3, 1,
         [](const gui::AppConfig& a) { return a.commRate; }},
        {[](gui::AppConfig& a, double v) { gui::setOverSample(a, (long long)v); }, 0, 1,
         [](const gui::AppConfig& a) { return double(a.overSample); }},
        {[](gui::AppConfig& a, double v) { gui::setFramesPerRead(a, (long long)v); }, 5000, 4096,
         [](const gui::AppConfig& a) { return double(a.framesPerRead); }},
        {[](gui::AppConfig& a, double v) { gui::setWarmupFrames(a, (long long)v); }, 2000000, 1000000,
         [](const gui::AppConfig& a) { return double(a.warmupFrames); }},
        {[](gui::AppConfig& a, double v) { gui::setMaxViewSeconds(a, v); }, 0.01, 0.05,
         [](const gui::AppConfig& a) { return a.maxViewSeconds; }},
        {[](gui::AppConfig& a, double v) { gui::setMaxViewSeconds(a, v); }, 100, 60,
         [](const gui::AppConfig& a) { return a.maxViewSeconds; }},
    };
    for (const auto& k : cases) {
        gui::AppConfig a;
        k.set(a, k.typed);
        EXPECT_DOUBLE_EQ(k.read(a), k.stored) << k.typed;
    }

    // The network entries keep the stored value for one out of range.
    EXPECT_FALSE(gui::setConnectTimeout(c, 150));
    EXPECT_EQ(c.netConnectTimeoutMs, 3000u);
    EXPECT_TRUE(gui::setConnectTimeout(c, 60000));
    EXPECT_EQ(c.netConnectTimeoutMs, 60000u);
    EXPECT_FALSE(gui::setNetPort(c, 0));
    // 70000 does not fit into 16 bits and would become 4464 if it were simply narrowed. The entry
    // is refused instead, and the port is still the default.
    EXPECT_FALSE(gui::setNetPort(c, 70000));
    EXPECT_EQ(c.netPort, 51888);
    EXPECT_TRUE(gui::setNetPort(c, 502));
    EXPECT_EQ(c.netPort, 502);
}

TEST(HwFormRules, WiringRenamesOnlyCanonicalNamesAndDropsTheZeroSequence) {
    gui::AppConfig c;
    gui::setSignalClass(c, 1);
    EXPECT_EQ(c.analogNames, (Names{"Ua", "Ub", "Uc", "Ia", "Ib", "Ic"}));
    c.power.zeroSeqVoltagePeak = 5;
    c.power.zeroSeqCurrentPeak = 1;
    c.power.zeroSeqAngleDeg = 20;
    // All six names are canonical for four wires at this point, so the voltages are renamed. The
    // zero-sequence amplitudes are cleared as well, since three wires have no path for that
    // component.
    gui::setPowerWiring(c, dsp::PowerWiring::ThreeWire);
    EXPECT_EQ(c.analogNames, (Names{"Uab", "Ubc", "Uca", "Ia", "Ib", "Ic"}));
    EXPECT_EQ(c.power.zeroSeqVoltagePeak, 0);
    EXPECT_EQ(c.power.zeroSeqCurrentPeak, 0);
    EXPECT_EQ(c.power.zeroSeqAngleDeg, 20) << "the angle stays";

    gui::setPowerWiring(c, dsp::PowerWiring::FourWire);
    // One name of the user's own is enough to stop the renaming as a whole: Ub and Uc stay too,
    // not just L1. The amplitudes are cleared regardless of the names.
    c.analogNames[0] = "L1";
    c.power.zeroSeqVoltagePeak = 5;
    gui::setPowerWiring(c, dsp::PowerWiring::ThreeWire);
    EXPECT_EQ(c.analogNames, (Names{"L1", "Ub", "Uc", "Ia", "Ib", "Ic"}));
    EXPECT_EQ(c.power.zeroSeqVoltagePeak, 0);

    // Back to the periodic class: six channels, names and type stay.
    gui::setSignalClass(c, 0);
    EXPECT_EQ(c.analogCount, 6u);
    EXPECT_EQ(c.analogNames[0], "L1");

    // The ratio is rounded up so that at least 10000 samples/s result: 10000 / 3000 is 3.33 and
    // gives 4, for 12000 samples/s. A rate of 0 gives 1 and is not divided by.
    EXPECT_EQ(gui::tenKiloSampleRatio(3000), 4u);
    EXPECT_EQ(gui::tenKiloSampleRatio(10000), 1u);
    EXPECT_EQ(gui::tenKiloSampleRatio(0), 1u);
}

TEST(HwFormRules, FtRateCheck) {
    gui::AppConfig c;  // 12-byte frames
    c.ftSysClk = 0;    // 60 MHz
    gui::FtRateCheck rate = gui::hwFtRateCheck(c);
    // Needed are 12 * 1000 = 12000 bytes/s. The capacity is one bit per SCK cycle, 15 MHz / 8 =
    // 1875000 bytes/s, and both are compared in KiB. The queue time fits 65536 bytes filling at
    // the needed rate: 65536 / 12000 = 5.461 s.
    EXPECT_NEAR(rate.neededBytesPerSecond / 1024, 11.7, 0.05);
    EXPECT_NEAR(rate.capacityBytesPerSecond / 1024, 1831.1, 0.05);
    EXPECT_DOUBLE_EQ(rate.sckMhz, 15);
    EXPECT_NEAR(rate.queueFullMs, 5461, 1);
    EXPECT_FALSE(rate.over);

    c.ftSysClk = 1;  // 24 MHz
    c.commRate = 100000;
    rate = gui::hwFtRateCheck(c);
    // A 24 MHz clock allows 6 MHz SCK, 750000 bytes/s, while 100000 frames of 12 bytes need
    // 1200000, so the link is over its limit.
    EXPECT_NEAR(rate.capacityBytesPerSecond / 1024, 732.4, 0.05);
    EXPECT_TRUE(rate.over);

    c.commRate = -1;
    // A negative rate never fills the queue. The time is reported as 0 instead of a negative
    // number.
    EXPECT_EQ(gui::hwFtRateCheck(c).queueFullMs, 0);
}

}  // namespace
