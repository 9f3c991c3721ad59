/*
 * Converts the hardware configuration (data source, channel lists, link settings and virtual
 * signals) to a JSON section and back. hardwareFromJson works on a copy of the caller's
 * configuration, lets one reader per sub-object overwrite parts of it, and commits the copy only
 * when everything was accepted. Absent members therefore mostly keep the caller's values, and a
 * refusal leaves the configuration untouched. The order of the readers matters: the three-phase
 * checks in readVirtualPower use the analog count, sample type and signal class read before it.
 * Name lists are fitted to their counts last.
 */
#include "gui/config/HardwareSection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/config/SectionValues.h"

namespace gui {

namespace {

using korvessan::trFmt;
using korvessan::trKey;
using section::Json;
using section::member;
using section::refuse;

constexpr size_t kMaxHostBytes = 253;
// Must not exceed the length of the `slots` array in readHarmonics, which is indexed up to this
// limit without a further check.
constexpr uint32_t kMaxHarmonics = 4;

// A composed message: a translated first piece, the value, a translated second piece.
bool refuse(std::string& error, const char* first, const std::string& value, const char* second) {
    // Callers pass the two pieces untranslated, wrapped in trKey, because tr is applied here. The
    // value goes in between as it is.
    return refuse(error, std::string(tr(first)) + value + tr(second));
}

// The value of an integer for a printf conversion of that width: beyond it, the nearest bound.
long long shownInteger(const Json& value) {
    // The value must already be known to be an integer. One stored as unsigned can exceed long
    // long: 18446744073709551615 is shown as 9223372036854775807 instead of turning into -1.
    if (value.is_number_unsigned())
        return (long long)std::min<uint64_t>(value.get<uint64_t>(), uint64_t(std::numeric_limits<long long>::max()));
    return (long long)value.get<int64_t>();
}
// For %d messages. A port of 4294967297 is reported as 2147483647; a bare cast would show 1, which
// looks like a valid port.
int shownInt(const Json& value) {
    const long long v = shownInteger(value);
    return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A whole number truncated toward zero, its range tested on the double first, so that 1e300 never
// reaches a conversion. The shown text is the truncated value, or the number as written beyond 2^53.
bool wholeIn(double value, double lo, double hi) { return std::trunc(value) >= lo && std::trunc(value) <= hi; }
// Below 2^53 the cast to long long is defined and exact, so 7.9 is shown as "7", the value that
// was actually judged.
std::string wholeText(const Json& value, double v) {
    return std::fabs(v) < 9007199254740992.0 ? std::to_string((long long)std::trunc(v)) : section::numberText(value);
}

// An integer member: absent keeps `out`; not an integer gives `typeMessage`; outside [lo, hi] false
// with `inRange` false, so that the caller words the range message.
enum class Read { Absent, Ok, NotInteger, OutOfRange };
// `out` is written only for Ok. `found` is set for each outcome except Absent, so the caller can
// quote the refused value. A number written as 2.0 is stored as floating point and gives
// NotInteger.
Read readInteger(const Json& object, const char* key, int64_t lo, int64_t hi, int64_t& out, const Json*& found) {
    found = member(object, key);
    if (!found) return Read::Absent;
    if (!found->is_number_integer()) return Read::NotInteger;
    if (!section::integerIn(*found, lo, hi)) return Read::OutOfRange;
    out = found->get<int64_t>();
    return Read::Ok;
}

// The usual pair of messages: a fixed one for the type, a composed one for the range.
template <class Field>
bool integerMember(const Json& object, const char* key, int64_t lo, int64_t hi, Field& field, const char* typeMessage,
                   const char* rangeFirst, const char* rangeSecond, std::string& error) {
    // Field(v) below narrows without a test, so the caller's [lo, hi] must fit the type of
    // `field`. An absent member is a success and leaves `field` alone.
    int64_t v = 0;
    const Json* found = nullptr;
    switch (readInteger(object, key, lo, hi, v, found)) {
        case Read::Absent:
            return true;
        case Read::NotInteger:
            return refuse(error, tr(typeMessage));
        case Read::OutOfRange:
            return refuse(error, rangeFirst, section::numberText(*found), rangeSecond);
        case Read::Ok:
            field = Field(v);
            return true;
    }
    return true;
}

// The channel count of a group: an integer sets it, any other value (or none) takes the number of names.
bool readCount(const Json& group, const char* key, size_t names, uint32_t& count, std::string& error) {
    // `key` serves only the message; the member read is "count" in both groups. `names` is the
    // list size after readNames, so a group with neither count nor names takes the number of names
    // the configuration already had.
    const Json* value = member(group, "count");
    // A count written as 4.0 or "4" is not refused but treated like a missing one.
    if (!value || !value->is_number_integer()) {
        count = uint32_t(names);  // readNames keeps at most kHardwareMaxChannels
        return true;
    }
    // A count of -1 or 2^40 would ask for a name list no machine holds.
    if (!section::integerIn(*value, 0, kHardwareMaxChannels))
        return refuse(error, trFmt("%s 是 %s，通道数只能在 0~%u 之间", key, section::numberText(*value).c_str(),
                                   kHardwareMaxChannels));
    // The count may differ from the number of names at this point; fitNames evens them out at the
    // end of hardwareFromJson.
    count = uint32_t(value->get<uint64_t>());
    return true;
}

// Overwrites only the members that are present. An early return leaves `config` half updated,
// which is harmless because hardwareFromJson passes its working copy and drops it on failure.
bool readCommunication(const Json& c, AppConfig& config, std::string& error) {
    if (!c.is_object()) return refuse(error, tr("communication 不是对象"));
    double v = 0.0;
    if (const Json* kind = member(c, "hardware_type")) {
        if (!section::numberValue(*kind, v)) return refuse(error, tr("communication.hardware_type 不是整数"));
        const double whole = std::trunc(v);
        // The range test lets 3 through, so it is excluded separately. Fractions are cut toward
        // zero before judging: 2.9 selects type 2, and 3.5 is refused as 3.
        if (!wholeIn(v, 0, 4) || whole == 3)
            return refuse(error, trKey("communication.hardware_type 是 "), wholeText(*kind, v),
                          trKey("，当前版本没有该类型的数据源驱动（仅支持 0=虚拟硬件、1=通用串口、2=FT4222H SPI "
                                "从机、4=网络 TCP）"));
        config.kind = dsp::DeviceKind(uint8_t(whole));
    }
    if (const Json* rate = member(c, "comm_rate")) {
        if (!section::numberValue(*rate, v)) return refuse(error, tr("communication.comm_rate 不是数值"));
        // Written as a negated comparison so that NaN, for which each comparison is false, is
        // refused together with zero and negative rates.
        if (!(v > 0.0)) return refuse(error, tr("communication.comm_rate 必须大于 0"));
        config.commRate = v;
    }
    if (!integerMember(
            c, "frames_per_read", 0, 4096, config.framesPerRead, trKey("communication.frames_per_read 不是整数"),
            trKey("communication.frames_per_read 必须在 0~4096 之间（现在是 "), trKey("；0 = 自动）"), error))
        return false;
    {
        // Spelled out instead of using integerMember because the message has more pieces. The
        // limit appears twice, as the bound in the call and as text in the message, and both must
        // change together.
        int64_t frames = 0;
        const Json* found = nullptr;
        switch (readInteger(c, "warmup_drop_frames", 0, 1000000, frames, found)) {
            case Read::Absent:
                break;
            case Read::NotInteger:
                return refuse(error, tr("communication.warmup_drop_frames 不是整数"));
            case Read::OutOfRange:
                return refuse(error, std::string(tr("communication.warmup_drop_frames 必须在 0~")) + "1000000" +
                                         tr(" 之间（现在是 ") + section::numberText(*found) + tr("）"));
            case Read::Ok:
                config.warmupFrames = uint32_t(frames);
        }
    }
    if (const Json* ratio = member(c, "over_sample_rate")) {
        if (!section::numberValue(*ratio, v)) return refuse(error, tr("communication.over_sample_rate 不是整数"));
        // Keeps the conversion to uint32_t defined: 1.9 becomes 1, 0.9 becomes 0 and is refused,
        // and 1e300 never reaches the cast. The same message answers for both ends of the range.
        if (!wholeIn(v, 1, 4294967295.0)) return refuse(error, tr("communication.over_sample_rate 必须 >= 1"));
        config.overSample = uint32_t(std::trunc(v));
    }
    if (!readBool(c, "big_endian", config.bigEndian) || !readBool(c, "msb_first", config.msbFirst))
        return refuse(error, tr("communication 里的字节序标记不是布尔值"));
    if (const Json* type = member(c, "analog_type")) {
        // The type test must come first, since get_ref throws on a value that is not a string.
        // sampleTypeFromName delivers the type straight into the configuration.
        if (!type->is_string() || !dsp::sampleTypeFromName(type->get_ref<const std::string&>(), config.analogType))
            return refuse(error, tr("communication.analog_type 不是认得的名字"));
    }
    return true;
}

// `c` is the whole hardware section here, not a sub-object as for the other readers. Names are
// read before the count, which falls back to their number.
bool readChannels(const Json& c, AppConfig& config, std::string& error) {
    if (const Json* digital = member(c, "digital_channels")) {
        if (!digital->is_object() || !readNames(*digital, config.digitalNames))
            return refuse(error, tr("digital_channels 或它的 names 不对"));
        if (!readCount(*digital, "digital_channels.count", config.digitalNames.size(), config.digitalBits, error))
            return false;
    }
    const Json* analog = member(c, "analog_channels");
    // Without this group the analog names and count stay as they were, but the info channel is
    // reset rather than kept. The same happens below when only info_channel is missing.
    if (!analog) {
        config.infoChannel = -1;
        return true;
    }
    if (!analog->is_object() || !readNames(*analog, config.analogNames))
        return refuse(error, tr("analog_channels 或它的 names 不对"));
    const Json* info = member(*analog, "info_channel");
    // Only the type can be judged yet: the upper bound depends on the channel count, which the
    // next step reads.
    if (info && !info->is_number_integer()) return refuse(error, tr("analog_channels.info_channel 不是整数"));
    if (!readCount(*analog, "analog_channels.count", config.analogNames.size(), config.analogCount, error))
        return false;
    if (!info) {
        config.infoChannel = -1;
        return true;
    }
    // Six analog channels allow -1 to 5, and none allows only -1. The count is widened to a signed
    // type before the subtraction, because 0 - 1 in uint32_t would give 4294967295 and let any
    // index pass.
    if (!section::integerIn(*info, -1, int64_t(config.analogCount) - 1))
        return refuse(error, trFmt("analog_channels.info_channel 越界（%d；当前只有 %u 路模拟通道）", shownInt(*info),
                                   config.analogCount));
    config.infoChannel = int32_t(info->get<int64_t>());
    return true;
}

bool readFt4222(const Json& f, AppConfig& config, std::string& error) {
    if (!f.is_object()) return refuse(error, tr("ft4222 不是对象"));
    if (!section::optionalString(f, "device", config.ftDevice, trKey("ft4222.device 不是字符串"), error)) return false;
    if (const Json* loc = member(f, "loc_id")) {
        if (!loc->is_number_integer()) return refuse(error, tr("ft4222.loc_id 不是整数"));
        // Negative numbers get a message of their own. The unsigned test comes first because a
        // huge positive number would turn negative in get<int64_t>; it falls through to the 32-bit
        // range test instead.
        if (!loc->is_number_unsigned() && loc->get<int64_t>() < 0)
            return refuse(error,
                          std::string(tr("ft4222.loc_id 不能是负数（现在是 ")) + section::numberText(*loc) + tr("）"));
        if (!section::integerIn(*loc, 0, 4294967295))
            return refuse(error, trKey("ft4222.loc_id 是 "), section::numberText(*loc),
                          trKey("，位置号是 32 位的，只能在 0~4294967295 之间"));
        config.ftLocId = uint32_t(loc->get<uint64_t>());
    }
    // The range 0 to 0 makes this a pure check: any role but 0 is refused, and a missing one keeps
    // the current value.
    if (!integerMember(f, "role", 0, 0, config.ftRole, trKey("ft4222.role 不是整数"), trKey("ft4222.role 是 "),
                       trKey("，这一版只接通了 SPI 从机（0）"), error))
        return false;
    if (const Json* clock = member(f, "sys_clk_mhz")) {
        if (!clock->is_number_integer()) return refuse(error, tr("ft4222.sys_clk_mhz 不是整数"));
        int64_t mhz = 0;
        section::integerValue(*clock, mhz);
        // The range test stands first, so a number too large for int64_t is refused whatever
        // integerValue left in `mhz`. The list then removes values in between, such as 50.
        if (!section::integerIn(*clock, 24, 80) || (mhz != 24 && mhz != 48 && mhz != 60 && mhz != 80))
            return refuse(error, trKey("ft4222.sys_clk_mhz 是 "), section::numberText(*clock),
                          trKey("，芯片只有 24 / 48 / 60 / 80 这四档"));
        // The configuration stores a code, not the frequency: 24 gives 1, 48 gives 2, 80 gives 3
        // and 60 gives 0. clockMhz is the inverse and must be changed along with this line.
        config.ftSysClk = mhz == 24 ? 1 : mhz == 48 ? 2 : mhz == 80 ? 3 : 0;
    }
    return integerMember(f, "spi_mode", 0, 3, config.ftSpiMode, trKey("ft4222.spi_mode 不是整数"),
                         trKey("ft4222.spi_mode 是 "), trKey("，只有 0~3 四种相位"), error);
}

bool readSerial(const Json& s, AppConfig& config, std::string& error) {
    if (!s.is_object()) return refuse(error, tr("serial 不是对象"));
    dsp::SerialSettings& serial = config.serial;
    if (const Json* port = member(s, "port")) {
        if (!port->is_string()) return refuse(error, tr("serial.port 不是字符串"));
        const std::string& written = port->get_ref<const std::string&>();
        // The normalised name is what gets checked and stored, while the message quotes the text
        // as written. A name that normalises to nothing is accepted and clears the port.
        const std::string normalised = dsp::serialNormalizePortName(written);
        if (!normalised.empty() && dsp::serialPortNumber(normalised) < 0)
            return refuse(error, trKey("serial.port 是 "), written,
                          trKey("，不像一个串口：要的是 /dev 下的终端设备（/dev/ttyUSB0）"));
        serial.port = normalised;
    }
    // The chain stops at its first failure, so `error` describes the first bad member in this
    // order. Members that are absent keep their values.
    if (!integerMember(s, "baud", 1, 4294967295, serial.baud, trKey("serial.baud 不是整数"), trKey("serial.baud 是 "),
                       trKey("，要的是大于 0 的整数（非标值允许，0 与负数不允许）"), error) ||
        !integerMember(s, "data_bits", 5, 8, serial.dataBits, trKey("serial.data_bits 不是整数"),
                       trKey("serial.data_bits 是 "),
                       trKey("，有效范围为 5~8（不会自动调整为 8：调整会改变链路的电气格式）"), error) ||
        !integerMember(s, "parity", 0, 4, serial.parity, trKey("serial.parity 不是整数"), trKey("serial.parity 是 "),
                       trKey("，只有 0=无 / 1=奇 / 2=偶 / 3=标志 / 4=空格 这五档"), error) ||
        !integerMember(s, "stop_bits", 0, 2, serial.stopBits, trKey("serial.stop_bits 不是整数"),
                       trKey("serial.stop_bits 是 "), trKey("，只有 0=1 位 / 1=1.5 位 / 2=2 位 这三档"), error) ||
        !integerMember(s, "flow", 0, 2, serial.flow, trKey("serial.flow 不是整数"), trKey("serial.flow 是 "),
                       trKey("，只有 0=无 / 1=RTS·CTS / 2=Xon·Xoff 这三档"), error))
        return false;
    // Pairs each JSON key with its field; note that clear_on_open fills purgeOnOpen. The same
    // names are used in hardwareToJson, and the two must stay in step.
    for (const auto& [key, field] : {std::pair<const char*, bool*>{"dtr", &serial.dtr},
                                     {"rts", &serial.rts},
                                     {"clear_on_open", &serial.purgeOnOpen}})
        if (!readBool(s, key, *field)) return refuse(error, std::string("serial.") + key + tr(" 不是布尔值"));
    return true;
}

bool readNetwork(const Json& n, AppConfig& config, std::string& error) {
    if (!n.is_object()) return refuse(error, tr("network 不是对象"));
    if (!section::optionalString(n, "host", config.netHost, trKey("network.host 不是字符串"), error)) return false;
    if (const Json* port = member(n, "port")) {
        if (!port->is_number_integer()) return refuse(error, tr("network.port 不是整数"));
        // Checked before the cast to uint16_t, which would turn 65537 into port 1. The message
        // uses %d, hence shownInt.
        if (!section::integerIn(*port, 1, 65535))
            return refuse(error, trFmt("network.port 是 %d，要填 1~65535", shownInt(*port)));
        config.netPort = uint16_t(port->get<uint64_t>());
    }
    if (const Json* timeout = member(n, "connect_timeout_ms")) {
        if (!timeout->is_number_integer()) return refuse(error, tr("network.connect_timeout_ms 不是整数"));
        if (!section::integerIn(*timeout, 200, 60000))
            return refuse(error, trFmt("network.connect_timeout_ms 是 %lld，要填 200~60000", shownInteger(*timeout)));
        config.netConnectTimeoutMs = uint32_t(timeout->get<uint64_t>());
    }
    // The checks below judge the resulting host, so one kept from the caller's configuration is
    // tested as well when the network object has none. An empty host is accepted as it stands.
    const std::string& host = config.netHost;
    if (host.empty()) return true;
    // size() counts bytes, so a host with non-ASCII characters reaches the limit with fewer
    // characters. Exactly 253 bytes still pass.
    if (host.size() > kMaxHostBytes)
        return refuse(error, trFmt("地址太长了（%zu 个字符，上限 %zu）：这里填 IP 或主机名，不要带端口或路径。",
                                   host.size(), kMaxHostBytes));
    // Catches a port typed into the host field: "myhost:5000" is refused because of its colon.
    // Blanks are not trimmed, so a trailing space is refused too.
    if (host.find_first_of(" \t\n\v\f\r:") != std::string::npos)
        return refuse(error, korvessan::trText("地址里有空白或冒号：端口要填在单独那一格里，地址只留 IP 或主机名。"));
    return true;
}

bool readHarmonics(const Json& h, AppConfig& config, std::string& error) {
    if (!h.is_array()) return refuse(error, tr("virtual_wave.harmonics 不是数组"));
    // Must precede the loop, which writes slots[i] for each item of the array.
    if (h.size() > kMaxHarmonics)
        return refuse(error, trFmt("virtual_wave.harmonics 有 %zu 条，这一版最多 %u 条", h.size(), kMaxHarmonics));
    // Starts from defaults and replaces the whole set at the end. A list of one harmonic therefore
    // resets the other three slots instead of keeping their earlier contents.
    std::array<dsp::WaveHarmonic, 4> slots{};
    for (size_t i = 0; i < h.size(); ++i) {
        const Json& item = h[i];
        if (!item.is_object()) return refuse(error, tr("virtual_wave.harmonics 里有一项不是对象"));
        const Json* order = member(item, "order");
        if (!order || !order->is_number_integer())
            return refuse(error, tr("virtual_wave.harmonics 里的 order 不是整数"));
        // Two ranges because 0 marks an unused slot: 0, 2 and 1024 pass, while 1 and 1025 are
        // refused.
        if (!section::integerIn(*order, 0, 0) && !section::integerIn(*order, 2, 1024))
            return refuse(error, trFmt("virtual_wave.harmonics 里的阶次是 %lld，只能为 0（该槽位不使用）或 2~1024",
                                       shownInteger(*order)));
        dsp::WaveHarmonic& slot = slots[i];
        slot.order = uint32_t(order->get<uint64_t>());
        // Tested for unused slots too, so an entry of order 0 still needs a valid amplitude and
        // phase. Absent ones keep the WaveHarmonic defaults. Phase may be anything from 0 to 1,
        // both ends included.
        if (!readNumber(item, "amplitude", slot.amplitude) || !readNumber(item, "phase", slot.phase) ||
            !(slot.amplitude >= 0.0) || !(slot.phase >= 0.0 && slot.phase <= 1.0))
            return refuse(error, tr("virtual_wave.harmonics 里的 amplitude / phase 类型不对或越界"));
    }
    config.harmonics = slots;
    return true;
}

bool readNoise(const Json& n, AppConfig& config, std::string& error) {
    if (!n.is_object()) return refuse(error, tr("virtual_wave.noise 不是对象"));
    // Begins with a default NoiseConfig, not with the current one: a noise object that is present
    // replaces all the noise settings, and its missing members fall back to defaults.
    dsp::NoiseConfig noise;
    if (!readBool(n, "enabled", noise.enabled)) return refuse(error, tr("virtual_wave.noise.enabled 不是布尔值"));
    if (!readNumber(n, "lo", noise.lo) || !readNumber(n, "hi", noise.hi))
        return refuse(error, tr("virtual_wave.noise 里的 lo / hi 类型不对"));
    if (const Json* seed = member(n, "seed")) {
        if (!seed->is_number_integer()) return refuse(error, tr("virtual_wave.noise.seed 不是整数"));
        // The only range rule for the seed is its sign, as all 64 bits are usable. Asking for
        // unsigned first keeps seeds of 2^63 and above from being taken for negative numbers.
        if (!seed->is_number_unsigned() && seed->get<int64_t>() < 0)
            return refuse(error, tr("virtual_wave.noise.seed 是负数，种子只能是不小于 0 的整数"));
        noise.seed = seed->get<uint64_t>();
    }
    if (const Json* channels = member(n, "channels")) {
        if (!channels->is_array()) return refuse(error, tr("virtual_wave.noise.channels 不是数组"));
        for (const Json& channel : *channels) {
            if (!channel.is_number_integer()) return refuse(error, tr("virtual_wave.noise.channels 里有一项不是整数"));
            if (!section::integerIn(channel, 0, 1023))
                return refuse(error,
                              trFmt("virtual_wave.noise.channels 里有一个通道号是 %lld，只能是 0~1023 的通道下标",
                                    shownInteger(channel)));
            // Indices are kept in the order written, duplicates included. The list began empty
            // with the fresh `noise`, so nothing is left from an earlier configuration.
            noise.channels.push_back(uint32_t(channel.get<uint64_t>()));
        }
    }
    config.noise = std::move(noise);
    return true;
}

bool readVirtualWave(const Json& w, AppConfig& config, std::string& error) {
    if (!w.is_object()) return refuse(error, tr("virtual_wave 不是对象"));
    // Absent members pass readNumber unchanged, so the range checks that follow judge a mix of new
    // and inherited values. They run after all five are read.
    if (!readNumber(w, "analog_amplitude", config.waveAmplitude) ||
        !readNumber(w, "analog_freq_hz", config.waveFreqHz) ||
        !readNumber(w, "analog_phase_step", config.wavePhaseStep) ||
        !readNumber(w, "digital_flip_hz", config.digitalFlipHz) ||
        !readNumber(w, "digital_phase_step", config.digitalPhaseStep))
        return refuse(error, tr("virtual_wave 里有字段的类型不对"));
    const auto step = [](double v) { return v >= 0.0 && v <= 1.0; };
    // The negated comparisons also refuse NaN, which `waveAmplitude <= 0.0` would let through. The
    // amplitude must be above zero, while both frequencies may be zero.
    if (!(config.waveAmplitude > 0.0) || !(config.waveFreqHz >= 0.0) || !(config.digitalFlipHz >= 0.0) ||
        !step(config.wavePhaseStep) || !step(config.digitalPhaseStep))
        return refuse(error, tr("virtual_wave 里有参数越过了它自己的取值范围"));
    if (const Json* kind = member(w, "signal_class")) {
        if (!kind->is_string()) return refuse(error, tr("virtual_wave.signal_class 不是字符串"));
        const std::string& text = kind->get_ref<const std::string&>();
        if (text != "periodic" && text != "three_phase")
            return refuse(error, trFmt("virtual_wave.signal_class 是「%s」，现有的是 periodic（周期波形）/ "
                                       "three_phase（三相电力信号）",
                                       text.c_str()));
        // This choice is consulted again later: class 1 makes virtual_power mandatory in
        // hardwareFromJson and switches on the channel checks at the end of readVirtualPower.
        config.signalClass = text == "three_phase" ? 1 : 0;
    }
    if (const Json* shape = member(w, "shape")) {
        if (!shape->is_string()) return refuse(error, tr("virtual_wave.shape 不是字符串"));
        const std::string& text = shape->get_ref<const std::string&>();
        if (text != "triangle" && text != "sine")
            return refuse(
                error, trFmt("virtual_wave.shape 是「%s」，现有的是 triangle（三角波）/ sine（正弦波）", text.c_str()));
        config.waveShape = text == "sine" ? dsp::kWaveSine : dsp::kWaveTriangle;
    }
    // A missing array keeps the current harmonics, whereas an empty one resets all slots.
    if (const Json* harmonics = member(w, "harmonics"); harmonics && !readHarmonics(*harmonics, config, error))
        return false;
    if (const Json* noise = member(w, "noise"); noise && !readNoise(*noise, config, error)) return false;
    return true;
}

bool readVirtualPower(const Json& p, AppConfig& config, std::string& error) {
    if (!p.is_object()) return refuse(error, tr("virtual_power 不是对象"));
    if (const Json* version = member(p, "version"); version && !section::integerIn(*version, 1, 1))
        return refuse(error, tr("virtual_power.version 只支持 1"));
    // Edits a copy of the current settings, so absent members keep their values and config.power
    // changes only once the whole object is consistent.
    dsp::PowerSignalConfig power = config.power;
    if (const Json* wiring = member(p, "wiring")) {
        if (!wiring->is_string()) return refuse(error, tr("virtual_power.wiring 不是字符串"));
        const std::string& text = wiring->get_ref<const std::string&>();
        if (text != "three_wire" && text != "four_wire")
            return refuse(error, trFmt("virtual_power.wiring 是「%s」，现有的是 three_wire / four_wire", text.c_str()));
        power.wiring = text == "three_wire" ? dsp::PowerWiring::ThreeWire : dsp::PowerWiring::FourWire;
    }
    if (const Json* order = member(p, "phase_order")) {
        if (!order->is_string()) return refuse(error, tr("virtual_power.phase_order 不是字符串"));
        const std::string& text = order->get_ref<const std::string&>();
        if (text != "abc" && text != "acb")
            return refuse(error, trFmt("virtual_power.phase_order 是「%s」，只能是 abc 或 acb", text.c_str()));
        power.phaseOrder = text;
    }
    if (!readNumber(p, "f_nom", power.nominalHz) || !readNumber(p, "v_peak", power.voltagePeak) ||
        !readNumber(p, "i_peak", power.currentPeak) || !readNumber(p, "current_lag_deg", power.currentLagDeg) ||
        !readNumber(p, "v0_peak", power.zeroSeqVoltagePeak) || !readNumber(p, "i0_peak", power.zeroSeqCurrentPeak) ||
        !readNumber(p, "zero_phase_deg", power.zeroSeqAngleDeg))
        return refuse(error, tr("virtual_power 里有字段的类型不对"));
    // Exact comparison works here because 50 and 60 are representable without rounding; 50.1 is
    // refused. The two angles, current_lag_deg and zero_phase_deg, have no range limit.
    if ((power.nominalHz != 50.0 && power.nominalHz != 60.0) || !(power.voltagePeak > 0.0) ||
        !(power.currentPeak > 0.0) || !(power.zeroSeqVoltagePeak >= 0.0) || !(power.zeroSeqCurrentPeak >= 0.0))
        return refuse(error, tr("virtual_power 里有参数越过了它自己的取值范围"));
    // Waits until wiring and both peaks are known, as each may come from the file or from the
    // current settings. Switching a configuration with a zero-sequence peak to three_wire thus
    // requires the file to set that peak to 0.
    if (power.wiring == dsp::PowerWiring::ThreeWire &&
        (power.zeroSeqVoltagePeak != 0.0 || power.zeroSeqCurrentPeak != 0.0))
        return refuse(error, tr("virtual_power 是三线制却带着零序峰值：三线制没有零序通路"));
    config.power = std::move(power);
    // For periodic signals the power settings are stored but not held against the channel layout.
    // The tests below rely on the communication, channel and virtual_wave readers having run
    // before.
    if (config.signalClass != 1) return true;
    if (config.analogCount != dsp::kPowerChannels)
        return refuse(error, tr("三相电力信号固定 6 路模拟通道：配置里写的不是 6 路"));
    // Three-phase waves swing below zero, which an unsigned sample type cannot represent.
    if (config.analogType == dsp::SampleType::Uint16 || config.analogType == dsp::SampleType::Uint32)
        return refuse(error, tr("三相电力信号只允许有符号类型：配置里写的是无符号类型"));
    return true;
}

// Pads or cuts a name list to its count, then normalises it; false when the names would outgrow their
// budget (many copies of one name each take one "_copy" more).
bool fitNames(std::vector<std::string>& names, uint32_t count) {
    // resize cuts surplus names or adds empty ones: two names with a count of 4 gain two empty
    // entries before normalising.
    names.resize(count);
    return normalizeChannelNamesWithin(names, kHardwareMaxNameBytes);
}

// Inverse of the mapping in readFt4222. Code 0 and any unlisted code read as 60.
int clockMhz(uint8_t code) { return code == 1 ? 24 : code == 2 ? 48 : code == 3 ? 80 : 60; }

}  // namespace

// True means "no objection", not "found": an absent member also returns true and leaves `out` as
// it was. Only a value of another type fails, and 0 or 1 is such a value. The caller words the
// message.
bool readBool(const Json& object, const char* key, bool& out) {
    const Json* value = member(object, key);
    if (!value) return true;
    if (!value->is_boolean()) return false;
    out = value->get<bool>();
    return true;
}

// Same contract as readBool: absent is fine and keeps `out`, and only a value that numberValue
// rejects gives false.
bool readNumber(const Json& object, const char* key, double& out) {
    const Json* value = member(object, key);
    return !value || section::numberValue(*value, out);
}

bool readNames(const Json& object, std::vector<std::string>& names) {
    const Json* value = member(object, "names");
    if (!value) return true;
    // The size is tested before anything is reserved or copied, so an oversized list costs
    // nothing.
    if (!value->is_array() || value->size() > kHardwareMaxChannels) return false;
    std::vector<std::string> read;
    read.reserve(value->size());
    for (const Json& name : *value) {
        if (!name.is_string()) return false;
        read.push_back(name.get_ref<const std::string&>());
    }
    // Replaces the list only when each entry was a string; on failure `names` is unchanged.
    names = std::move(read);
    return true;
}

// Writes the members hardwareFromJson reads, and keys and value texts must match on both sides. In
// nlohmann::json a braced list whose entries are all pairs starting with a string becomes an
// object, which the nested lists here depend on.
void hardwareToJson(const AppConfig& c, Json& section) {
    section = Json::object();
    section["version"] = 1;
    section["communication"] = {{"hardware_type", uint64_t(c.kind)},
                                {"comm_rate", c.commRate},
                                {"over_sample_rate", c.overSample},
                                {"big_endian", c.bigEndian},
                                {"msb_first", c.msbFirst},
                                {"analog_type", dsp::sampleTypeName(c.analogType)},
                                {"frames_per_read", c.framesPerRead},
                                {"warmup_drop_frames", c.warmupFrames}};
    section["digital_channels"] = {{"count", c.digitalBits}, {"names", c.digitalNames}};
    section["analog_channels"] = {{"count", c.analogCount}, {"names", c.analogNames}, {"info_channel", c.infoChannel}};
    section["buffer"] = {{"max_view_seconds", c.maxViewSeconds}};
    // The clock is written in MHz, not as the stored code, since readFt4222 accepts only the
    // frequency.
    section["ft4222"] = {{"device", c.ftDevice},
                         {"loc_id", c.ftLocId},
                         {"role", uint64_t(c.ftRole)},
                         {"sys_clk_mhz", clockMhz(c.ftSysClk)},
                         {"spi_mode", uint64_t(c.ftSpiMode)}};
    const dsp::SerialSettings& s = c.serial;
    section["serial"] = {{"port", s.port},
                         {"baud", s.baud},
                         {"data_bits", uint64_t(s.dataBits)},
                         {"parity", uint64_t(s.parity)},
                         {"stop_bits", uint64_t(s.stopBits)},
                         {"flow", uint64_t(s.flow)},
                         {"dtr", s.dtr},
                         {"rts", s.rts},
                         {"clear_on_open", s.purgeOnOpen}};
    section["network"] = {{"host", c.netHost}, {"port", c.netPort}, {"connect_timeout_ms", c.netConnectTimeoutMs}};
    Json harmonics = Json::array();
    // All slots are written, unused ones with order 0 included, which readHarmonics accepts.
    for (const dsp::WaveHarmonic& h : c.harmonics)
        harmonics.push_back({{"order", h.order}, {"amplitude", h.amplitude}, {"phase", h.phase}});
    // Json::array() is needed because a default Json is null and would stay null with no channels
    // to push, while readNoise asks for an array.
    Json noiseChannels = Json::array();
    for (uint32_t channel : c.noise.channels) noiseChannels.push_back(channel);
    section["virtual_wave"] = {{"analog_amplitude", c.waveAmplitude},
                               {"analog_freq_hz", c.waveFreqHz},
                               {"analog_phase_step", c.wavePhaseStep},
                               {"digital_flip_hz", c.digitalFlipHz},
                               {"digital_phase_step", c.digitalPhaseStep},
                               {"shape", c.waveShape == dsp::kWaveSine ? "sine" : "triangle"},
                               {"harmonics", std::move(harmonics)},
                               {"noise",
                                {{"enabled", c.noise.enabled},
                                 {"lo", c.noise.lo},
                                 {"hi", c.noise.hi},
                                 {"seed", c.noise.seed},
                                 {"channels", std::move(noiseChannels)}}},
                               {"signal_class", c.signalClass == 1 ? "three_phase" : "periodic"}};
    // Written for periodic signals too, so the settings survive while the other class is selected,
    // and a three_phase section always has the virtual_power object it needs when read.
    const dsp::PowerSignalConfig& p = c.power;
    section["virtual_power"] = {{"version", 1},
                                {"wiring", p.wiring == dsp::PowerWiring::ThreeWire ? "three_wire" : "four_wire"},
                                {"phase_order", p.phaseOrder},
                                {"f_nom", p.nominalHz},
                                {"v_peak", p.voltagePeak},
                                {"i_peak", p.currentPeak},
                                {"current_lag_deg", p.currentLagDeg},
                                {"v0_peak", p.zeroSeqVoltagePeak},
                                {"i0_peak", p.zeroSeqCurrentPeak},
                                {"zero_phase_deg", p.zeroSeqAngleDeg}};
}

bool hardwareFromJson(const Json& section, AppConfig& config, std::string& error) {
    if (!section.is_object()) return refuse(error, tr("「硬件配置」段必须是 JSON 对象"));
    // The copy gives both the fallback for absent members and the guarantee that `config` is
    // untouched on failure.
    AppConfig work = config;
    if (const Json* c = member(section, "communication"); c && !readCommunication(*c, work, error)) return false;
    if (!readChannels(section, work, error)) return false;
    if (const Json* buffer = member(section, "buffer")) {
        double seconds = 0.0;
        // More lenient than the other readers: a value that is not a number is ignored and one out
        // of range is clamped, so 120 becomes 60 and 0 becomes 0.05.
        if (const Json* v = member(*buffer, "max_view_seconds"); v && section::numberValue(*v, seconds))
            work.maxViewSeconds = std::clamp(seconds, 0.05, 60.0);
    }
    if (const Json* f = member(section, "ft4222"); f && !readFt4222(*f, work, error)) return false;
    if (const Json* s = member(section, "serial"); s && !readSerial(*s, work, error)) return false;
    if (const Json* n = member(section, "network"); n && !readNetwork(*n, work, error)) return false;
    if (const Json* w = member(section, "virtual_wave"); w && !readVirtualWave(*w, work, error)) return false;
    // Must follow virtual_wave, which may have just changed the signal class. The class may also
    // be inherited from the caller's configuration, and then a section without virtual_power is
    // refused in the same way.
    if (const Json* p = member(section, "virtual_power")) {
        if (!readVirtualPower(*p, work, error)) return false;
    } else if (work.signalClass == 1) {
        return refuse(error, tr("virtual_wave.signal_class 说 three_phase，但硬件段里没有 virtual_power"));
    }
    // Done last, when names and counts are final, and also for groups the section lacks, so each
    // list has exactly as many names as channels in the result.
    if (!fitNames(work.digitalNames, work.digitalBits)) return refuse(error, tr("digital_channels 或它的 names 不对"));
    if (!fitNames(work.analogNames, work.analogCount)) return refuse(error, tr("analog_channels 或它的 names 不对"));
    config = std::move(work);
    // Clears a message left from an earlier attempt, so after success `error` is empty.
    error.clear();
    return true;
}

}  // namespace gui
