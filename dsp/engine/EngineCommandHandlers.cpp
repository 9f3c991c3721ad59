/*
 * Carries out queued control commands. The parser loop calls drainCommands at the top of each
 * turn, so handlers run between parse passes and can change the sink list and the parser's own
 * state while no frame is being parsed. Starting and stopping a run park the reader thread before
 * the ring is emptied. Recording and triggering work through flags: the flag changes, rebuildChain
 * makes the sink list follow, and a recorder is stopped after it has left that list. A refused
 * command usually leaves its reason in the engine's error text.
 */
#include <algorithm>

#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace dsp {

void AcquisitionEngine::drainCommands() {
    if (callbackChanged_.exchange(false) && triggerRecorder_) {
        TriggerReportCallback callback;
        {
            // The callback is copied under its lock and handed over after the lock is released, so
            // the recorder's code never runs while callbackLock_ is held.
            std::lock_guard<std::mutex> lock(callbackLock_);
            callback = reportCallback_;
        }
        triggerRecorder_->setReportCallback(std::move(callback));
    }
    checkRecorderFailures();

    std::vector<Wrapped> taken;
    {
        std::lock_guard<std::mutex> lock(commandLock_);
        // Swapping empties the queue in one short step. Handlers then run without commandLock_,
        // and commands queued meanwhile wait for the next call.
        taken.swap(queue_);
    }
    if (taken.empty()) return;
    uint64_t highest = 0;
    for (const Wrapped& wrapped : taken) {
        highest = std::max(highest, wrapped.sequence);
        std::visit([this](const auto& command) { handle(command); }, wrapped.command);
    }
    {
        std::lock_guard<std::mutex> lock(syncLock_);
        // Published after the whole batch has run, so a waiter that sees its number knows its
        // command is finished. A batch numbered 5, 6 and 7 raises processed_ to 7 in one step; the
        // max keeps it from moving back.
        processed_ = std::max(processed_, highest);
    }
    syncCondition_.notify_all();
}

void AcquisitionEngine::checkRecorderFailures() {
    // The sentence is set before the flags drop, so whoever sees the recording stopped sees why.
    if (recording_ && recorder_ && recorder_->stats().failed) {
        setError(korvessan::trText("录盘出错，本次录波已停止；采集不受影响，可直接重新开始录波"));
        stopNormalRecording();
    }
    if (armed_ && triggerRecorder_ && triggerRecorder_->stats().failed) {
        setError(korvessan::trText("触发记录出错，已自动停止；本次采集不受影响。原因见「信号源配置」页"));
        // The recorder leaves the chain before it is disarmed, so no batch reaches it afterwards.
        // Its status totals are kept here, unlike in an explicit disarm.
        armed_ = false;
        rebuildChain();
        triggerRecorder_->disarm();
    }
}

void AcquisitionEngine::handle(const ApplyConfig& command) {
    if (machine_.state() == EngineState::Acquiring) {
        setError(korvessan::trText("运行中不能应用新配置，请先点击停止"));
    } else if (recording_) {
        setError(korvessan::trText("正在录波，请先停止录波再改配置"));
    } else if (armed_) {
        setError(korvessan::trText("触发记录已启用，请先停用再改配置"));
    } else {
        applyConfig(command);
    }
}

void AcquisitionEngine::handle(const StartAcquire&) {
    // Error has to be left before the start. A fault latch still set would hold the reader off and
    // send the parser loop into faultPath on this same turn.
    if (machine_.state() == EngineState::Error) {
        machine_.process(EngineEvt::Reset);
        faultLatch_.store(false);
        setError({});
    }
    // Remembered so that a refused start closes the device only if this call opened it.
    const bool wasOpen = sourceOpen_.load();
    std::string error;
    if (!openDevice(error)) {
        setError(error);
        // The parser loop tests the latch right after the commands, so faultPath does the clean-up
        // and the state change for a failed open.
        latchFault();
        return;
    }
    if (!machine_.process(EngineEvt::Start)) {
        if (!wasOpen) closeDevice();
        setErrorIfEmpty(korvessan::trText("当前状态不能开始采集，请先应用配置"));
        return;
    }
    publishState();
    stopDeviceAndAwaitParked();  // the reader is parked already; the ring is emptied below
    store_.reset();
    terminalQueue_.clear();
    infoSink_.reset();
    {
        std::lock_guard<std::mutex> lock(terminalLock_);
        terminal_.lastAck = {};
        terminal_.writesSent = 0;
        terminal_.writesFailed = 0;
    }
    if (ring_) ring_->reset();
    source_->rebaseClock();
    // The warm-up starts over with each run; parseFrames counts it down and discards that many
    // frames.
    warmupRemaining_.store(warmupConfigured_.load());
    warmupDiscarded_.store(0);
    pipeline_.reset();
    resetPowerEvents();
    renewTriggerSession();
    {
        // The generation and the running flag change under one lock, so the reader wakes to both
        // together and restarts its no-data timer for this run.
        std::lock_guard<std::mutex> lock(deviceLock_);
        ++runGeneration_;
        running_.store(true);
    }
    deviceCondition_.notify_all();
}

// Ends a run in a fixed order. The reader must be parked before the source closes and the ring is
// emptied, and the pipeline is finalized before its events are copied for readers. Bytes still in
// the ring are dropped unparsed, whereas faultPath parses them first.
void AcquisitionEngine::handle(const StopAcquire&) {
    stopPeriodicSending();
    if (machine_.process(EngineEvt::Stop)) publishState();
    stopDeviceAndAwaitParked();
    pipeline_.finalize(store_);
    snapshotPowerEvents();
    closeDevice();
    publishPowerStatus();
    if (ring_) ring_->reset();
    if (recording_) stopNormalRecording();
    renewTriggerSession();
}

void AcquisitionEngine::handle(const ResetError&) {
    stopDeviceAndAwaitParked();
    closeDevice();
    publishPowerStatus();
    machine_.process(EngineEvt::Reset);
    publishState();
    faultLatch_.store(false);
    setError({});
}

void AcquisitionEngine::handle(const SetTap& command) {
    // The chain holds the pointer without owning it. The previous tap stays in use until the
    // rebuild below, so its owner must keep it alive until this command has been handled.
    tap_ = command.sink;
    rebuildChain();
}

void AcquisitionEngine::handle(const StartNormalRecord& command) {
    const RunContext run = context();
    if (!run.configured) {
        setError(korvessan::trText("录波前须先应用配置（帧布局需写入分片 JSON）"));
        return;
    }
    if (rawReceive_.load()) {
        setError(korvessan::trText(
            "数据终端正在「接收裸数据」：这一模式不解析帧，录波没有可写的数据。先撤掉该勾选再开始录波"));
        return;
    }
    // A repeated start is ignored without an error, and the running recording keeps its settings.
    if (recording_) return;
    if (!recorder_) {
        setError(korvessan::trText("录波缓冲未分配，请先应用配置"));
        return;
    }
    Recorder::Config config;
    config.baseDir = command.directory;
    config.namePrefix = command.namePrefix;
    config.shardBytes = command.shardBytes == 0 ? kDefaultShardBytes : command.shardBytes;
    config.layout = run.layout;
    config.framePeriodUs = run.framePeriodUs;
    // Places the recording on the engine's sample count. With an oversample ratio of 4, a
    // recording begun after 1000 counted frames starts at point 4000.
    config.sessionStartTimePoint = counters_.samplePoints.load();
    config.channelNames = run.analogNames;
    config.digitalChannelNames = run.digitalNames;
    config.extraRootJson = command.extraRootJson;
    config.compress = command.compress;
    config.compressionLevel = int32_t(command.zstdLevel);
    config.blockRawBytes = command.blockBytes;
    recorder_->configure(config);
    std::string error;
    if (!recorder_->start(error)) {
        setError(error);
        return;
    }
    // Set after a successful start, so a recorder that failed to start never enters the chain.
    recording_ = true;
    normalRecording_.store(true);
    rebuildChain();
}

void AcquisitionEngine::handle(const StopNormalRecord&) {
    if (recording_) stopNormalRecording();
}

// Requires a recorder; callers check recording_ first. It leaves the chain before it stops, so it
// receives no frames after stop().
void AcquisitionEngine::stopNormalRecording() {
    recording_ = false;
    normalRecording_.store(false);
    rebuildChain();
    recorder_->stop();
}

void AcquisitionEngine::handle(const ArmTrigger& command) {
    // Clears the old message first, so that any text left afterwards comes from this attempt.
    setError({});
    const RunContext run = context();
    if (!run.configured) {
        setError(korvessan::trText("启用触发前须先应用配置（触发源按帧布局中的通道编号引用）"));
        return;
    }
    if (rawReceive_.load()) {
        setError(korvessan::trText(
            "数据终端正在「接收裸数据」：这一模式不解析帧，触发源没有可判定的数据。先撤掉该勾选再启用触发"));
        return;
    }
    if (armed_) {
        setError(korvessan::trText("触发记录已启用，请先停用再重新启用"));
        return;
    }
    if (!triggerRecorder_) {
        setError(korvessan::trText("触发录波未就绪，请先应用配置"));
        return;
    }
    TriggerRecorder::Config config;
    config.defs = command.sources;
    // Any value other than And counts as Or, so an out-of-range number cannot reach the recorder.
    config.combine = command.combine == uint8_t(TriggerCombine::And) ? TriggerCombine::And : TriggerCombine::Or;
    config.preMs = command.preMs;
    config.postMs = command.postMs;
    config.maxHitsPerEpisode = uint32_t(std::max(command.hitLimit, 0));  // a negative limit fails the range check
    config.report = command.report;
    config.layout = run.layout;
    config.framePeriodUs = run.framePeriodUs;
    config.sourceType = deviceInfo().typeName;
    config.sessionStartTimePoint = counters_.samplePoints.load();
    config.channelNames = run.analogNames;
    config.digitalChannelNames = run.digitalNames;
    config.baseDir = command.baseDir;
    config.namePrefix = command.namePrefix;
    config.shardBytes = command.shardBytes == 0 ? kDefaultShardBytes : command.shardBytes;
    config.extraRootJson = command.extraRootJson;
    config.compress = command.compress;
    config.compressionLevel = int32_t(command.zstdLevel);
    config.blockRawBytes = command.blockBytes;
    config.recordData = command.recordData;
    config.ringBytes = run.capacity.reserveBytes;
    config.maxBatchFrames = parser_.frameCap;
    std::string error;
    // A refused arm leaves armed_ false and the chain as it was.
    if (!triggerRecorder_->arm(config, error)) {
        setError(error);
        return;
    }
    armed_ = true;
    rebuildChain();
}

void AcquisitionEngine::handle(const DisarmTrigger&) {
    if (!armed_) return;
    armed_ = false;
    rebuildChain();
    triggerRecorder_->disarm();
    // The totals go only on this explicit request; after a failure they stay readable.
    triggerRecorder_->clearStatusTotals();
}

// Nothing to do here: drainCommands raises processed_ past its number once the batch is through,
// which is what a waiter looks for.
void AcquisitionEngine::handle(const SyncPoint&) {}

void AcquisitionEngine::renewTriggerSession() {
    if (triggerRecorder_) triggerRecorder_->newStreamSession();
}

}  // namespace dsp
