/*
 * Gives other threads a view of the engine. Counters are atomics read directly, while texts,
 * acknowledgements and lists are copied under small locks of their own, so a getter never waits
 * for a parse to finish. The publishing functions at the end fill those copies from the source,
 * the power stages and the pipeline. Rates in stats() come from the difference between two
 * successive calls.
 */
#include <algorithm>
#include <bit>

#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/sources/VirtualDevice.h"

namespace dsp {

// The peak is stored as the bits of a double, and all-zero bits are 0.0, so one loop can clear it
// with the integers.
void AcquisitionEngine::RunCounters::zero() {
    for (std::atomic<uint64_t>* counter : {&frames, &samplePoints, &ringStalls, &initialResyncs, &resyncs,
                                           &droppedBytes, &copiedFrames, &readerBusyNs, &parserBusyNs, &peakFillBits})
        counter->store(0);
}

void AcquisitionEngine::RunCounters::raisePeakFill(double fill) {
    uint64_t seen = peakFillBits.load();
    // The values are compared as doubles. When another thread changes the peak first, the failed
    // exchange reloads seen, and the loop ends once the stored peak is at least as high as fill.
    while (fill > std::bit_cast<double>(seen) &&
           !peakFillBits.compare_exchange_weak(seen, std::bit_cast<uint64_t>(fill))) {
    }
}

double AcquisitionEngine::RunCounters::peakFill() const { return std::bit_cast<double>(peakFillBits.load()); }

// Each call closes one measuring interval and opens the next by moving the baseline and clearing
// the peak. A second regular caller would cut the first one's intervals short.
RunStats AcquisitionEngine::stats() {
    const Clock::time_point now = Clock::now();
    RunStats out;
    out.state = publishedState_.load();
    out.frames = counters_.frames.load();
    out.samplePoints = counters_.samplePoints.load();
    out.ringStalls = counters_.ringStalls.load();
    out.resyncs = counters_.resyncs.load();
    out.initialResyncs = counters_.initialResyncs.load();
    out.droppedBytes = counters_.droppedBytes.load();
    out.warmupDiscarded = warmupDiscarded_.load();
    out.warmupRemaining = warmupRemaining_.load();
    out.copiedFrames = counters_.copiedFrames.load();
    out.peakRingFill = counters_.peakFill();
    out.lastError = lastError();

    const uint64_t readerNs = counters_.readerBusyNs.load();
    const uint64_t parserNs = counters_.parserBusyNs.load();
    // The counts are unsigned, so subtracting a larger baseline would wrap to a huge rate.
    if (out.frames >= baseline_.frames && readerNs >= baseline_.readerBusyNs && parserNs >= baseline_.parserBusyNs) {
        const double seconds = std::chrono::duration<double>(now - baseline_.time).count();
        // No measurable time has passed: the baseline and the peak stay as they are for the next
        // call.
        if (!(seconds > 0.0)) return out;
        out.frameRate = double(out.frames - baseline_.frames) / seconds;
        // Busy milliseconds per second of real time: 250000000 ns over 0.5 s give 500, a thread at
        // work half the time.
        out.readerLoad = double(readerNs - baseline_.readerBusyNs) / 1e6 / seconds;
        out.parserLoad = double(parserNs - baseline_.parserBusyNs) / 1e6 / seconds;
    }
    // Otherwise an apply zeroed the counters since the last call: no rates this time.
    baseline_ = {now, out.frames, readerNs, parserNs};
    counters_.peakFillBits.store(0);
    return out;
}

RunContext AcquisitionEngine::context() const {
    std::lock_guard<std::mutex> lock(contextLock_);
    return context_;
}

DeviceInfo AcquisitionEngine::deviceInfo() const {
    std::lock_guard<std::mutex> lock(contextLock_);
    return device_;
}

std::string AcquisitionEngine::lastError() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return error_;
}

SpikeAck AcquisitionEngine::lastSpikeAck() const {
    // This acknowledgement is guarded by errorLock_ because the spike handler writes it together
    // with the error text.
    std::lock_guard<std::mutex> lock(errorLock_);
    return spikeAck_;
}

PowerInjectAck AcquisitionEngine::lastPowerInjectAck() const {
    std::lock_guard<std::mutex> lock(powerAckLock_);
    return powerAck_;
}

PowerInjectionStatus AcquisitionEngine::powerInjectionStatus() const {
    std::lock_guard<std::mutex> lock(powerStatusLock_);
    return powerStatus_;
}

std::vector<uint64_t> AcquisitionEngine::derivedInvalid() const {
    std::lock_guard<std::mutex> lock(derivedInvalidLock_);
    return derivedInvalid_;
}

std::vector<EventFit> AcquisitionEngine::powerEvents() const {
    std::lock_guard<std::mutex> lock(powerEventsLock_);
    return powerEvents_;
}

Recorder::Stats AcquisitionEngine::recordStats() const {
    std::shared_ptr<Recorder> recorder;
    {
        std::lock_guard<std::mutex> lock(recordersLock_);
        // The copied pointer keeps the recorder alive if it is replaced meanwhile, and stats()
        // then runs without recordersLock_. Before a recorder exists, the caller gets default
        // values.
        recorder = recorder_;
    }
    return recorder ? recorder->stats() : Recorder::Stats{};
}

TriggerRecorder::Stats AcquisitionEngine::triggerStats() const {
    std::shared_ptr<TriggerRecorder> recorder;
    {
        std::lock_guard<std::mutex> lock(recordersLock_);
        recorder = triggerRecorder_;
    }
    return recorder ? recorder->stats() : TriggerRecorder::Stats{};
}

// Uses the published copy of the state, because machine_ itself is driven by the parser thread.
std::string AcquisitionEngine::stateName() const { return engineStateName(publishedState_.load()); }

void AcquisitionEngine::publishPowerStatus() {
    // Starts from the defaults, so a source that is not virtual overwrites any earlier status with
    // an empty one.
    PowerInjectionStatus status;
    if (DeviceKind(sourceKind_.load()) == DeviceKind::Virtual) {
        if (const auto* device = dynamic_cast<const VirtualDevice*>(source_.get()))
            status = device->powerInjectionStatus();
    }
    std::lock_guard<std::mutex> lock(powerStatusLock_);
    powerStatus_ = status;
}

void AcquisitionEngine::snapshotPowerEvents() {
    std::vector<EventFit> events;
    events.reserve(powerStages_.size());
    for (const auto& stage : powerStages_) events.push_back(stage->lastEvent());
    {
        std::lock_guard<std::mutex> lock(powerEventsLock_);
        powerEvents_.swap(events);
    }
    // Taken after the events lock has been released, so the two are never held together.
    std::lock_guard<std::mutex> lock(contextLock_);
    // The context may list a different number of stages, so only the common part is updated.
    const size_t count = std::min(context_.powerStages.size(), powerStages_.size());
    for (size_t i = 0; i < count; ++i) context_.powerStages[i].validFrom = powerStages_[i]->validFrom();
}

void AcquisitionEngine::resetPowerEvents() {
    // Declared before the lock, so the old list swapped into it is freed after the unlock.
    std::vector<EventFit> events(powerStages_.size());
    std::lock_guard<std::mutex> lock(powerEventsLock_);
    powerEvents_.swap(events);
}

void AcquisitionEngine::snapshotDerivedInvalid() {
    const uint32_t outputs = pipeline_.outputCount();
    const uint32_t first = pipeline_.rawChannelCount();
    std::lock_guard<std::mutex> lock(derivedInvalidLock_);
    derivedInvalid_.resize(outputs, 0);
    // Derived outputs are numbered after the raw channels: with 8 raw channels, output 2 is
    // channel 10.
    for (uint32_t i = 0; i < outputs; ++i) derivedInvalid_[i] = pipeline_.invalidCount(first + i);
}

}  // namespace dsp
