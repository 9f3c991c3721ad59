/*
 * Checks parts of a configuration and derives its time-out and chunk sizes. A check answers false
 * with a sentence for the user in `error`, and settings that name no device mostly pass. The
 * numeric functions keep no state and hold their results in range even for a zero frame size or an
 * odd period.
 */
#include "dsp/engine/ApplyChecks.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "dsp/core/TranslationHook.h"
#include "dsp/engine/SourceFactory.h"
#include "dsp/sources/SerialPort.h"
#include "dsp/sources/SerialPortList.h"
#include "dsp/sources/TcpSource.h"

namespace dsp {

bool checkInfoChannel(int32_t infoChannel, const FrameLayout& layout, std::string& error) {
    // With 4 analog channels, -1 and 0 to 3 pass, while -2 and 4 are refused.
    if (infoChannel == -1 || (infoChannel >= 0 && uint32_t(infoChannel) < layout.analogChannels)) return true;
    error = korvessan::trFmt("信息通道越界（%d；当前只有 %u 路模拟通道）", infoChannel, layout.analogChannels);
    return false;
}

bool checkVirtualSignal(const ApplyConfig& config, std::string& error) {
    return VirtualDevice::checkSignal(virtualDeviceConfigOf(config, 0), error);
}

bool checkTcpSettings(const ApplyConfig& config, std::string& error) {
    if (config.tcpHost.empty()) return true;
    return TcpSource::checkSettings({config.tcpHost, config.tcpPort, config.tcpConnectTimeoutMs}, error);
}

bool checkSerialLineSettings(const ApplyConfig& config, double frameRate, std::string& error) {
    // An empty port name passes, but the line settings below are still checked.
    if (!config.serialPort.empty() && serialPortNumber(config.serialPort) < 0) {
        error = korvessan::trFmt(
            "端口名「%s」不是有效的串口名：应为 /dev 下的终端设备（/dev/ttyUSB0、/dev/ttyACM0、/dev/ttyS0）。"
            "/dev/ 前缀可有可无，程序会自动补全。",
            config.serialPort.c_str());
        return false;
    }
    if (config.serialDataBits < 5 || config.serialDataBits > 8) {
        error = korvessan::trText("数据位仅支持 5~8，输入值超出该范围（不会自动调整为 8：调整会改变链路的电气格式）。");
        return false;
    }
    if (config.serialBaud == 0) {
        error =
            korvessan::trText("波特率不能是 0：驱动不校验这个值，设进去也不会报错，只是线上实际速率与设定值不一致。");
        return false;
    }
    SerialSettings line;
    line.baud = config.serialBaud;
    line.dataBits = config.serialDataBits;
    line.parity = config.serialParity;
    line.stopBits = config.serialStopBits;
    const SerialRateCheck rate = serialCheckRate(uint32_t(config.layout.frameBytes()), frameRate, line);
    // A result that is not valid refuses nothing; only a computed rate that does not fit does.
    if (rate.valid && !rate.fits) {
        error = korvessan::trFmt(
            "该帧布局每秒需要 %.0f 字节，%u 波特率最多承载 %.0f 字节（每字节 %.1f "
            "位）。超出的部分必然丢失，且不会报错。",
            rate.neededBytesPerSecond, config.serialBaud, rate.capacityBytesPerSecond, rate.bitsPerByte);
        return false;
    }
    return true;
}

uint32_t noDataTimeoutMs(double framePeriodUs) {
    // Written as a negation so that NaN takes the default too.
    if (!(framePeriodUs > 0.0)) return 3000;
    // A period of 200000 us gives 2000 ms; 1000 us gives 10, raised to 1000. At 2500000 us the ten
    // periods are cut to 3000, but two periods need 5000, which wins below.
    const double tenPeriods = std::clamp(std::trunc(10.0 * framePeriodUs / 1000.0), 1000.0, 3000.0);
    const double twoPeriods = std::ceil(2.0 * framePeriodUs / 1000.0);
    // The upper bound keeps the conversion defined for huge or infinite periods.
    return uint32_t(std::min(std::max(tenPeriods, twoPeriods), double(UINT32_MAX)));
}

ReadChunkPlan boundReadChunk(ReadChunkPlan plan, double frameRate, uint64_t frameBytes, uint32_t deviceChunkLimit) {
    // Frames of 10000 bytes allow 838 per read. A frame larger than the whole limit is still read
    // singly, as a read holds at least one.
    const uint64_t most = std::max<uint64_t>(1, kMaxReadBufferBytes / std::max<uint64_t>(frameBytes, 1));
    if (plan.framesPerRead <= most) return plan;
    plan.framesPerRead = uint32_t(most);
    plan.bytesPerRead = most * frameBytes;
    plan.reason = ReadChunkReason::Capped;
    // The fields that depend on the frame count are worked out again: 20000 frames per second in
    // reads of 838 make about 23.9 reads per second, which counts as slow.
    plan.readsPerSecond = frameRate > 0.0 ? frameRate / double(most) : 0.0;
    plan.slow = plan.readsPerSecond > 0.0 && plan.readsPerSecond < 30.0;
    plan.overDeviceLimit = deviceChunkLimit != 0 && deviceChunkLimit < plan.bytesPerRead;
    return plan;
}

uint64_t recorderChunkFrames(uint64_t ringBytes, uint64_t frameBytes) {
    // A ring of 1000000 bytes and frames of 300 give 500000 / 300 = 1666 frames.
    return std::max<uint64_t>(1, ringBytes / 2 / std::max<uint64_t>(frameBytes, 1));
}

}  // namespace dsp
