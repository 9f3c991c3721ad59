// The hardware section: the writer, the reader's checks with their messages, and what it clamps, cuts
// or normalises.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui/config/HardwareSection.h"

namespace {

using nlohmann::json;

// The destination for reads that must fail. Its two set fields would reveal a reader that resets
// the configuration first, and the comparison with a second sentinel covers the other fields as
// well.
gui::AppConfig sentinel() {
    gui::AppConfig c;
    c.commRate = 1234.0;
    c.analogNames = {"kept"};
    return c;
}

// `patch` merged into an empty section (objects member by member).
bool read(const json& patch, gui::AppConfig& config, std::string& error) {
    // A null member of the patch does not reach the section, so a row cannot test null this way.
    // Lists are taken over as they are.
    json section = json::object();
    section.merge_patch(patch);
    return gui::hardwareFromJson(section, config, error);
}

// Each row is read into a fresh sentinel and must give its exact sentence. The three_phase rows
// build on each other: the first lacks virtual_power, the second has it but not 6 analog channels,
// and the third has both but an unsigned sample type. A new check placed earlier in the reader can
// therefore change which sentence a row gets.
TEST(HardwareSection, RefusalsGiveTheirMessageAndLeaveTheConfigurationAlone) {
    // One character over the limit of 253.
    const std::string longHost(254, 'h');
    // Many values are picked to look valid once narrowed: ft4222.role 256 would be 0 in 8 bits,
    // the one accepted role; loc_id 4294967296 and the count 1099511627776 (2^40) would be 0 in 32
    // bits; baud 4294967298 would be 2. hardware_type and over_sample_rate do accept fractions, so
    // their 1e300 rows require the range test before the conversion, which C++ leaves undefined
    // for a double that does not fit. hardware_type 3 is a gap between the valid 2 and 4, so a
    // plain upper bound would not do.
    const std::pair<json, std::string> rows[] = {
        {{{"communication", 1}}, "communication 不是对象"},
        {{{"communication", {{"hardware_type", "0"}}}}, "communication.hardware_type 不是整数"},
        {{{"communication", {{"hardware_type", 3}}}},
         "communication.hardware_type 是 3，当前版本没有该类型的数据源驱动（仅支持 0=虚拟硬件、1=通用串口、2=FT4222H "
         "SPI "
         "从机、4=网络 TCP）"},
        {{{"communication", {{"hardware_type", 1e300}}}},
         "communication.hardware_type 是 1e+300，当前版本没有该类型的数据源驱动（仅支持 "
         "0=虚拟硬件、1=通用串口、2=FT4222H "
         "SPI 从机、4=网络 TCP）"},
        {{{"communication", {{"comm_rate", 0}}}}, "communication.comm_rate 必须大于 0"},
        {{{"communication", {{"frames_per_read", 100.0}}}}, "communication.frames_per_read 不是整数"},
        {{{"communication", {{"frames_per_read", -1}}}},
         "communication.frames_per_read 必须在 0~4096 之间（现在是 -1；0 = 自动）"},
        {{{"communication", {{"warmup_drop_frames", 1000001}}}},
         "communication.warmup_drop_frames 必须在 0~1000000 之间（现在是 1000001）"},
        {{{"communication", {{"over_sample_rate", 0.5}}}}, "communication.over_sample_rate 必须 >= 1"},
        {{{"communication", {{"over_sample_rate", 1e300}}}}, "communication.over_sample_rate 必须 >= 1"},
        {{{"communication", {{"msb_first", 1}}}}, "communication 里的字节序标记不是布尔值"},
        {{{"communication", {{"analog_type", "int64"}}}}, "communication.analog_type 不是认得的名字"},
        {{{"digital_channels", {{"names", {"a", 1}}}}}, "digital_channels 或它的 names 不对"},
        {{{"analog_channels", {{"count", -1}}}}, "analog_channels.count 是 -1，通道数只能在 0~65536 之间"},
        {{{"analog_channels", {{"count", 1099511627776ull}}}},
         "analog_channels.count 是 1099511627776，通道数只能在 0~65536 之间"},
        {{{"digital_channels", {{"count", 65537}}}}, "digital_channels.count 是 65537，通道数只能在 0~65536 之间"},
        {{{"analog_channels", {{"count", 4}, {"info_channel", 4}}}},
         "analog_channels.info_channel 越界（4；当前只有 4 路模拟通道）"},
        {{{"analog_channels", {{"info_channel", -2}}}},
         "analog_channels.info_channel 越界（-2；当前只有 1 路模拟通道）"},
        {{{"analog_channels", {{"info_channel", 1.0}}}}, "analog_channels.info_channel 不是整数"},
        {{{"ft4222", {{"loc_id", -1}}}}, "ft4222.loc_id 不能是负数（现在是 -1）"},
        {{{"ft4222", {{"loc_id", 4294967296ull}}}},
         "ft4222.loc_id 是 4294967296，位置号是 32 位的，只能在 0~4294967295 之间"},
        {{{"ft4222", {{"loc_id", 4.5}}}}, "ft4222.loc_id 不是整数"},
        {{{"ft4222", {{"role", 256}}}}, "ft4222.role 是 256，这一版只接通了 SPI 从机（0）"},
        {{{"ft4222", {{"sys_clk_mhz", 30}}}}, "ft4222.sys_clk_mhz 是 30，芯片只有 24 / 48 / 60 / 80 这四档"},
        {{{"ft4222", {{"spi_mode", 4}}}}, "ft4222.spi_mode 是 4，只有 0~3 四种相位"},
        {{{"serial", {{"port", " tty S1"}}}},
         "serial.port 是  tty S1，不像一个串口：要的是 /dev 下的终端设备（/dev/ttyUSB0）"},
        {{{"serial", {{"port", "/dev/ttyUSB65536"}}}},
         "serial.port 是 /dev/ttyUSB65536，不像一个串口：要的是 /dev 下的终端设备（/dev/ttyUSB0）"},
        {{{"serial", {{"baud", 0}}}}, "serial.baud 是 0，要的是大于 0 的整数（非标值允许，0 与负数不允许）"},
        {{{"serial", {{"baud", 4294967298ull}}}},
         "serial.baud 是 4294967298，要的是大于 0 的整数（非标值允许，0 与负数不允许）"},
        {{{"serial", {{"data_bits", 9}}}},
         "serial.data_bits 是 9，有效范围为 5~8（不会自动调整为 8：调整会改变链路的电气格式）"},
        {{{"serial", {{"parity", 5}}}}, "serial.parity 是 5，只有 0=无 / 1=奇 / 2=偶 / 3=标志 / 4=空格 这五档"},
        {{{"serial", {{"dtr", 1}}}}, "serial.dtr 不是布尔值"},
        {{{"network", {{"host", "10.0.0.1:80"}}}},
         "地址里有空白或冒号：端口要填在单独那一格里，地址只留 IP 或主机名。"},
        {{{"network", {{"host", longHost}}}},
         "地址太长了（254 个字符，上限 253）：这里填 IP 或主机名，不要带端口或路径。"},
        {{{"network", {{"port", 0}}}}, "network.port 是 0，要填 1~65535"},
        {{{"network", {{"connect_timeout_ms", 100}}}}, "network.connect_timeout_ms 是 100，要填 200~60000"},
        {{{"virtual_wave", {{"analog_amplitude", "1"}}}}, "virtual_wave 里有字段的类型不对"},
        {{{"virtual_wave", {{"analog_phase_step", 1.5}}}}, "virtual_wave 里有参数越过了它自己的取值范围"},
        {{{"virtual_wave", {{"shape", "square"}}}},
         "virtual_wave.shape 是「square」，现有的是 triangle（三角波）/ sine（正弦波）"},
        {{{"virtual_wave", {{"harmonics", json::array({{}, {}, {}, {}, {}})}}}},
         "virtual_wave.harmonics 有 5 条，这一版最多 4 条"},
        {{{"virtual_wave", {{"harmonics", {{{"order", 1}}}}}}},
         "virtual_wave.harmonics 里的阶次是 1，只能为 0（该槽位不使用）或 2~1024"},
        {{{"virtual_wave", {{"harmonics", {{{"amplitude", 1}}}}}}}, "virtual_wave.harmonics 里的 order 不是整数"},
        {{{"virtual_wave", {{"noise", {{"channels", {3, 1024}}}}}}},
         "virtual_wave.noise.channels 里有一个通道号是 1024，只能是 0~1023 的通道下标"},
        {{{"virtual_wave", {{"noise", {{"seed", -1}}}}}}, "virtual_wave.noise.seed 是负数，种子只能是不小于 0 的整数"},
        {{{"virtual_wave", {{"signal_class", "three_phase"}}}},
         "virtual_wave.signal_class 说 three_phase，但硬件段里没有 virtual_power"},
        {{{"virtual_wave", {{"signal_class", "three_phase"}}}, {"virtual_power", json::object()}},
         "三相电力信号固定 6 路模拟通道：配置里写的不是 6 路"},
        {{{"virtual_wave", {{"signal_class", "three_phase"}}},
          {"analog_channels", {{"count", 6}}},
          {"communication", {{"analog_type", "Uint16"}}},
          {"virtual_power", json::object()}},
         "三相电力信号只允许有符号类型：配置里写的是无符号类型"},
        {{{"virtual_power", {{"version", 1.0}}}}, "virtual_power.version 只支持 1"},
        {{{"virtual_power", {{"f_nom", 55}}}}, "virtual_power 里有参数越过了它自己的取值范围"},
        {{{"virtual_power", {{"wiring", "three_wire"}, {"v0_peak", 1}}}},
         "virtual_power 是三线制却带着零序峰值：三线制没有零序通路"},
        {{{"virtual_power", {{"phase_order", "ABC"}}}}, "virtual_power.phase_order 是「ABC」，只能是 abc 或 acb"},
        // Only the first fault counts.
        {{{"communication", {{"comm_rate", -1}}}, {"serial", {{"baud", 0}}}}, "communication.comm_rate 必须大于 0"},
    };
    for (const auto& [patch, message] : rows) {
        gui::AppConfig config = sentinel();
        std::string error;
        EXPECT_FALSE(read(patch, config, error)) << patch.dump();
        EXPECT_EQ(error, message) << patch.dump();
        // Compares the whole configuration, so a section that was read correctly before the fault
        // must not have been stored either.
        EXPECT_EQ(config, sentinel()) << patch.dump();
    }
    gui::AppConfig config;
    std::string error;
    EXPECT_FALSE(gui::hardwareFromJson(json::array(), config, error));
    EXPECT_EQ(error, "「硬件配置」段必须是 JSON 对象");
}

TEST(HardwareSection, WhatTheReaderTruncatesClampsAndFits) {
    gui::AppConfig c;
    // A successful read has to clear this, as checked below.
    std::string error = "stale";
    ASSERT_TRUE(read({{"communication", {{"hardware_type", 2.9}, {"over_sample_rate", 2.7}, {"comm_rate", 500}}},
                      {"buffer", {{"max_view_seconds", 1000}}},
                      {"analog_channels", {{"names", {"a", "a", "", "a_copy", "e", "f"}}, {"count", 4}}},
                      {"digital_channels", {{"count", 2}}},
                      {"ft4222", {{"sys_clk_mhz", 80}}},
                      {"serial", {{"port", " ttyUSB7 "}}},
                      {"virtual_wave", {{"harmonics", {{{"order", 3}, {"amplitude", 0.1}}}}}}},
                     c, error));
    EXPECT_EQ(error, "");
    // 2.9 is cut to 2, not rounded to 3, and 2.7 below likewise gives 2.
    EXPECT_EQ(c.kind, dsp::DeviceKind::Ft4222hSpiSlave);
    EXPECT_EQ(c.overSample, 2u);
    EXPECT_EQ(c.commRate, 500.0);
    // 1000 is clamped to 60 without an error, unlike most ranges above, which refuse the file.
    EXPECT_EQ(c.maxViewSeconds, 60.0);
    // The count of 4 drops "e" and "f". The second "a" is taken and becomes "a_copy", the empty
    // third name becomes "Channel_2" after its index, and the file's own "a_copy" then collides
    // with the renamed one and becomes "a_copy_copy".
    EXPECT_EQ(c.analogNames, (std::vector<std::string>{"a", "a_copy", "Channel_2", "a_copy_copy"}));
    EXPECT_EQ(c.digitalNames, (std::vector<std::string>{"Channel_0", "Channel_1"}));
    EXPECT_EQ(c.infoChannel, -1);
    // The field holds a code, not megahertz: 80 gives 3 here and code 1 is written as 24 in the
    // round trip below, so the code is not the rate's position counted from zero in 24 / 48 / 60 /
    // 80.
    EXPECT_EQ(c.ftSysClk, 3);
    // Outer blanks are trimmed and /dev/ is put in front. The blank inside " tty S1" is what no
    // trimming removes, and that row is refused.
    EXPECT_EQ(c.serial.port, "/dev/ttyUSB7");
    EXPECT_EQ(c.harmonics[0].order, 3u);
    // Slots the file does not mention have order 0, which marks them unused.
    EXPECT_EQ(c.harmonics[1].order, 0u);

    // A count at the cap of copies of one name is fitted quickly; the same names beyond any file are refused.
    gui::AppConfig many;
    ASSERT_TRUE(
        read({{"analog_channels", {{"count", 65536}, {"names", std::vector<std::string>(100, "x")}}}}, many, error));
    EXPECT_EQ(many.analogNames.size(), 65536u);
    // Each repeat gains one more "_copy" than the one before it, so index 99 carries 99 of them,
    // 496 characters in all.
    EXPECT_EQ(
        many.analogNames[99], "x" + std::string() + [] {
            std::string s;
            for (int i = 0; i < 99; ++i) s += "_copy";
            return s;
        }());
    gui::AppConfig copies = sentinel();
    // Fitted the same way, 65536 copies of "x" would need about 5 * 65536 * 65535 / 2 bytes of
    // suffixes, more than 10 GB, so the list has to be refused before the names are built.
    EXPECT_FALSE(read({{"analog_channels", {{"names", std::vector<std::string>(65536, "x")}}}}, copies, error));
    EXPECT_EQ(error, "analog_channels 或它的 names 不对");
    // Empty names need no suffixes; this list is refused for having one name more than the 65536
    // channels allowed.
    EXPECT_FALSE(read({{"analog_channels", {{"names", std::vector<std::string>(65537, "")}}}}, copies, error));
    EXPECT_EQ(copies, sentinel());

    // An empty section is the default configuration with its names fitted.
    gui::AppConfig empty;
    ASSERT_TRUE(gui::hardwareFromJson(json::object(), empty, error));
    EXPECT_EQ(empty.analogNames, (std::vector<std::string>{"Channel_0", "Channel_1", "Channel_2", "Channel_3"}));
}

// Writes a configuration and reads it back, with values chosen at edges where a conversion would
// lose something.
TEST(HardwareSection, AConfigurationTheReaderProducedReadsBackTheSame) {
    gui::AppConfig c;
    c.kind = dsp::DeviceKind::Tcp;
    c.digitalBits = 3;
    c.analogCount = 2;
    // The last valid index for two analog channels; 2 would be out of range.
    c.infoChannel = 1;
    c.ftSysClk = 1;
    c.serial.port = "/dev/ttyACM0";
    c.netHost = "sensor.local";
    // The repeated channel must come back as it is, neither merged nor sorted out.
    c.noise.channels = {0, 0};
    // The largest 64-bit value, 2^64 - 1. A detour through double would round it to 2^64, and a
    // signed type would make it negative.
    c.noise.seed = 18446744073709551615ull;
    // Only the last slot is used. It keeps its place because the writer also stores the three
    // unused slots before it, hence the size of 4 below.
    c.harmonics[3] = {2, 0.5, 0.25};
    // The reader fits the names to the channel counts. Without the same step here, `back` would
    // hold names that `c` lacks and the comparison would fail.
    gui::fitChannelNames(c);
    json section;
    gui::hardwareToJson(c, section);
    EXPECT_EQ(section["version"], 1);
    EXPECT_EQ(section["ft4222"]["sys_clk_mhz"], 24);
    EXPECT_EQ(section["virtual_wave"]["harmonics"].size(), 4u);
    gui::AppConfig back;
    std::string error;
    ASSERT_TRUE(gui::hardwareFromJson(section, back, error)) << error;
    EXPECT_EQ(back, c);
}

}  // namespace
