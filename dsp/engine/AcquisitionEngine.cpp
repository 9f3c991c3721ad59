/*
 * Starts and joins the engine's two threads and carries commands and their outcomes between
 * callers and the parser thread. A posted command gets its number under commandLock_; a waiter
 * sleeps on syncCondition_ until processed_ reaches that number, which is how sync and
 * setExternalTap learn that their command has run. The error text has a lock of its own, and the
 * machine's state is copied into atomics for other threads.
 */
#include "dsp/engine/AcquisitionEngine.h"

#include <algorithm>

namespace dsp {

AcquisitionEngine::AcquisitionEngine(SourceFactory sourceFactory)
    : sourceFactory_(std::move(sourceFactory)), machine_(makeEngineStateMachine()) {
    baseline_.time = Clock::now();
    chain_.sinks = {&store_, &infoSink_};
    // The threads start last, so that they find the baseline and the sink chain set.
    reader_ = std::thread([this] { acquireLoop(); });
    parserThread_ = std::thread([this] { parseLoop(); });
}

AcquisitionEngine::~AcquisitionEngine() {
    quit_.store(true);
    {
        // Holding the lock here closes the gap in which a waiter has tested its condition but is
        // not yet asleep, and would miss the notification.
        std::lock_guard<std::mutex> lock(deviceLock_);
        running_.store(false);
    }
    deviceCondition_.notify_all();
    reader_.join();
    parserThread_.join();
    // The recorders are stopped only after the join, since the parser thread feeds and replaces
    // them.
    if (recorder_) recorder_->stop();
    if (triggerRecorder_) triggerRecorder_->disarm();
}

uint64_t AcquisitionEngine::post(EngineCommand command) {
    std::lock_guard<std::mutex> lock(commandLock_);
    // Numbering and queueing under one lock keeps the queue in number order.
    const uint64_t sequence = ++sequence_;
    queue_.push_back({sequence, std::move(command)});
    return sequence;
}

bool AcquisitionEngine::sync(uint32_t timeoutMs) { return waitProcessed(post(SyncPoint{}), timeoutMs); }

bool AcquisitionEngine::waitProcessed(uint64_t sequence, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(syncLock_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return syncCondition_.wait_until(lock, deadline, [&] { return processed_ >= sequence; });
}

void AcquisitionEngine::setExternalTap(IParseSink* sink) {
    const uint64_t sequence = post(SetTap{sink});
    // The parser thread uses the old tap until the command has run; the caller may free it after that.
    std::unique_lock<std::mutex> lock(syncLock_);
    // No time-out here: giving up early would let the caller free a tap still in use.
    syncCondition_.wait(lock, [&] { return processed_ >= sequence; });
}

void AcquisitionEngine::setTriggerReportCallback(TriggerReportCallback callback) {
    {
        std::lock_guard<std::mutex> lock(callbackLock_);
        reportCallback_ = std::move(callback);
    }
    // The parser thread hands it to the current trigger recorder at its next command drain.
    callbackChanged_.store(true);
}

void AcquisitionEngine::publishState() {
    const EngineState state = machine_.state();
    publishedState_.store(uint8_t(state));
    acquiring_.store(state == EngineState::Acquiring);
}

void AcquisitionEngine::setError(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorLock_);
    error_ = text;
}

// Keeps the first error, so that a follow-on failure does not hide its cause.
void AcquisitionEngine::setErrorIfEmpty(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorLock_);
    if (error_.empty()) error_ = text;
}

bool AcquisitionEngine::errorEmpty() const {
    std::lock_guard<std::mutex> lock(errorLock_);
    return error_.empty();
}

}  // namespace dsp
