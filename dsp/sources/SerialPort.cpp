/*
 * Drives one serial port through the platform layer and turns its faults into translated messages
 * for the user. The expected order is configure, open, then read and write until close. open
 * checks the name and stop bits, opens the device, applies the line settings and keeps the handle
 * in device_ only once that has worked. read and write depend on that handle and add to one shared
 * byte counter. The name helpers bring user input into a /dev path, and open uses the port number
 * lookup as its validity test.
 */
#include "dsp/sources/SerialPort.h"

#include <algorithm>
#include <cstdio>

#include "dsp/core/TranslationHook.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

namespace dsp {

namespace {

constexpr char kDevPrefix[] = "/dev/";
// sizeof counts the terminating zero, hence the minus one: 5 characters.
constexpr size_t kDevPrefixLength = sizeof kDevPrefix - 1;

// Refusing "." and ".." stops a name from climbing out of /dev, and refusing empty parts rules out
// doubled or trailing slashes.
bool isPathPartValid(const std::string& part) {
    if (part.empty() || part == "." || part == "..") return false;
    return std::none_of(part.begin(), part.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // non-ASCII names would be refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// Out-of-range data bits become 8 and unknown parity codes become None. The parity codes must keep
// the enumerator order of platform::Parity, since they are cast directly.
platform::SerialLine lineOf(const SerialSettings& settings) {
    platform::SerialLine line;
    line.baud = settings.baud;
    line.dataBits = settings.dataBits >= 5 && settings.dataBits <= 8 ? settings.dataBits : 8;
    line.parity = settings.parity <= 4 ? static_cast<platform::Parity>(settings.parity) : platform::Parity::None;
    line.twoStopBits = settings.stopBits == 2;
    line.xonXoff = settings.flow == 2;
    line.dtr = settings.dtr;
    // With RTS/CTS flow control the handshake owns the RTS line, so settings.rts is ignored.
    if (settings.flow == 1) {
        line.rts = platform::RtsMode::Handshake;
    } else {
        line.rts = settings.rts ? platform::RtsMode::On : platform::RtsMode::Off;
    }
    return line;
}

std::string invalidNameMessage(const std::string& port) {
    return korvessan::trFmt(
        "端口名「%s」不是有效的串口名：应为 /dev 下的终端设备（/dev/ttyUSB0、/dev/ttyACM0、/dev/ttyS0）。"
        "/dev/ 前缀可有可无，程序会自动补全。",
        port.c_str());
}

}  // namespace

// Trims spaces and tabs, then prefixes relative names: " ttyUSB0 " becomes "/dev/ttyUSB0".
// Absolute paths stay as they are, even outside /dev; serialPortNumber refuses those.
std::string serialNormalizePortName(const std::string& name) {
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = name.find_last_not_of(" \t");
    std::string trimmed = name.substr(first, last - first + 1);
    if (trimmed.front() != '/') trimmed.insert(0, kDevPrefix);
    return trimmed;
}

// Returns -1 for an invalid name, the trailing number of the last path part, or 0 when it has no
// digits. "ttyUSB12" gives 12 and "/dev/pts/3" gives 3.
int serialPortNumber(const std::string& name) {
    const std::string path = serialNormalizePortName(name);
    if (path.size() <= kDevPrefixLength || path.compare(0, kDevPrefixLength, kDevPrefix) != 0) return -1;
    size_t start = kDevPrefixLength;
    for (;;) {
        const size_t slash = path.find('/', start);
        if (!isPathPartValid(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
            return -1;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // start now marks the last path part, which bounds the backward search for digits.
    size_t digits = path.size();
    while (digits > start && path[digits - 1] >= '0' && path[digits - 1] <= '9') --digits;
    int number = 0;
    for (size_t i = digits; i < path.size(); ++i) {
        number = number * 10 + (path[i] - '0');
        // Checked after each digit, so number never exceeds 655359 and cannot overflow however
        // long the digit run is.
        if (number > 65535) return -1;
    }
    return number;
}

// The list is built once and the reference stays valid until the program exits. open does not hold
// the configured rate to it.
const std::vector<uint32_t>& serialStandardBauds() {
    static const std::vector<uint32_t> bauds{1200,   2400,   4800,   9600,    19200,   38400,   57600,   115200,
                                             230400, 460800, 921600, 1000000, 1500000, 2000000, 2500000, 3000000};
    return bauds;
}

// stopBits is a code, not a count: 0, 1 and 2 stand for 1, 1.5 and 2. Data bits 8 with parity 0
// and stopBits 0 reads "8N1"; unknown codes show as "?".
std::string serialDetailLine(const SerialSettings& settings) {
    static constexpr char kParityLetters[] = "NOEMS";
    static constexpr const char* kStopTexts[] = {"1", "1.5", "2"};
    char format[32];
    std::snprintf(format, sizeof format, "%u%c%s", static_cast<unsigned>(settings.dataBits),
                  settings.parity <= 4 ? kParityLetters[settings.parity] : '?',
                  settings.stopBits <= 2 ? kStopTexts[settings.stopBits] : "?");
    const char* flow = settings.flow == 1   ? korvessan::trText("RTS/CTS")
                       : settings.flow == 2 ? korvessan::trText("Xon/Xoff")
                                            : korvessan::trText("无流控");
    return settings.port + " · " + std::to_string(settings.baud) + " " + format + " · " + flow;
}

std::string sysErrorText(int code) {
    std::string text = platform::systemErrorText(code);
    return text.empty() ? korvessan::trFmt("系统错误码 %d", code) : text;
}

SerialSource::SerialSource() : SerialSource(platform::systemSerial()) {}

SerialSource::SerialSource(platform::ISerialSystem& system) : system_(system) {}

SerialSource::~SerialSource() { close(); }

// An open device keeps its line settings until the next open, but fault messages name the new port
// at once.
void SerialSource::configure(const Config& config) { config_ = config; }

std::string SerialSource::faultMessage(const platform::SerialError& error) const {
    const char* port = config_.port.empty() ? korvessan::trText("串口") : config_.port.c_str();
    switch (error.fault) {
        case platform::SerialFault::Busy:
            return korvessan::trFmt(
                "%s 被其他程序占用（拒绝访问）：请先关闭占用该端口的程序（厂商上位机、串口调试助手等），再按「开始」。",
                port);
        case platform::SerialFault::Absent:
            return korvessan::trFmt(
                "无法打开 %s：该端口当前不存在。USB 转串口设备重插后端口号常会变化，按「获取端口」查看新端口号；"
                "驱动未正确安装也会出现该错误。",
                port);
        case platform::SerialFault::Lost:
            return korvessan::trFmt("%s 在采集过程中断开（设备丢失或线缆被拔）。检查线缆后按「开始」即可重试。", port);
        case platform::SerialFault::NotTerminal:
            return invalidNameMessage(config_.port);
        // These two fall through to the generic message, the only one here that shows the system's
        // error code or text.
        case platform::SerialFault::None:
        case platform::SerialFault::Other:
            break;
    }
    return korvessan::trFmt("%s 出错：%s", port, sysErrorText(error.code).c_str());
}

bool SerialSource::open(std::string& error) {
    error.clear();
    // Releases the old device first, so the same port can be reopened. Any failure below therefore
    // leaves the source closed.
    close();
    if (config_.port.empty()) {
        error = korvessan::trText(
            "还没选串口：到波形显示页侧边栏的「运行控制」里点「获取端口」，再从列表中选择，或输入设备路径。");
        return false;
    }
    if (serialPortNumber(config_.port) < 0) {
        error = invalidNameMessage(config_.port);
        return false;
    }
    // Code 1 means 1.5 stop bits. lineOf only distinguishes two from not two and would quietly
    // apply one, so the setting is refused here.
    if (config_.stopBits == 1) {
        error = korvessan::trFmt("设串口参数失败（%s）：%s", config_.port.c_str(),
                                 korvessan::trText("Linux 没有 1.5 个停止位的设置，请改用 1 或 2 个停止位"));
        return false;
    }
    platform::SerialError failure;
    auto device = system_.open(serialNormalizePortName(config_.port), failure);
    if (!device) {
        error = faultMessage(failure);
        return false;
    }
    if (!device->applyLine(lineOf(config_), failure)) {
        error = korvessan::trFmt("设串口参数失败（%s）：%s", config_.port.c_str(), sysErrorText(failure.code).c_str());
        return false;
    }
    if (config_.purgeOnOpen) device->purge();
    // Assigned only after the settings were accepted; the earlier returns drop the local handle
    // and leave device_ empty.
    device_ = std::move(device);
    detail_ = serialDetailLine(config_);
    return true;
}

// False means the source can no longer deliver; true with got = 0 only means that nothing arrived.
// A missing device returns false without setting readFailure_.
bool SerialSource::read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) {
    got = 0;
    if (!device_) return false;
    if (capacity == 0) return true;
    platform::SerialError failure;
    // One call takes at most kMaxChunk bytes, so callers must use got. A timeout of 0 is raised to
    // 1 ms.
    const bool alive =
        device_->read(buffer, std::min(capacity, kMaxChunk), got, timeoutMs == 0 ? 1 : timeoutMs, failure);
    // Counted before the failure check, so bytes delivered by a failing read are included. Relaxed
    // order is enough for a counter that publishes no other data.
    bytes_.fetch_add(got, std::memory_order_relaxed);
    if (!alive) {
        // A device that went away while reading is lost, whatever the system calls it.
        if (failure.fault == platform::SerialFault::Absent) failure.fault = platform::SerialFault::Lost;
        readFailure_ = faultMessage(failure);
    }
    return alive;
}

// Harmless when nothing is open, which lets both open and the destructor call it unconditionally.
void SerialSource::close() { device_.reset(); }

WriteResult SerialSource::write(const uint8_t* data, uint32_t size) {
    WriteResult result;
    if (!device_) {
        result.fatal = true;
        result.message = korvessan::trText("串口还没打开：先按「开始」再发送");
        return result;
    }
    // Empty input is neither ok nor fatal: nothing was sent, but the port remains usable.
    if (!data || size == 0) {
        result.message = korvessan::trText("发送内容是空的");
        return result;
    }
    platform::SerialError failure;
    const bool alive = device_->write(data, size, result.written, kWriteTimeoutMs, failure);
    bytes_.fetch_add(result.written, std::memory_order_relaxed);
    if (!alive) {
        result.fatal = true;
        result.message = faultMessage(failure);
    } else if (result.written < size) {
        result.fatal = true;
        result.message = korvessan::trFmt("只写出去 %u / %u 字节（写超时或被驱动截断）", result.written, size);
    } else {
        result.ok = true;
    }
    return result;
}

const char* SerialSource::typeName() const { return korvessan::trText("通用串口"); }

}  // namespace dsp
