#include "dsp/engine/SourceFactory.h"

#include "dsp/engine/TranslationHook.h"
#include "dsp/sources/VirtualDevice.h"

namespace dsp {

namespace {

std::unique_ptr<IByteSource> makeVirtualDevice(const ApplyConfig& config, const ReadChunkPlan& plan) {
    VirtualDevice::Config device;
    device.layout = config.layout;
    device.framePeriodUs = config.framePeriodUs;
    device.framesPerRead = plan.framesPerRead;
    device.freeRun = config.freeRun;
    device.counterPattern = config.counterPattern;
    device.signalKind = config.virtualSignalKind;
    device.wave = config.wave;
    device.power = config.power;
    device.noise = config.noise;
    auto source = std::make_unique<VirtualDevice>();
    source->configure(device);
    return source;
}

}  // namespace

std::unique_ptr<IByteSource> makeByteSource(const ApplyConfig& config, const ReadChunkPlan& plan, std::string& error) {
    error.clear();
    switch (DeviceKind(config.kind)) {
        case DeviceKind::Virtual:
            return makeVirtualDevice(config, plan);
        case DeviceKind::Serial:
        case DeviceKind::Ft4222hSpiSlave:
        case DeviceKind::Tcp:
            error = korvessan::trText("这一种数据源在当前版本中还不能使用：请改用虚拟硬件");
            return nullptr;
        default:
            return nullptr;
    }
}

}  // namespace dsp
