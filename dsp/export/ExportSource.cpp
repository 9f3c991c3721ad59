/*
 * Copies what a FileIndex knows of a recording into a plain ExportSource, and predicts an export's
 * size and start time by arithmetic alone. inspectExportSource comes first: estimateExport returns
 * zeros unless it left `ok` set. The run index of a request counts into the `runs` list filled
 * here.
 */
#include "dsp/export/ExportSource.h"

#include <cmath>

#include "dsp/core/TranslationHook.h"
#include "dsp/recording/FileIndex.h"

namespace dsp {

namespace {

uint64_t selectedCount(const std::vector<uint8_t>& flags, uint32_t channels) {
    // A flag vector of the wrong length, an empty one included, stands for all channels.
    if (flags.size() != channels) return channels;
    uint64_t n = 0;
    for (const uint8_t f : flags) n += f != 0;
    return n;
}

}  // namespace

bool inspectExportSource(const std::string& path, ExportSource& source) {
    source = ExportSource();
    FileIndex index;
    if (!index.open(path, FileIndex::WholeDirectory, source.error)) return false;
    source.directory = index.dir;
    source.layout = index.ctx.layout;
    source.framePeriodUs = index.ctx.framePeriodUs;
    source.frameRate = index.ctx.frameRate;
    source.sampleRate = index.ctx.sampleRate;
    source.analogNames = index.storedAnalogNames;
    source.digitalNames = index.ctx.digitalNames;
    source.compressed = index.compressed;
    source.compression = index.compression;
    source.compressionLevel = index.compressed ? index.compressionLevel : 0;
    source.droppedBytes = index.droppedBytes;
    source.startTimeUs = index.startTimeUs;
    source.sessionStartPoint = index.sessionStartTimePoint;
    source.notes = index.warnings;
    for (const RecordRun& run : index.runs) {
        ExportSource::Run entry;
        entry.firstShard = run.firstIndex;
        entry.lastShard = run.lastIndex;
        entry.frames = run.frames;
        entry.startPoint = run.timeAxisStart;
        // 5000 frames of 200 µs give 1.0 s; without a frame period the length stays 0.
        entry.seconds = source.framePeriodUs > 0 ? double(run.frames) * source.framePeriodUs / 1000000.0 : 0.0;
        source.runs.push_back(entry);
    }
    source.ok = !source.runs.empty();
    if (!source.ok) source.error = korvessan::trText("这份录制里没有可导出的段");
    return source.ok;
}

ExportEstimate estimateExport(const ExportSource& source, const ExportRequest& request) {
    if (!source.ok || request.run >= source.runs.size()) return {};
    const uint64_t frames = source.runs[request.run].frames;
    // Checked before the subtraction, which would wrap for a start beyond the end. A start exactly
    // at the end passes and leaves 0 frames.
    if (request.beginFrame > frames) return {};
    const uint64_t left = frames - request.beginFrame;
    // A frameCount of 0 means up to the end of the run, and a larger one is cut: from frame 900 of
    // 1000, a request for 500 gives 100.
    const uint64_t f = request.frameCount != 0 && request.frameCount < left ? request.frameCount : left;
    if (f == 0) return {};
    const FrameLayout& layout = source.layout;
    const uint64_t ratio = layout.oversampleRatio ? layout.oversampleRatio : 1;
    const uint64_t points = f * ratio;
    const uint64_t a = selectedCount(request.channels.analog, layout.analogChannels);
    const uint64_t d = selectedCount(request.channels.digital, layout.digitalBits);
    const uint64_t s = uint8_t(layout.sampleType) <= uint8_t(SampleType::Float32) ? layout.sampleBytes() : 0;
    switch (request.format) {
        case kExportRaw:
            // Frames are copied whole, so the channel selection plays no part. At ratio 1, 16
            // digital bits and 8 channels of 2 bytes make 2 + 16 + 4 = 22 bytes a frame.
            return {points, f * (ratio * (layout.digitalBits / 8 + layout.analogChannels * s) + 4) + 1024};
        case kExportCsv: {
            const uint64_t keep = request.decimation ? request.decimation : 1;
            // Rounded up because the first point of an incomplete group still makes a row: 10
            // points at decimation 3 give 4 rows.
            const uint64_t rows = (points + keep - 1) / keep;
            return {rows, 2 * rows * (5 * a + d + 12) + 256};
        }
        case kExportComtrade:
            // Digital bits are packed into 16-bit words, so 17 bits take two words, or 4 bytes.
            // The 8 bytes are the sample number and time stamp of a binary COMTRADE record.
            return {points, points * (a * s + 2 * ((d + 15) / 16) + 8) + 512};
        default:
            return {};
    }
}

uint64_t exportSpanStartUs(uint64_t startTimeUs, uint64_t sessionStartPoint, uint64_t spanStartPoint,
                           double sampleRate) {
    if (startTimeUs == 0 || !(sampleRate > 0)) return 0;
    // Both points become double before the subtraction, so a span ahead of the session's first
    // point gives a negative offset instead of wrapping. 5000 points at 10000 Hz are 500000 µs.
    const double offset = (double(spanStartPoint) - double(sessionStartPoint)) / sampleRate * 1000000.0;
    // 128 bits hold any unsigned 64-bit start time plus a signed offset; a sum at or below zero is
    // reported as 0, the value for no start time.
    const __int128 start = (__int128)startTimeUs + std::llround(offset);
    return start > 0 ? uint64_t(start) : 0;
}

}  // namespace dsp
