/*
 * Supplies the hardware form with its choices, status texts and estimates, and writes entries into
 * an AppConfig within bounds. The tables tie a stored code to a label, and the form works with
 * rows while the configuration keeps codes. Numeric setters mostly clamp, whereas the port and
 * connect timeout setters refuse a bad value and return false. Channel counts and name lists are
 * changed together, and the power signal setters also keep layout, wiring and names in step. No
 * state is kept here between calls.
 */
#include "gui/tabs/HwFormRules.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/engine/ApplyChecks.h"
#include "dsp/sources/Ft4222h.h"
#include "dsp/sources/PowerSignal.h"
#include "dsp/sources/SerialPort.h"
#include "dsp/sources/TcpSource.h"

namespace gui {

namespace {

// Ties a stored code to its label. A row's position is only its place in the list, so a
// configuration must keep the code and not the row.
template <typename T>
struct Row {
    T code;
    const char* label;
};

// Row `row` of a table, the first row for one outside it.
template <typename T, size_t N>
const Row<T>& rowOf(const Row<T> (&table)[N], int row) {
    return table[row >= 0 && size_t(row) < N ? size_t(row) : 0];
}

const Row<dsp::DeviceKind> kKinds[] = {{dsp::DeviceKind::Virtual, "虚拟硬件"},
                                       {dsp::DeviceKind::Serial, "通用串口（/dev/tty…）"},
                                       {dsp::DeviceKind::Ft4222hSpiSlave, "FT4222H（SPI 从机）"},
                                       {dsp::DeviceKind::Tcp, "网络（TCP）"}};
const Row<uint8_t> kParity[] = {{0, "无校验"}, {1, "奇校验"}, {2, "偶校验"}, {3, "标志校验"}, {4, "空格校验"}};
const Row<uint8_t> kStop[] = {{0, "1 位"}, {1, "1.5 位"}, {2, "2 位"}};
const Row<uint8_t> kFlow[] = {{0, "无流控"}, {1, "硬件流控（RTS·CTS）"}, {2, "软件流控（Xon·Xoff）"}};
const Row<uint8_t> kDataBits[] = {{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}};
// Ordered by rising clock, so codes and rows differ: code 0 is row 2. Convert with hwFtClockAt and
// hwFtClockRow.
const Row<uint8_t> kFtClocks[] = {{1, "24 MHz"}, {2, "48 MHz"}, {0, "60 MHz"}, {3, "80 MHz"}};

}  // namespace

int hwKindCount() { return int(std::size(kKinds)); }
dsp::DeviceKind hwKindAt(int row) { return rowOf(kKinds, row).code; }
const char* hwKindLabel(int row) { return tr(rowOf(kKinds, row).label); }
// An ImGui item getter. Unlike hwKindLabel, it reports a row outside the table as false and leaves
// `text` untouched.
bool hwKindLabelGetter(void*, int row, const char** text) {
    if (row < 0 || row >= hwKindCount()) return false;
    *text = hwKindLabel(row);
    return true;
}
int hwKindIndex(dsp::DeviceKind kind) {
    for (int i = 0; i < hwKindCount(); ++i)
        if (kKinds[i].code == kind) return i;
    // A kind without a row gives -1; passing that on to hwKindAt would yield the first row, the
    // virtual device.
    return -1;
}

int hwSerialParityCount() { return int(std::size(kParity)); }
uint8_t hwSerialParityAt(int row) { return rowOf(kParity, row).code; }
const char* hwSerialParityLabel(int row) { return tr(rowOf(kParity, row).label); }
int hwSerialStopCount() { return int(std::size(kStop)); }
uint8_t hwSerialStopAt(int row) { return rowOf(kStop, row).code; }
const char* hwSerialStopLabel(int row) { return tr(rowOf(kStop, row).label); }
int hwSerialFlowCount() { return int(std::size(kFlow)); }
uint8_t hwSerialFlowAt(int row) { return rowOf(kFlow, row).code; }
const char* hwSerialFlowLabel(int row) { return tr(rowOf(kFlow, row).label); }
int hwSerialDataBitsCount() { return int(std::size(kDataBits)); }
uint8_t hwSerialDataBitsAt(int row) { return rowOf(kDataBits, row).code; }
const char* hwSerialDataBitsLabel(int row) { return rowOf(kDataBits, row).label; }

int hwFtClockCount() { return int(std::size(kFtClocks)); }
uint8_t hwFtClockAt(int row) { return rowOf(kFtClocks, row).code; }
int hwFtClockRow(uint8_t code) {
    for (int i = 0; i < hwFtClockCount(); ++i)
        if (kFtClocks[i].code == code) return i;
    return 0;
}
// The limit is a quarter of the system clock: 24 MHz allows 6, 48 allows 12 and 80 allows 20. Code
// 0, the 60 MHz clock, takes the default of 15.
double hwFtSckLimitMhz(uint8_t code) {
    switch (code) {
        case 1:
            return 6;
        case 2:
            return 12;
        case 3:
            return 20;
        default:
            return 15;
    }
}

HwChip hwStatusChip(bool playback, const std::string& lastApplyError, const std::string& validationError,
                    bool appliedOnce, bool draftIsApplied) {
    // The order is the priority. Playback hides the other states, and a failed apply is shown
    // before an invalid draft. Whether the draft matches counts only after a first successful pass
    // through these checks with `appliedOnce` set.
    if (playback) return {"回放期间不可修改：请先切回「实时采集」", 4};
    if (!lastApplyError.empty()) return {"应用失败", 3};
    if (!validationError.empty()) return {"配置无效", 3};
    if (appliedOnce) return draftIsApplied ? HwChip{"已生效", -1} : HwChip{"草稿未应用", 4};
    return {"尚未生效", -1};
}

double relativeLuminance(double r, double g, double b) {
    // The sRGB decoding curve: 0.5 becomes about 0.21. Clamping first keeps the base of the power
    // from going negative.
    const auto linear = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// Grey 0.6 has a luminance of about 0.32 and gets light text; grey 0.7 has about 0.45 and gets
// dark.
bool darkTextOn(double r, double g, double b) { return relativeLuminance(r, g, b) > 0.35; }

double hwStallSeconds(double commRate) {
    // The timeout is computed from the frame period in microseconds, 1000 for a rate of 1000. A
    // rate that isn't positive passes 0 instead of dividing by it.
    return dsp::noDataTimeoutMs(commRate > 0 ? 1000000.0 / commRate : 0.0) / 1000.0;
}

std::string hwStallText(double commRate) {
    return korvessan::trFmt("设备端 %.2f s 无数据则停止并报错", hwStallSeconds(commRate));
}

// The most bytes one read can bring from the device. Kinds without a figure here, the virtual
// device and TCP, return 0.
uint32_t hwDeviceChunkLimit(dsp::DeviceKind kind) {
    switch (kind) {
        case dsp::DeviceKind::Serial:
            return dsp::SerialSource::kMaxChunk;
        case dsp::DeviceKind::Ft4222hSpiSlave:
            return 65535;
        default:
            return 0;
    }
}

dsp::ReadChunkPlan hwReadPlan(const AppConfig& config) {
    const uint32_t frameBytes = frameSizePreview(config);
    const uint32_t limit = hwDeviceChunkLimit(config.kind);
    const dsp::ReadChunkPlan plan = dsp::planReadChunk(config.commRate, frameBytes, limit, config.framesPerRead);
    // The bounding step needs the same rate, frame size and limit as the planning step, or the two
    // would describe different reads.
    return dsp::boundReadChunk(plan, config.commRate, frameBytes, limit);
}

std::string hwReadPlanText(const AppConfig& config, const dsp::ReadChunkPlan& plan) {
    const auto bytes = static_cast<unsigned long long>(plan.bytesPerRead);
    // The setting decides the wording, since 0 there means automatic. The number comes from the
    // plan, which holds the count actually worked out.
    if (config.framesPerRead != 0)
        return korvessan::trFmt("%u 帧/次（%llu B，满额时每秒约 %.0f 趟）", plan.framesPerRead, bytes,
                                plan.readsPerSecond);
    return korvessan::trFmt("自动 → %u 帧/次（%llu B，满额时每秒约 %.0f 趟）", plan.framesPerRead, bytes,
                            plan.readsPerSecond);
}

std::string hwReadPlanSlowText(const dsp::ReadChunkPlan& plan) {
    if (!plan.slow) return {};
    return korvessan::trFmt("每秒只搬约 %.1f 趟（低于 30 趟/秒，画面会显得一顿一顿）", plan.readsPerSecond);
}

// `plan` must have been made for this same configuration, because the limit shown is looked up
// again from its kind.
std::string hwReadPlanLimitText(const AppConfig& config, const dsp::ReadChunkPlan& plan) {
    if (!plan.overDeviceLimit) return {};
    return korvessan::trFmt("一次要 %llu B，这一路设备一次最多交 %u B（超出的部分用不上）",
                            static_cast<unsigned long long>(plan.bytesPerRead), hwDeviceChunkLimit(config.kind));
}

dsp::CapacityPlan hwBufferEstimate(const AppConfig& config, const dsp::FrameLayout& layout, size_t derivedCount) {
    return dsp::planCapacity(layout, config.commRate, config.maxViewSeconds, uint32_t(derivedCount),
                             dsp::kDisplayMemoryBudget);
}

// Digits of the count, at least 2 so that short lists line up alike: 9 gives 2, 100 gives 3.
int namesGridIndexDigits(size_t count) {
    int digits = 1;
    for (size_t n = count; n >= 10; n /= 10) ++digits;
    return std::max(digits, 2);
}

int namesGridColumns(float available, float cellWidth) {
    // Also catches NaN. A width of 0 would otherwise pass the next test and give three columns.
    if (!(cellWidth > 0)) return 1;
    if (available >= 3 * cellWidth) return 3;
    return available >= 2 * cellWidth ? 2 : 1;
}

namespace {
// The count fields take 64-bit entries; the name lists stay within this many channels.
constexpr long long kMaxFormChannels = 65536;
}  // namespace

void setDigitalBits(AppConfig& config, long long bits) {
    // Clamped while still 64 bits wide, so -5 becomes 0 and not a huge unsigned count that the
    // resize below would try to allocate.
    config.digitalBits = uint32_t(std::clamp<long long>(bits, 0, kMaxFormChannels));
    config.digitalNames.resize(config.digitalBits);
    // Runs after the resize so that it sees the entries just added as well as the names kept.
    normalizeChannelNames(config.digitalNames);
}

void setAnalogCount(AppConfig& config, long long count) {
    config.analogCount = uint32_t(std::clamp<long long>(count, 0, kMaxFormChannels));
    config.analogNames.resize(config.analogCount);
    normalizeChannelNames(config.analogNames);
    // The info channel is an index into the analog channels, with -1 for none. Going from 8
    // channels to 4 drops an info channel of 6, and raising the count again doesn't bring it back.
    if (config.infoChannel >= 0 && uint32_t(config.infoChannel) >= config.analogCount) config.infoChannel = -1;
}

// NaN fails the comparison too and becomes 1, so later divisions by the rate stay finite for
// ordinary entries.
void setCommRate(AppConfig& config, double rate) { config.commRate = rate > 0 ? rate : 1; }

void setOverSample(AppConfig& config, long long ratio) {
    config.overSample = uint32_t(std::clamp<long long>(ratio, 1, kMaxFormChannels));
}

void setFramesPerRead(AppConfig& config, long long frames) {
    // 0 is a permitted value here: it selects automatic planning.
    config.framesPerRead = uint32_t(std::clamp<long long>(frames, 0, dsp::kMaxFramesPerRead));
}

void setWarmupFrames(AppConfig& config, long long frames) {
    config.warmupFrames = uint32_t(std::clamp<long long>(frames, 0, 1000000));
}

void setMaxViewSeconds(AppConfig& config, double seconds) {
    // NaN would pass through the clamp unchanged, so it is tested first and gets the lower bound.
    config.maxViewSeconds = std::isnan(seconds) ? 0.05 : std::clamp(seconds, 0.05, 60.0);
}

// A class other than 1 is stored as 0. Going back to 0 leaves the channel count, sample type and
// names that the power signal set.
void setSignalClass(AppConfig& config, uint8_t signalClass) {
    config.signalClass = signalClass == 1 ? 1 : 0;
    if (config.signalClass == 1) {
        forcePowerLayout(config);
        // forcePowerLayout fills only empty names; this replaces the rest too, so choosing the
        // power signal discards names typed before.
        setPowerCanonicalNames(config);
    }
}

bool setNetPort(AppConfig& config, long long port) {
    // Refused before the cast, which would otherwise turn 70000 into port 4464. The previous port
    // stays in place.
    if (port < 1 || port > 65535) return false;
    config.netPort = uint16_t(port);
    return true;
}

bool setConnectTimeout(AppConfig& config, long long milliseconds) {
    if (milliseconds < dsp::TcpSource::kMinConnectTimeoutMs || milliseconds > dsp::TcpSource::kMaxConnectTimeoutMs)
        return false;
    config.netConnectTimeoutMs = uint32_t(milliseconds);
    return true;
}

void setPowerWiring(AppConfig& config, dsp::PowerWiring wiring) {
    if (wiring == config.power.wiring) return;
    // Must be asked before the wiring changes, because the names are compared with those of the
    // old wiring. Names the user has edited fail the comparison and are kept.
    const bool canonical = hasPowerCanonicalNames(config, config.power.wiring);
    config.power.wiring = wiring;
    if (canonical) setPowerCanonicalNames(config);
    // A three-wire circuit has no path for zero-sequence current, so both peaks are cleared.
    // Returning to another wiring doesn't restore them.
    if (wiring == dsp::PowerWiring::ThreeWire) config.power.zeroSeqVoltagePeak = config.power.zeroSeqCurrentPeak = 0;
}

// The smallest whole ratio that brings the sample rate to at least 10000 per second: a rate of
// 3000 gives 4, a rate of 20000 gives 1.
uint32_t tenKiloSampleRatio(double commRate) {
    if (!(commRate > 0)) return 1;
    const double ratio = std::ceil(10000.0 / commRate);
    // Capped before the cast: a rate of 0.01 asks for 1000000 and gets 65536.
    return ratio < 1 ? 1 : uint32_t(std::min(ratio, double(kMaxFormChannels)));
}

FtRateCheck hwFtRateCheck(const AppConfig& config) {
    FtRateCheck check;
    check.sckMhz = hwFtSckLimitMhz(config.ftSysClk);
    // One bit moves per clock, so 15 MHz carries 1875000 bytes per second. At 20000 frames of 100
    // bytes the need is 2000000: the check reports over, and 65536 bytes fill in about 32.8 ms.
    check.capacityBytesPerSecond = check.sckMhz * 1000000.0 / 8.0;
    check.neededBytesPerSecond = std::max(config.commRate, 0.0) * frameSizePreview(config);
    // The driver's 64 KiB read request is the host queue's lower bound.
    check.queueFullMs = check.neededBytesPerSecond > 0 ? 65536.0 / check.neededBytesPerSecond * 1000.0 : 0.0;
    check.over = check.neededBytesPerSecond > check.capacityBytesPerSecond;
    return check;
}

void forcePowerLayout(AppConfig& config) {
    config.analogCount = dsp::kPowerChannels;
    // Unsigned samples can't hold the negative half of an alternating signal, so both unsigned
    // types become Int16. The other types stay as chosen.
    if (config.analogType == dsp::SampleType::Uint16 || config.analogType == dsp::SampleType::Uint32)
        config.analogType = dsp::SampleType::Int16;
    config.analogNames.resize(dsp::kPowerChannels);
    for (uint32_t i = 0; i < dsp::kPowerChannels; ++i)
        if (config.analogNames[i].empty()) config.analogNames[i] = dsp::powerChannelName(config.power.wiring, i);
    normalizeChannelNames(config.analogNames);
}

// Names follow the wiring now in the configuration, so a new wiring has to be stored before this
// call.
void setPowerCanonicalNames(AppConfig& config) {
    config.analogNames.resize(dsp::kPowerChannels);
    for (uint32_t i = 0; i < dsp::kPowerChannels; ++i)
        config.analogNames[i] = dsp::powerChannelName(config.power.wiring, i);
}

bool hasPowerCanonicalNames(const AppConfig& config, dsp::PowerWiring wiring) {
    // The size is checked first so that the loop stays inside the list. A single renamed channel
    // is enough for false.
    if (config.analogNames.size() != dsp::kPowerChannels) return false;
    for (uint32_t i = 0; i < dsp::kPowerChannels; ++i)
        if (config.analogNames[i] != dsp::powerChannelName(wiring, i)) return false;
    return true;
}

dsp::FtDeviceItem ftItemOfSelection(const AppConfig& config) {
    dsp::FtDeviceItem item;
    item.description = config.ftDevice;
    item.locationId = config.ftLocId;
    item.dataInterface = dsp::ftIsDataInterface(config.ftDevice);
    // The configuration doesn't store a chip mode and no device is asked here, so it is marked
    // unknown.
    item.chipMode = dsp::kFtChipModeUnknown;
    return item;
}

uint64_t noiseSeedFrom(uint32_t low, uint32_t high) {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // The same pair gives the same seed, and a draw of 0 is skipped so that the result is never 0.
    std::mt19937_64 twister((uint64_t(high) << 32) | low);
    uint64_t seed = 0;
    while (seed == 0) seed = twister();
    return seed;
}

uint64_t rerollNoiseSeed() {
    std::random_device device("default");
    // Two named draws fix which is low and which is high; as call arguments their order would be
    // unspecified.
    const uint32_t low = device();
    const uint32_t high = device();
    return noiseSeedFrom(low, high);
}

}  // namespace gui
