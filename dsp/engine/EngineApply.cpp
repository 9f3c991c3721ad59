#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/engine/ApplyChecks.h"
#include "dsp/engine/ParserFrameCap.h"

namespace dsp {

namespace {

constexpr uint64_t kMaxBlockPoints = 65536;
constexpr uint64_t kMaxStoreSlots = 65536;
constexpr size_t kMinReadBufferBytes = 4096;

// The new source of an apply, probed and not yet installed.
struct PreparedSource {
    std::unique_ptr<IByteSource> source;  // null: keep the current one
    std::string typeName;
    std::string detail;
};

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
    if (!out.source) return true;
    if (sourceNeedsProbe(config)) {
        if (!out.source->open(error)) return false;
        out.typeName = out.source->typeName();
        out.detail = out.source->deviceDetail();
        out.source->close();
    } else {
        out.typeName = out.source->typeName();
        if (DeviceKind(config.kind) == DeviceKind::Tcp) out.detail = out.source->deviceDetail();
    }
    return true;
}

}  // namespace

void AcquisitionEngine::applyConfig(const ApplyConfig& config) {
    const auto fail = [this](const std::string& message) { setError(message); };

    stopDeviceAndAwaitParked();

    const FrameLayout& layout = config.layout;
    std::string error;
    if (!layout.isValid(error)) return fail(korvessan::trText("配置无效：") + error);
    if (!checkInfoChannel(config.infoChannel, layout, error)) return fail(error);
    if (!(config.framePeriodUs > 0.0)) return fail(korvessan::trText("配置无效：帧周期必须大于 0"));
    // No frame would ever be due: the run would show "acquiring" with nothing coming.
    if (std::isinf(config.framePeriodUs)) return fail(korvessan::trText("配置无效：帧周期必须是有限的数"));

    const uint64_t frameBytes = layout.frameBytes();
    const uint32_t points = layout.oversampleRatio;
    const double frameRate = 1000000.0 / config.framePeriodUs;
    const double sampleRate = double(points) * frameRate;
    const uint32_t frameCap = configuredFrameCap(points);

    for (size_t i = 0; i < config.powerGroups.size(); ++i) {
        if (config.powerGroups[i].id.empty())
            return fail(korvessan::trFmt("第 %zu 组电力分析没有 id（通道的身份由它派生，不能为空）", i + 1));
    }

    std::vector<std::unique_ptr<PowerAnalysis>> stages;
    std::vector<PowerStageSpec> specs;
    for (const PowerGroup& group : config.powerGroups) {
        auto stage = std::make_unique<PowerAnalysis>();
        const std::string name = powerGroupName(group);
        if (!stage->setConfig(group.config, error, group.id, powerChannelTag(group.id)))
            return fail(name + korvessan::trText("：") + error);
        PowerStageSpec spec{group.id, name, group.config.voltage_inputs, stage.get()};
        spec.inputs.insert(spec.inputs.end(), group.config.current_inputs.begin(), group.config.current_inputs.end());
        specs.push_back(std::move(spec));
        stages.push_back(std::move(stage));
    }

    DerivedPipeline pipeline;
    std::vector<std::string> problems;
    const auto blockPoints = uint32_t(std::clamp<uint64_t>(uint64_t(frameCap) * points, 1, kMaxBlockPoints));
    if (!pipeline.configure(config.derived, layout.analogChannels, sampleRate, blockPoints, specs, error, problems))
        return fail(problems.empty() ? error : error + korvessan::trText("：") + problems.front());

    const uint32_t derivedOutputs = pipeline.outputCount();
    // Sinks number channels with 16 bits: a slot beyond that would land on another channel's trace.
    if (uint64_t(layout.analogChannels) + derivedOutputs > kMaxStoreSlots)
        return fail(korvessan::trFmt("模拟通道与派生输出共 %llu 路，超出 %llu 路的上限（通道编号只有 16 位）",
                                     (unsigned long long)(uint64_t(layout.analogChannels) + derivedOutputs),
                                     (unsigned long long)kMaxStoreSlots));
    const CapacityPlan capacity =
        planCapacity(layout, frameRate, config.windowSeconds, derivedOutputs, kDisplayMemoryBudget);
    // Even the shortest window does not fit: no allocation is tried.
    if (capacity.totalBytes > kDisplayMemoryBudget)
        return fail(korvessan::trFmt(
            "内存不足：这套配置即使只保留最短的 %.2f 秒也要约 %.0f MB，超出 %.0f MB "
            "的上限；请减少通道数或加大帧周期",
            capacity.secondsHeld, double(capacity.totalBytes) / 1048576.0, double(kDisplayMemoryBudget) / 1048576.0));
    for (size_t i = 0; i < stages.size(); ++i) {
        const uint64_t window = stages[i]->windowSamples() + 1;
        if (capacity.pointsHeld >= window) continue;
        const double need = sampleRate > 0.0 ? double(window) / sampleRate : 0.0;
        return fail(
            korvessan::trFmt("电力分析「%s」的窗要 %.2f s 的缓冲，当前「最大显示窗口」只给到 %.2f s；请把它调到至少 "
                             "%.2f s（或减小窗长）",
                             specs[i].name.c_str(), need, capacity.secondsHeld, need));
    }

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
    try {
        ring = std::make_unique<ByteRing>(capacity.ringBytes);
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
    const uint32_t previousKind = sourceKind_.exchange(config.kind);
    warmupConfigured_.store(config.warmupFrames);
    warmupRemaining_.store(config.warmupFrames);
    warmupDiscarded_.store(0);
    ring_ = std::move(ring);
    readBuffer_ = std::move(readBuffer);
    frameBuffer_ = std::move(frameBuffer);
    pipeline_ = std::move(pipeline);  // before the stages it points to are replaced
    powerStages_ = std::move(stages);

    store_.install(std::move(traces));
    parser_.frameCap = parserFrameCap(layout, store_.window(), recorder->ringBytes());
    parser_.setLayout(layout);
    infoSink_.setLayout(layout);
    infoSink_.setChannel(config.infoChannel);
    terminalQueue_.clear();
    if (source_) source_->setInfoLoopback(config.infoChannel, !rawReceive_.load());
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
        triggerRecorder->setReportCallback(reportCallback_);
    }
    {
        std::lock_guard<std::mutex> lock(recordersLock_);
        recorder_ = std::move(recorder);
        triggerRecorder_ = std::move(triggerRecorder);
    }
    recording_ = false;
    normalRecording_.store(false);
    armed_ = false;

    RunContext run;
    run.layout = layout;
    run.framePeriodUs = config.framePeriodUs;
    run.frameRate = frameRate;
    run.sampleRate = sampleRate;
    run.infoChannel = config.infoChannel;
    run.framesPerRead = plan.framesPerRead;
    run.capacity = capacity;
    run.analogNames = config.analogNames;
    run.digitalNames = config.digitalNames;
    run.derivedNames = pipeline_.names();
    run.derivedIds = pipeline_.ids();
    run.derivedDefinitions = uint32_t(config.derived.size());
    for (uint32_t i = 0; i < derivedOutputs; ++i)
        run.outputStages.push_back(int8_t(pipeline_.stageOf(layout.analogChannels + i)));
    for (size_t i = 0; i < powerStages_.size(); ++i) {
        const PowerAnalysis& stage = *powerStages_[i];
        const DerivedPipeline::StageRange range = pipeline_.stageRanges()[i];
        const auto slotOf = [&](PowerAnalysis::OutId id) {
            const uint32_t output = stage.slotOf(id);
            return output == PowerAnalysis::kNoOutput ? -1 : int32_t(range.first + output);
        };
        PowerStageInfo info;
        info.groupId = config.powerGroups[i].id;
        info.groupName = specs[i].name;
        info.firstSlot = range.first;
        info.outputCount = range.count;
        info.validFrom = pipeline_.powerValidFrom(i);
        info.windowSamples = stage.windowSamples();
        info.holdBackSamples = stage.holdBack();
        info.frequencySlot = slotOf(PowerAnalysis::OutF);
        info.phaseSlot = slotOf(PowerAnalysis::OutTheta);
        run.powerStages.push_back(std::move(info));
    }
    run.configured = true;
    {
        std::lock_guard<std::mutex> lock(contextLock_);
        context_ = std::move(run);
        device_ = {std::move(prepared.typeName), std::move(prepared.detail)};
    }
    {
        std::lock_guard<std::mutex> lock(derivedInvalidLock_);
        derivedInvalid_.clear();
    }
    resetPowerEvents();

    counters_.zero();
    machine_.process(EngineEvt::Configure);
    publishState();
    setError({});
}

}  // namespace dsp
