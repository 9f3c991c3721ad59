/*
 * Starts and stops acquisition together with an optional recording, and resets the device's error
 * state. Commands are posted to the engine, then a sync with a time limit follows, and success is
 * judged by reading the engine's state afterwards. Each outcome is written to the operation log,
 * with the engine's last error on failure. The shard helpers convert and check the size limit,
 * which the start and the size estimate share, and format the recorder's progress.
 */
#include "gui/tabs/RealtimeRun.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/services/OperationLog.h"
#include "dsp/core/JsonText.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/engine/EngineState.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/source/StopStream.h"

namespace gui {

namespace {

constexpr uint32_t kRecordSyncMs = 3000;
constexpr uint32_t kAcquireSyncMs = 8000;
constexpr uint32_t kResetSyncMs = 2000;
constexpr uint32_t kStopRecordSyncMs = 5000;
constexpr double kMiB = 1048576.0;

OperationLog& journal() { return OperationLog::Instance(); }

// Both must hold: recording mode is on and the recorder's own statistics say it is running.
bool recorderRuns(dsp::AcquisitionEngine& engine) { return engine.normalRecording() && engine.recordStats().running; }

// The recording comes first so that it holds the stream from its first kept frame.
bool startRecording(dsp::AcquisitionEngine& engine, const RecordingSettings& settings, const nlohmann::json& document) {
    // An invalid limit stops the start instead of being clamped, unlike the compression level
    // below, which is forced into 1 to 12.
    if (!shardLimitValid(settings.shardMb)) {
        journal().AddF(LogLevel::Fail, "录波未能开始，已中止开始采集：单片上限不合法 —— %s",
                       "单片上限必须为 16 ~ 65536 MB "
                       "之间的数值。该输入不会自动夹取到范围内；数值无效时「开始」会被阻止，采集不会启动。");
        return false;
    }
    // The document is turned into text before anything is posted, so a failure here leaves the
    // engine untouched.
    std::string text, error;
    if (!dsp::dumpJson(document, -1, text, error)) {
        journal().AddF(LogLevel::Fail, "录波未能开始，已中止开始采集：随片配置写不出来 —— %s", error.c_str());
        return false;
    }
    dsp::StartNormalRecord command;
    command.directory = settings.directory;
    command.namePrefix = settings.prefix;
    command.shardBytes = shardLimitBytes(settings.shardMb);
    command.extraRootJson = std::move(text);
    command.compress = settings.compress;
    command.zstdLevel = uint32_t(std::clamp(settings.level, 1, 12));
    engine.post(std::move(command));
    engine.sync(kRecordSyncMs);
    if (!recorderRuns(engine)) {
        journal().AddF(LogLevel::Fail, "录波未能开始，已中止开始采集：前缀「%s」，根目录 %s，引擎那句是：%s",
                       settings.prefix.c_str(), settings.directory.c_str(), engine.lastError().c_str());
        return false;
    }
    journal().AddF(LogLevel::Info, "录波已使能，输出目录：%s", engine.recordStats().directory.c_str());
    return true;
}

}  // namespace

// NaN fails both comparisons and is therefore rejected too.
bool shardLimitValid(double megabytes) { return megabytes >= kShardMinMb && megabytes <= kShardMaxMb; }

// Counts in units of 1048576 bytes and drops any fraction, so 16 gives 16777216. The value should
// have passed shardLimitValid first, as converting a negative or huge double is undefined.
uint64_t shardLimitBytes(double megabytes) { return uint64_t(megabytes * kMiB); }

// Returns false without touching the estimate when the limit is invalid. Example: ratio 4, 16
// digital bits, 8 analog channels of 2 bytes give 4 + 4 * (2 + 16) = 76 bytes a frame; 16 MB then
// hold 220752 frames, or about 22.08 s at 100 us.
bool estimateShard(const dsp::RunContext& context, double megabytes, ShardEstimate& estimate) {
    if (!shardLimitValid(megabytes)) return false;
    const dsp::FrameLayout& layout = context.layout;
    estimate.frameBytes = 4 + uint64_t(layout.oversampleRatio) *
                                  (layout.digitalBits / 8 + uint64_t(layout.analogChannels) * layout.sampleBytes());
    // The constant 4 in the frame size keeps the divisor above zero. A frame larger than the limit
    // still counts as one frame per shard.
    estimate.frames = std::max<uint64_t>(1, shardLimitBytes(megabytes) / estimate.frameBytes);
    estimate.seconds = double(estimate.frames) * context.framePeriodUs * 1e-6;
    // Computed from whole frames, so it can differ slightly from the limit entered.
    estimate.megabytes = double(estimate.frames) * double(estimate.frameBytes) / kMiB;
    return true;
}

std::string recordShardLine(const dsp::Recorder::Stats& stats) {
    const double megabytes = double(stats.rawBytes) / kMiB;
    if (stats.running)
        return korvessan::trFmt("分片 %u（正在写第 %u 片）  已写 %.1f MB", stats.shardsClosed, stats.shardIndex,
                                megabytes);
    return korvessan::trFmt("已写完 %u 个分片  共 %.1f MB", stats.shardsClosed, megabytes);
}

// Returns true only when the engine reports that it is acquiring. If the recording cannot start,
// acquisition is not requested at all.
bool startRun(dsp::AcquisitionEngine& engine, const RecordingSettings& settings, const nlohmann::json& document,
              CanvasHost& page) {
    const bool recording = settings.enabled;
    if (recording && !startRecording(engine, settings, document)) return false;
    engine.post(dsp::StartAcquire{});
    engine.sync(kAcquireSyncMs);
    if (!engine.acquiring()) {
        journal().AddF(LogLevel::Fail, "点击开始但没能启动：%s", engine.lastError().c_str());
        // A recorder left running would hold the menus locked and record again at the next start.
        if (recording && engine.normalRecording()) {
            engine.post(dsp::StopNormalRecord{});
            engine.sync(kStopRecordSyncMs);
            journal().Add(LogLevel::Warn, "采集没能启动，刚开始的录波已一并停止");
        }
        return false;
    }
    // Thawing waits until the start has succeeded; a failed start leaves frozen canvases as they
    // were.
    size_t thawed = 0;
    for (WaveCanvas& canvas : page.canvases)
        if (canvas.frozen) {
            canvas.frozen = false;
            ++thawed;
        }
    journal().Add(LogLevel::Info, "点击开始，数据流启动");
    if (thawed > 0)
        journal().AddF(LogLevel::Info, "开始新的一轮：%zu 个画布原本静止中，已自动恢复跟随（时间轴从零开始）", thawed);
    return true;
}

bool stopRun(dsp::AcquisitionEngine& engine, CanvasHost& page) {
    // Read before the stream is stopped, because the summary at the end needs to know whether a
    // recording was on at that moment.
    const bool recording = engine.normalRecording();
    stopStream(engine);
    // Frozen canvases keep their view, while the plots of the others are asked to reset. This
    // happens even if the engine turns out to be still acquiring.
    for (WaveCanvas& canvas : page.canvases) {
        if (canvas.frozen) continue;
        for (Panel& panel : canvas.panels)
            if (panel.kind == PanelKind::Plot) panel.wave.resetRequest = true;
    }
    if (engine.acquiring()) {
        journal().AddF(LogLevel::Fail, "停止没有生效：引擎仍在采集（%s）", engine.lastError().c_str());
        return false;
    }
    journal().Add(LogLevel::Info, "已停止：显示缓冲区保留，可回看最后一段波形");
    if (recording) {
        const dsp::Recorder::Stats stats = engine.recordStats();
        // Dropped bytes are reported in the closing line because they mean gaps in the files.
        const std::string suffix = stats.droppedBytes == 0
                                       ? std::string("，无丢弃")
                                       : "，丢弃 " + std::to_string(stats.droppedBytes) + " 字节（文件里有断点）";
        journal().AddF(LogLevel::Info, "录波已停止：%u 个分片，共 %.1f MB%s", stats.shardsClosed,
                       double(stats.rawBytes) / kMiB, suffix.c_str());
    }
    return true;
}

// Success means only that the engine's state name is no longer that of the error state; which
// state follows is not checked.
bool resetDeviceError(dsp::AcquisitionEngine& engine) {
    engine.post(dsp::ResetError{});
    engine.sync(kResetSyncMs);
    if (engine.stateName() == dsp::engineStateName(uint8_t(dsp::EngineState::Error))) {
        journal().AddF(LogLevel::Fail, "复位没有生效：设备仍在错误状态（%s）", engine.lastError().c_str());
        return false;
    }
    journal().Add(LogLevel::Info, "错误状态已复位");
    return true;
}

}  // namespace gui
