/*
 * Applies a configuration in two phases. The first parks the reader, checks the settings, plans
 * memory and read size, builds and probes the source and allocates the buffers, holding all
 * results in locals, so that a refusal records an error and leaves the installed parts in place.
 * The second moves those locals into the engine, renews the recorders, resets the counters and
 * publishes the new context and state. Order matters in both: later steps use sizes and objects
 * that earlier ones produced.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/engine/ApplyChecks.h"
#include "dsp/engine/ParserFrameCap.h"
#include "dsp/processing/DerivedChain.h"

namespace dsp {

namespace {

constexpr uint64_t kMaxBlockPoints = 65536;
constexpr size_t kMinReadBufferBytes = 4096;

// The new source of an apply, probed and not yet installed.
struct PreparedSource {
    std::unique_ptr<IByteSource> source;  // null: keep the current one
    std::string typeName;
    std::string detail;
};

// Only a device the configuration actually names is probed. A serial setup without a port, for
// instance, is accepted unopened, so that the other settings can be applied before a device is
// chosen.
bool sourceNeedsProbe(const ApplyConfig& config) {
    switch (DeviceKind(config.kind)) {
        case DeviceKind::Virtual:
            return true;
        case DeviceKind::Serial:
            return !config.serialPort.empty();
        case DeviceKind::Ft4222hSpiSlave:
            return !config.ftDescription.empty() || config.ftLocationId != 0;
        case DeviceKind::Tcp:
            return !config.tcpHost.empty() && config.tcpPort != 0;
        default:
            return false;
    }
}

// The checks a kind makes before its source is built.
bool checkSourceSettings(const ApplyConfig& config, double frameRate, std::string& error) {
    switch (DeviceKind(config.kind)) {
        case DeviceKind::Serial:
            return checkSerialLineSettings(config, frameRate, error);
        case DeviceKind::Tcp:
            return checkTcpSettings(config, error);
        default:
            return true;
    }
}

// Builds the source and opens it once where the kind asks for it: a configuration is accepted only
// with a reachable device.
bool prepareSource(const SourceFactory& factory, const ApplyConfig& config, const ReadChunkPlan& plan,
                   PreparedSource& out, std::string& error) {
    out.source = factory(config, plan);
    // A factory that returns no source is not a failure: the engine keeps the source it has.
    if (!out.source) return true;
    if (sourceNeedsProbe(config)) {
        if (!out.source->open(error)) return false;
        out.typeName = out.source->typeName();
        out.detail = out.source->deviceDetail();
        // The probe leaves the source closed, so it is installed unopened.
        out.source->close();
    } else {
        out.typeName = out.source->typeName();
        // Without a probe only a network source reports its detail; for other kinds it stays
        // empty.
        if (DeviceKind(config.kind) == DeviceKind::Tcp) out.detail = out.source->deviceDetail();
    }
    return true;
}

}  // namespace

void AcquisitionEngine::applyConfig(const ApplyConfig& config) {
    // Returns void, so a check can record its message and leave in one statement.
    const auto fail = [this](const std::string& message) { setError(message); };

    // Comes before the checks, so even a refused configuration has already stopped the device. The
    // reader must be parked before the source, ring and buffers it uses are replaced.
    stopDeviceAndAwaitParked();

    const FrameLayout& layout = config.layout;
    std::string error;
    if (!layout.isValid(error)) return fail(korvessan::trText("配置无效：") + error);
    if (config.infoChannel < -1 || (config.infoChannel != -1 && uint32_t(config.infoChannel) >= layout.analogChannels))
        return fail(
            korvessan::trFmt("信息通道越界（%d；当前只有 %u 路模拟通道）", config.infoChannel, layout.analogChannels));
    // The negated comparison refuses NaN as well as zero and negative periods.
    if (!(config.framePeriodUs > 0.0)) return fail(korvessan::trText("配置无效：帧周期必须大于 0"));
    // No frame would ever be due: the run would show "acquiring" with nothing coming.
    if (std::isinf(config.framePeriodUs)) return fail(korvessan::trText("配置无效：帧周期必须是有限的数"));

    const uint64_t frameBytes = layout.frameBytes();
    const uint32_t points = layout.oversampleRatio;
    // A period of 500 us gives 2000 frames per second; with 8 points per frame that is 16000
    // samples per second.
    const double frameRate = 1000000.0 / config.framePeriodUs;
    const double sampleRate = double(points) * frameRate;
    const uint32_t frameCap = configuredFrameCap(points);

    for (size_t i = 0; i < config.powerGroups.size(); ++i) {
        if (config.powerGroups[i].id.empty())
            return fail(korvessan::trFmt("第 %zu 组电力分析没有 id（通道的身份由它派生，不能为空）", i + 1));
    }

    DerivedChain chain;
    std::vector<std::string> problems;
    // The product is taken in 64 bits so that it cannot wrap before the clamp: 1024 frames of 100
    // points make 102400, cut to 65536.
    const auto blockPoints = uint32_t(std::clamp<uint64_t>(uint64_t(frameCap) * points, 1, kMaxBlockPoints));
    if (!buildDerivedChain(config.derived, config.powerGroups, layout.analogChannels, sampleRate, blockPoints, chain,
                           error, problems))
        return fail(problems.empty() ? error : error + korvessan::trText("：") + problems.front());

    // Derived outputs occupy channels of the display store next to the analog ones, so the memory
    // plan must count them.
    const uint32_t derivedOutputs = chain.pipeline.outputCount();
    const CapacityPlan capacity =
        planCapacity(layout, frameRate, config.windowSeconds, derivedOutputs, kDisplayMemoryBudget);
    // Even the shortest window does not fit: no allocation is tried.
    if (capacity.totalBytes > kDisplayMemoryBudget)
        return fail(korvessan::trFmt(
            "内存不足：这套配置即使只保留最短的 %.2f 秒也要约 %.0f MB，超出 %.0f MB "
            "的上限；请减少通道数或加大帧周期",
            capacity.secondsHeld, double(capacity.totalBytes) / 1048576.0, double(kDisplayMemoryBudget) / 1048576.0));
    for (size_t i = 0; i < chain.stages.size(); ++i) {
        // A stage needs one point more than its window held in the store. At 16000 samples per
        // second a window of 32000 needs 32001 points, about 2 s. Stage i is paired with power
        // group i for the message, so the two lists must keep the same order.
        const uint64_t window = chain.stages[i]->windowSamples() + 1;
        if (capacity.pointsHeld >= window) continue;
        const double need = sampleRate > 0.0 ? double(window) / sampleRate : 0.0;
        return fail(
            korvessan::trFmt("电力分析「%s」的窗要 %.2f s 的缓冲，当前「最大显示窗口」只给到 %.2f s；请把它调到至少 "
                             "%.2f s（或减小窗长）",
                             powerGroupName(config.powerGroups[i]).c_str(), need, capacity.secondsHeld, need));
    }

    // The factory needs a plan before any source exists to state its chunk limit, so this first
    // plan passes 0 for no limit. Once the source is built, the plan is made again with the
    // source's own limit.
    ReadChunkPlan plan = boundReadChunk(planReadChunk(frameRate, uint32_t(frameBytes), 0, config.framesPerRead),
                                        frameRate, frameBytes, 0);
    if (!checkSourceSettings(config, frameRate, error)) return fail(error);
    PreparedSource prepared;
    if (!prepareSource(sourceFactory_, config, plan, prepared, error)) return fail(error);
    if (prepared.source) {
        const uint32_t limit = prepared.source->maxReadChunkBytes();
        plan = boundReadChunk(planReadChunk(frameRate, uint32_t(frameBytes), limit, config.framesPerRead), frameRate,
                              frameBytes, limit);
    }

    std::unique_ptr<ByteRing> ring;
    std::vector<uint8_t> readBuffer;
    std::vector<uint8_t> frameBuffer;
    std::shared_ptr<Recorder> recorder;
    ChannelStore::Prepared traces;
    // Everything large is allocated into locals, so that running out of memory leaves the engine's
    // own ring and buffers untouched.
    try {
        ring = std::make_unique<ByteRing>(capacity.ringBytes);
        // Ten frames of 64 bytes need 640 bytes, so the buffer gets the minimum of 4096.
        readBuffer.assign(std::max<size_t>(size_t(frameBytes * plan.framesPerRead), kMinReadBufferBytes), 0);
        frameBuffer.assign(size_t(frameBytes), 0);
        recorder = std::make_shared<Recorder>(kRecorderRingBytes);
        traces = store_.prepare(layout.analogChannels + derivedOutputs, layout.digitalBits, capacity.pointsHeld);
    } catch (const std::bad_alloc&) {
        return fail(korvessan::trText("内存不足：这套配置的缓冲区分配失败，请减少通道数或缩短显示窗口后重试"));
    }

    // Commit: nothing below fails.
    closeDevice();
    if (prepared.source) source_ = std::move(prepared.source);
    noDataTimeoutMs_.store(noDataTimeoutMs(config.framePeriodUs));
    // The old kind is fetched in the same step, as the terminal reset below compares it with the
    // new one.
    const uint32_t previousKind = sourceKind_.exchange(config.kind);
    warmupConfigured_.store(config.warmupFrames);
    warmupRemaining_.store(config.warmupFrames);
    warmupDiscarded_.store(0);
    ring_ = std::move(ring);
    readBuffer_ = std::move(readBuffer);
    frameBuffer_ = std::move(frameBuffer);
    pipeline_ = std::move(chain.pipeline);  // before the stages it points to are replaced
    powerStages_ = std::move(chain.stages);

    store_.install(std::move(traces));
    // Must follow the store's install, whose window it reads, and precede the move of `recorder`
    // into recorder_, which would leave the pointer null.
    parser_.frameCap = parserFrameCap(layout, store_.window(), recorder->ringBytes());
    parser_.setLayout(layout);
    infoSink_.setLayout(layout);
    infoSink_.setChannel(config.infoChannel);
    terminalQueue_.clear();
    if (source_) source_->setInfoLoopback(config.infoChannel, !rawReceive_.load());
    // Raw mode and periodic sending survive only when the same kind is applied again and that kind
    // is virtual, serial or network. Any other change switches both off and drops the payload.
    if (config.kind != previousKind ||
        !(config.kind == uint8_t(DeviceKind::Virtual) || config.kind == uint8_t(DeviceKind::Serial) ||
          config.kind == uint8_t(DeviceKind::Tcp))) {
        rawReceive_.store(false);
        terminalQueue_.clear();
        std::lock_guard<std::mutex> lock(terminalLock_);
        terminal_.periodicEnabled = false;
        terminal_.periodMs = 0;
        terminal_.payload.clear();
    }

    auto triggerRecorder = std::make_shared<TriggerRecorder>();
    {
        std::lock_guard<std::mutex> lock(callbackLock_);
        // The callback stays stored in the engine, so the next configuration's trigger recorder
        // can be given it too.
        triggerRecorder->setReportCallback(reportCallback_);
    }
    {
        std::lock_guard<std::mutex> lock(recordersLock_);
        // Only the pointers change under the lock. A thread that copied the old pointer for its
        // statistics keeps that recorder alive until it lets go.
        recorder_ = std::move(recorder);
        triggerRecorder_ = std::move(triggerRecorder);
    }
    // The new recorders start idle, so the flags that described the old ones are cleared with
    // them.
    recording_ = false;
    normalRecording_.store(false);
    armed_ = false;

    RunContext run;
    run.layout = layout;
    run.framePeriodUs = config.framePeriodUs;
    run.frameRate = frameRate;
    run.sampleRate = sampleRate;
    run.infoChannel = config.infoChannel;
    // Taken from the final plan, so it can be lower than the configuration asked for.
    run.framesPerRead = plan.framesPerRead;
    run.capacity = capacity;
    run.analogNames = config.analogNames;
    run.digitalNames = config.digitalNames;
    run.derivedDefinitions = uint32_t(config.derived.size());
    describeDerivedChain(pipeline_, powerStages_, config.powerGroups, run);
    run.configured = true;
    {
        std::lock_guard<std::mutex> lock(contextLock_);
        // The context is built without the lock and moved in whole, so a reader gets the old one
        // or the new one, never a mix.
        context_ = std::move(run);
        device_ = {std::move(prepared.typeName), std::move(prepared.detail)};
    }
    {
        std::lock_guard<std::mutex> lock(derivedInvalidLock_);
        // The old counts belong to the slots of the previous derived chain.
        derivedInvalid_.clear();
    }
    resetPowerEvents();

    counters_.zero();
    machine_.process(EngineEvt::Configure);
    publishState();
    // The error is cleared last, so a caller that syncs and then reads an empty text knows the
    // configuration was accepted.
    setError({});
}

}  // namespace dsp
