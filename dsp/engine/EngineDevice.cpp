#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace dsp {

bool AcquisitionEngine::openDevice(std::string& error) {
    if (!source_) {
        error = korvessan::trText("引擎里没有可开的设备（先应用配置）");
        return false;
    }
    if (sourceOpen_.load()) return true;
    if (!source_->open(error)) return false;
    sourceOpen_.store(true);
    return true;
}

void AcquisitionEngine::closeDevice() {
    if (source_ && sourceOpen_.load()) source_->close();
    sourceOpen_.store(false);
}

void AcquisitionEngine::stopDeviceAndAwaitParked() {
    std::unique_lock<std::mutex> lock(deviceLock_);
    running_.store(false);
    deviceCondition_.notify_all();
    // No time limit: callers go on to close the source and free or replace the ring and the read
    // buffer, which the reader must have let go of. With running cleared it leaves a ring write at
    // once, and a read returns within the source's 20 ms time-out.
    deviceCondition_.wait(lock, [&] { return parked_ || readerEnded_; });
}

void AcquisitionEngine::latchFault() { faultLatch_.store(true); }

}  // namespace dsp
