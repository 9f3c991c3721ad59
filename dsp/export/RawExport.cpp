// Raw export: a span of a run copied frame for frame into a new single-shard recording directory.
#include <chrono>
#include <nlohmann/json.hpp>

#include "dsp/core/JsonText.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/export/ExportNames.h"
#include "dsp/export/ExportOutputs.h"
#include "dsp/export/ExportWriters.h"
#include "dsp/recording/ShardDescription.h"
#include "platform/SystemError.h"

namespace dsp {

namespace {

using korvessan::trFmt;
using nlohmann::json;

// A stored section, when its text is a JSON object; anything else is left out.
void addSection(json& root, const char* key, const std::string& text) {
    json value;
    std::string ignored;
    // Parse errors are dropped on purpose: a damaged stored section costs the export that section,
    // not the whole description.
    if (!text.empty() && parseJson(text, value, ignored) && value.is_object()) root[key] = std::move(value);
}

uint64_t nowUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

// Fills a recorder configuration and a shard record as if the span had just been recorded, and
// lets shardDescription lay them out, so that the export reads like any other recording. With a
// run starting at point 1000, a ratio of 4 and begin frame 50, the new time axis starts at 1200.
json buildExportJson(const FileIndex& index, const ExportRequest& request, uint64_t startTimeUs, uint64_t count) {
    const RunContext& ctx = index.ctx;
    Recorder::Config config;
    config.layout = ctx.layout;
    config.framePeriodUs = ctx.framePeriodUs;
    // The time axis continues where the span sat in the recording.
    config.sessionStartTimePoint = index.runTimeAxisStart + uint64_t(ctx.layout.oversampleRatio) * request.beginFrame;
    config.channelNames = index.storedAnalogNames;
    config.digitalChannelNames = ctx.digitalNames;
    ShardProgress shard;
    // Must match the data file: exportRaw copies exactly `count` whole frames into it.
    shard.rawBytes = count * ctx.layout.frameBytes();
    shard.startTimeUs = startTimeUs;

    json extra = json::object();
    addSection(extra, "画布布局", index.layoutJson);
    addSection(extra, "派生信号", index.derivedJson);
    // A negative info channel means there is none, and the section is then left out.
    if (ctx.infoChannel >= 0) extra["硬件配置"] = {{"analog_channels", {{"info_channel", ctx.infoChannel}}}};
    // Records where the span came from. The run is written counting from 1, while request.run
    // counts from 0; the begin frame stays zero-based.
    extra["导出说明"] = {
        {"源目录", index.dir}, {"源段", request.run + 1},          {"源起始帧", request.beginFrame},
        {"导出帧数", count},   {"源丢弃字节", index.droppedBytes}, {"导出时间_us", nowUs()},
    };
    json root = shardDescription(config, shard, json(), extra);
    root["录波"].erase("trigger");  // an export is no trigger episode
    return root;
}

// Works in a fixed order: claim the directory, copy the frames, write the description, move both
// files, keep. Each early return lets the destructor of `outputs` remove what exists so far. The
// order of the create() calls gives the data file index 0 and the description index 1.
bool exportRaw(const ExportJob& job) {
    ExportResult& result = job.result;
    ExportOutputs outputs;
    std::string dir;
    int code = 0;
    switch (outputs.claimDirectory(job.outputDir, job.baseName, dir, code)) {
        case ExportOutputs::Claim::NoName:
            return failWriter(trFmt("输出目录里找不到可用的子目录名（%s）", job.baseName.c_str()), result);
        case ExportOutputs::Claim::Failed:
            return failWriter(trFmt("建不了输出目录「%s」：%s", dir.c_str(), platform::systemErrorText(code).c_str()),
                              result);
        case ExportOutputs::Claim::Claimed:
            break;
    }
    // Repeats the working name that create() forms, for use in the messages only.
    const std::string dataPart = joinPath(dir, "wave_000.dat") + ".part";
    if (outputs.create(joinPath(dir, "wave_000.dat")) != 0)
        return failWriter(trFmt("建不了输出文件：%s", dataPart.c_str()), result);

    uint64_t written = 0;
    std::string error;
    const ChunkLoop copied = forEachChunk(
        job.index, job.beginFrame, job.count, job.cancel, job.progress,
        [&](const uint8_t* frames, uint64_t n, std::string& why) {
            const uint64_t bytes = n * job.index.ctx.layout.frameBytes();
            std::string ignored;
            if (!outputs.file(0).write(frames, bytes, ignored)) {
                why = trFmt("写文件失败：%s", dataPart.c_str());
                return false;
            }
            // Counted after a successful write, so the total holds only bytes the file accepted.
            written += bytes;
            return true;
        },
        error);
    // Any outcome but Done ends here; stopWriter tells a cancel from a failure, for which `error`
    // holds the sentence.
    if (copied != ChunkLoop::Done) return stopWriter(copied, error, result);
    if (!outputs.close(0, error)) return failWriter(trFmt("收尾写文件失败：%s", dataPart.c_str()), result);

    // The description is begun only after the data file is complete and closed, so it is not
    // written for a copy that was cut short.
    const std::string jsonPart = joinPath(dir, "wave_000.json") + ".part";
    if (outputs.create(joinPath(dir, "wave_000.json")) != 0)
        return failWriter(trFmt("建不了导出说明：%s", jsonPart.c_str()), result);
    std::string text;
    // A folder name that is not UTF-8 must not cost the export: such bytes are written as U+FFFD.
    if (!dumpJson(buildExportJson(job.index, job.request, job.startTimeUs, job.count), 2, text, error,
                  JsonBadUtf8::Replace) ||
        !outputs.file(1).write(text.data(), text.size(), error) || !outputs.close(1, error))
        return failWriter(trFmt("写导出说明失败：%s", jsonPart.c_str()), result);

    // The data file is moved first, so a visible wave_000.json has its data beside it. If the
    // second move fails, the first file is removed under its final name.
    for (size_t i = 0; i < 2; ++i)
        if (const int why = outputs.moveToFinal(i))
            return failWriter(trFmt("改名失败：%s", platform::systemErrorText(why).c_str()), result);

    result.ok = true;
    result.frames = job.count;
    // Counts the frame data only, without the description.
    result.bytes = written;
    result.files = {outputs.finalPath(0), outputs.finalPath(1)};
    result.outputPath = dir;
    // Comes after the result is filled, because from here on nothing is cleaned up; an exception
    // while copying the strings above still removes the export.
    outputs.keep();
    return true;
}

}  // namespace dsp
