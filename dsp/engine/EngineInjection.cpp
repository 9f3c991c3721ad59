/*
 * Handles requests to inject spikes or power disturbances into the signal of the virtual device.
 * Both handlers test the same conditions in turn, namely a virtual source, no raw receiving and a
 * running acquisition, and the first that fails supplies the message. The result is stored as an
 * acknowledgement under a lock for other threads to fetch.
 */
#include <algorithm>

#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/sources/VirtualDevice.h"

namespace dsp {

namespace {

const char* rawModeInjectionRefusal() {
    return korvessan::trText("数据终端正在「接收裸数据」：这一模式不产生波形，注入没有落点");
}

}  // namespace

void AcquisitionEngine::handle(const InjectSpikes& command) {
    SpikeAck ack;
    // Refused requests use up a number too, so a caller can tell a new answer from the previous
    // one even when both failed.
    ack.sequence = ++spikeSequence_;
    // The cast gives null for a real device and also when no source exists, so one test covers
    // both.
    auto* device = dynamic_cast<VirtualDevice*>(source_.get());
    if (!device) {
        ack.message =
            korvessan::trText("尖峰注入仅支持虚拟硬件：真实设备的数据由设备自身产生，修改它等同于伪造设备上传的数据");
    } else if (rawReceive_.load()) {
        ack.message = rawModeInjectionRefusal();
    } else if (machine_.state() != EngineState::Acquiring) {
        ack.message =
            korvessan::trText("注入要求采集正在运行：尖峰打在下一帧上，停止时没有下一帧。请先按「开始」，再注入。");
    } else if (command.spikes.empty()) {
        ack.message = korvessan::trText("未选择注入通道：该操作不会产生任何效果。");
    } else {
        ack.ok = true;
        for (const SpikeSpec& spike : command.spikes) {
            SpikeSpec queued = spike;
            queued.startSample = 0;  // the device sets it when the spike becomes active
            if (!VirtualDevice::checkSpike(queued, parser_.layout(), ack.message)) {
                ack.ok = false;  // the spikes before this one stay queued
                break;
            }
            device->queueSpike(queued);
            // The longest count wins: spikes of 20, 50 and 30 samples report 50.
            ack.longestSpike = std::max(ack.longestSpike, queued.count);
        }
        if (ack.ok) {
            ack.spikesQueued = uint32_t(command.spikes.size());
        } else {
            ack.longestSpike = 0;
        }
    }
    // The acknowledgement and the error text share one lock and so change together.
    std::lock_guard<std::mutex> lock(errorLock_);
    spikeAck_ = ack;
    if (!ack.ok) error_ = ack.message;
}

// Unlike a spike refusal, a refusal here is reported in the acknowledgement alone and leaves
// error_ untouched.
void AcquisitionEngine::handle(const InjectPower& command) {
    PowerInjectAck ack;
    ack.kind = uint8_t(command.inject.kind);
    auto* device = dynamic_cast<VirtualDevice*>(source_.get());
    if (!device) {
        ack.message = korvessan::trText("电力信号注入仅支持虚拟硬件：真实设备的数据由设备自身产生");
    } else if (rawReceive_.load()) {
        ack.message = rawModeInjectionRefusal();
    } else if (machine_.state() == EngineState::Acquiring) {
        ack.ok = device->queuePowerInjection(command.inject, ack.message);
    } else {
        ack.message = korvessan::trText("电力信号注入要求采集正在运行：注入打在下一帧上，请先按「开始」");
    }
    {
        std::lock_guard<std::mutex> lock(powerAckLock_);
        ack.sequence = ++powerInjectSequence_;
        powerAck_ = ack;
    }
    // Published at once, so the accepted injection shows without waiting for the end of the next
    // parse pass.
    if (ack.ok) publishPowerStatus();
}

}  // namespace dsp
