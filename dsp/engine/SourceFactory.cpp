/*
 * Chooses a byte source by the configured device kind, copies the settings that kind needs out of
 * the shared ApplyConfig and returns the configured source, which the caller then owns. No open
 * call is made here. The read plan shapes only the virtual device and the FT4222H source; serial
 * and TCP do not use it.
 */
#include "dsp/engine/SourceFactory.h"

#include <algorithm>

#include "dsp/sources/Ft4222h.h"
#include "dsp/sources/SerialPort.h"
#include "dsp/sources/TcpSource.h"
#include "dsp/sources/VirtualDevice.h"

namespace dsp {

namespace {

std::unique_ptr<IByteSource> makeVirtualDevice(const ApplyConfig& config, const ReadChunkPlan& plan) {
    auto source = std::make_unique<VirtualDevice>();
    source->configure(virtualDeviceConfigOf(config, plan.framesPerRead));
    return source;
}

std::unique_ptr<IByteSource> makeSerialSource(const ApplyConfig& config) {
    auto source = std::make_unique<SerialSource>();
    source->configure(serialSettingsOf(config));
    return source;
}

std::unique_ptr<IByteSource> makeFt4222hSource(const ApplyConfig& config, const ReadChunkPlan& plan) {
    Ft4222hSource::Config bridge;
    bridge.description = config.ftDescription;
    bridge.locationId = config.ftLocationId;
    bridge.role = FtRole(config.ftRole);
    bridge.sysClock = config.ftSystemClock;
    bridge.spiMode = config.ftSpiMode;
    // A plan of 100000 bytes is cut to 65535, while 4096 stays 4096. The limit is applied in 64
    // bits before narrowing, so a very large plan cannot wrap to a small one.
    bridge.perReadCap = uint32_t(std::min<uint64_t>(plan.bytesPerRead, 65535));
    auto source = std::make_unique<Ft4222hSource>();
    source->configure(bridge);
    return source;
}

std::unique_ptr<IByteSource> makeTcpSource(const ApplyConfig& config) {
    TcpSource::Config link;
    link.host = config.tcpHost;
    link.port = config.tcpPort;
    link.connectTimeoutMs = config.tcpConnectTimeoutMs;
    auto source = std::make_unique<TcpSource>();
    source->configure(link);
    return source;
}

}  // namespace

SerialSettings serialSettingsOf(const ApplyConfig& config) {
    SerialSettings port;
    port.port = config.serialPort;
    port.baud = config.serialBaud;
    port.dataBits = config.serialDataBits;
    port.parity = config.serialParity;
    port.stopBits = config.serialStopBits;
    port.flow = config.serialFlowControl;
    port.dtr = config.serialDtr;
    port.rts = config.serialRts;
    port.purgeOnOpen = config.serialPurgeOnOpen;
    return port;
}

// The frames per read are passed separately because they come from the read plan, while the other
// fields are copied from the configuration.
VirtualDevice::Config virtualDeviceConfigOf(const ApplyConfig& config, uint32_t framesPerRead) {
    VirtualDevice::Config device;
    device.layout = config.layout;
    device.framePeriodUs = config.framePeriodUs;
    device.framesPerRead = framesPerRead;
    device.freeRun = config.freeRun;
    device.counterPattern = config.counterPattern;
    device.signalKind = config.virtualSignalKind;
    device.wave = config.wave;
    device.power = config.power;
    device.noise = config.noise;
    return device;
}

std::unique_ptr<IByteSource> makeByteSource(const ApplyConfig& config, const ReadChunkPlan& plan) {
    switch (DeviceKind(config.kind)) {
        case DeviceKind::Virtual:
            return makeVirtualDevice(config, plan);
        case DeviceKind::Serial:
            return makeSerialSource(config);
        case DeviceKind::Ft4222hSpiSlave:
            return makeFt4222hSource(config, plan);
        case DeviceKind::Tcp:
            return makeTcpSource(config);
        // A kind without a case yields null, so the caller has to test the result before using it.
        default:
            return nullptr;
    }
}

}  // namespace dsp
