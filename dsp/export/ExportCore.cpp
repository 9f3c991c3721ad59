/*
 * Turns an export request into a finished job for one of the format writers. runExport() opens the
 * recording, selects the run, clips the span to it, fills in the defaults and hands everything
 * over as an ExportJob; the writer's return value becomes its own. Failures go through
 * failWriter() and stopWriter(), which record the outcome in the shared ExportResult and return
 * false, so callers can return them directly.
 */
#include "dsp/export/ExportCore.h"

#include <filesystem>

#include "dsp/core/TranslationHook.h"
#include "dsp/export/ExportNames.h"
#include "dsp/export/ExportSource.h"
#include "dsp/export/ExportWriters.h"

namespace dsp {

namespace {

using korvessan::trText;

// A flag vector of any other length stands for every channel of its kind.
void normaliseFlags(std::vector<uint8_t>& flags, uint32_t channels) {
    if (flags.size() != channels) flags.assign(channels, 1);
}

}  // namespace

bool failWriter(std::string error, ExportResult& result) {
    result.error = std::move(error);
    return false;
}

bool stopWriter(ChunkLoop outcome, std::string error, ExportResult& result) {
    // A cancel sets its flag and leaves the error text empty, so it is not mistaken for a failure.
    if (outcome == ChunkLoop::Cancelled) {
        result.cancelled = true;
        return false;
    }
    return failWriter(std::move(error), result);
}

bool runExport(const ExportRequest& request, const std::atomic<bool>& cancel, const ExportProgressFn& progress,
               ExportResult& result) {
    // Clears whatever an earlier export left in the caller's result.
    result = ExportResult();
    if (request.sourcePath.empty()) return failWriter(trText("没有指定录制源"), result);
    if (request.outputDir.empty()) return failWriter(trText("没有指定输出目录"), result);

    FileIndex index;
    std::string error;
    if (!index.open(request.sourcePath, FileIndex::WholeDirectory, error)) return failWriter(error, result);
    if (request.run >= index.runs.size()) return failWriter(trText("选中的段不存在"), result);
    if (!index.selectRun(request.run, error)) return failWriter(error, result);

    const uint64_t frames = index.runFrames;
    // Checked before the subtraction, which would otherwise wrap. A start equal to the length
    // passes here and is caught below as an empty span.
    if (request.beginFrame > frames) return failWriter(trText("起始帧超出了这一段的长度"), result);
    const uint64_t left = frames - request.beginFrame;
    // In a run of 1000 frames, starting at 900 and asking for 500 gives 100.
    const uint64_t count = request.frameCount == 0 ? left : std::min(request.frameCount, left);
    if (count == 0) return failWriter(trText("这一段没有可导出的帧"), result);

    ExportRequest job = request;
    normaliseFlags(job.channels.analog, index.ctx.layout.analogChannels);
    normaliseFlags(job.channels.digital, index.ctx.layout.digitalBits);
    // In time points, not frames: with a ratio of 8 and an axis start of 0, frame 100 is point
    // 800. The ratio is widened first so the product is taken in 64 bits.
    const uint64_t spanStart = index.runTimeAxisStart + uint64_t(index.ctx.layout.oversampleRatio) * request.beginFrame;
    // A start time given in the request wins over the one worked out from the recording.
    const uint64_t startTimeUs = request.startTimeUs ? request.startTimeUs
                                                     : exportSpanStartUs(index.startTimeUs, index.sessionStartTimePoint,
                                                                         spanStart, index.ctx.sampleRate);

    if (!ensureDir(request.outputDir, error)) return failWriter(error, result);
    const std::string base =
        sanitizeBase(request.baseName.empty() ? defaultExportBaseName(request.sourcePath) : request.baseName);
    if (cancel.load()) {
        result.cancelled = true;
        return false;
    }

    const ExportJob writer{index, job,    request.beginFrame, count, startTimeUs, request.outputDir,
                           base,  cancel, progress,           result};
    switch (request.format) {
        case kExportRaw:
            return exportRaw(writer);
        case kExportCsv:
            return exportCsv(writer);
        case kExportComtrade:
            return exportComtrade(writer);
        default:
            return failWriter(trText("不认识的导出格式"), result);
    }
}

std::string defaultExportBaseName(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p(path);
    const fs::path extension = p.extension();
    // A path to a file inside a recording is named after its directory: "data/run1/part.json"
    // gives "run1_export". A bare "part.json" has no directory to use and keeps its own name.
    if ((extension == ".json" || extension == ".dat") && !p.parent_path().filename().empty()) p = p.parent_path();
    std::string last = p.filename().string();
    if (last.empty() || last == "." || last == "..") last = "export";
    return sanitizeBase(last + "_export");
}

}  // namespace dsp
