// CSV export: a time column and one column per selected channel, one row per kept time point.
#include <charconv>
#include <filesystem>

#include "dsp/core/TranslationHook.h"
#include "dsp/export/ExportNames.h"
#include "dsp/export/ExportOutputs.h"
#include "dsp/export/ExportWriters.h"
#include "dsp/export/FrameSamples.h"
#include "dsp/export/TextOut.h"
#include "platform/SystemError.h"

namespace dsp {

namespace {

using korvessan::trFmt;
using korvessan::trText;

// The target size for the row buffer, flush threshold included; exportCsv() goes beyond it when a
// single row needs more.
constexpr size_t kBufferBytes = 0x110000;
// The longest texts of one field: a fixed-point double with nine decimals, and a sample
// ("-1.17549435e-38", "-2147483648").
constexpr size_t kTimeBound = 330;
constexpr size_t kValueBound = 17;

// A recorded code as its text: integers in decimal, Float32 as "%.9g" would print it.
char* putCode(char* p, uint32_t code, SampleType type) {
    char* const end = p + kValueBound;
    switch (type) {
        case SampleType::Int16:
            // The cast keeps the low 16 bits and restores the sign: 0xFFFE prints as -2.
            return std::to_chars(p, end, int16_t(code)).ptr;
        case SampleType::Uint16:
            return std::to_chars(p, end, uint16_t(code)).ptr;
        case SampleType::Int32:
            return std::to_chars(p, end, int32_t(code)).ptr;
        case SampleType::Uint32:
            return std::to_chars(p, end, code).ptr;
        case SampleType::Float32: {
            float value;
            // The code holds the float's bit pattern, so its bytes are copied, not converted:
            // 0x3F800000 prints as 1. Nine significant digits are enough to read the same float
            // back.
            std::memcpy(&value, &code, 4);
            return std::to_chars(p, end, double(value), std::chars_format::general, 9).ptr;
        }
    }
    return p;
}

// The column order here, time, then analog, then digital, must match the order in which
// exportCsv() fills a row. The separator also goes to csvField(), since a name may contain it.
std::string headerRow(const std::vector<std::string>& analogNames, const std::vector<std::string>& digitalNames,
                      const std::vector<uint32_t>& analog, const std::vector<uint32_t>& digital, char separator) {
    std::string row = "time_s";
    for (const uint32_t c : analog) row += separator + csvField(channelName(analogNames, c, "CH"), separator);
    for (const uint32_t b : digital) row += separator + csvField(channelName(digitalNames, b, "D"), separator);
    return row + "\n";
}

}  // namespace

// Streams rows into a claimed .csv part file. The closing steps depend on their order: flush the
// buffer, close, rename, then outputs.keep() once nothing can fail any more.
bool exportCsv(const ExportJob& job) {
    const FileIndex& index = job.index;
    const ExportRequest& request = job.request;
    ExportResult& result = job.result;
    const double rate = index.ctx.sampleRate;
    // The time column divides by the rate, so zero, negative and NaN are refused here, before a
    // file is claimed.
    if (!(rate > 0)) return failWriter(trText("这份录制的采样率不是正数，无法写时间列"), result);
    const std::vector<uint32_t> analog = selectedIndices(request.channels.analog);
    const std::vector<uint32_t> digital = selectedIndices(request.channels.digital);
    if (analog.empty() && digital.empty()) return failWriter(trText("没有选中任何通道"), result);

    ExportOutputs outputs;
    std::string name;
    int code = 0;
    switch (outputs.claimFiles(job.outputDir, job.baseName, {".csv"}, name, code)) {
        case ExportOutputs::Claim::NoName:
            return failWriter(trText("输出目录里找不到可用的文件名"), result);
        case ExportOutputs::Claim::Failed:
            return failWriter(trFmt("建不了输出文件：%s", (joinPath(job.outputDir, name + ".csv.part")).c_str()),
                              result);
        case ExportOutputs::Claim::Claimed:
            break;
    }
    const std::string part = outputs.partPath(0);
    const std::string writeFailed = trFmt("写文件失败：%s", part.c_str());

    const FrameLayout& layout = index.ctx.layout;
    const FrameSamples samples(layout, analog, digital);
    const char separator = request.csvSeparator;
    // The most one row can take: the time, a separator and value per channel, a separator and
    // digit per bit, and the newline. Two channels and three bits make 330 + 36 + 6 + 1 = 373. A
    // new column has to be added here too, because rows are written straight into the buffer.
    const size_t rowBound = kTimeBound + (1 + kValueBound) * analog.size() + 2 * digital.size() + 1;
    // With many channels a row can outgrow what kBufferBytes leaves beyond the flush threshold, so
    // the larger of the two is used.
    TextOut out(outputs.file(0), kTextOutFlushBytes, std::max(rowBound, kBufferBytes - kTextOutFlushBytes));
    // Channel names can be of any length and rowBound does not cover them, so the header goes
    // through put() and not through room().
    if (!out.put(std::string(request.csvBom ? "\xEF\xBB\xBF" : "") +
                 (request.csvHeader
                      ? headerRow(index.storedAnalogNames, index.ctx.digitalNames, analog, digital, separator)
                      : std::string())))
        return failWriter(writeFailed, result);

    const uint64_t frameBytes = layout.frameBytes();
    const uint32_t points = samples.pointsPerFrame();
    // Decimation 0 and 1 both keep every point.
    const uint64_t keepEvery = request.decimation > 1 ? request.decimation : 1;
    uint64_t point = 0;      // every time point of the span counts, kept or not
    uint64_t untilKept = 0;  // points to skip before the next kept one
    std::string error;
    // point and untilKept live outside the callback, so time and decimation run on across chunk
    // borders instead of starting again with each chunk.
    const ChunkLoop written = forEachChunk(
        index, job.beginFrame, job.count, job.cancel, job.progress,
        [&](const uint8_t* frames, uint64_t n, std::string& why) {
            for (uint64_t f = 0; f < n; ++f) {
                const uint8_t* frame = frames + f * frameBytes;
                for (uint32_t j = 0; j < points; ++j, ++point) {
                    // With keepEvery 3 the countdown starts at 0 and is reset to 2 after each kept
                    // row, so points 0, 3, 6 and so on are written.
                    if (untilKept > 0) {
                        --untilKept;
                        continue;
                    }
                    untilKept = keepEvery - 1;
                    char* p = out.room();
                    // Time is relative to the first exported point, and skipped points still
                    // count: at 1000 Hz, point 3 is "0.003000000".
                    p = std::to_chars(p, p + kTimeBound, double(point) / rate, std::chars_format::fixed, 9).ptr;
                    for (size_t k = 0; k < analog.size(); ++k) {
                        *p++ = separator;
                        p = putCode(p, samples.code(frame, k, j), layout.sampleType);
                    }
                    if (!digital.empty()) {
                        // The word is fetched once per point, then each selected bit is picked out
                        // of it.
                        const uint64_t word = samples.digitalWord(frame, j);
                        for (size_t k = 0; k < digital.size(); ++k) {
                            *p++ = separator;
                            *p++ = samples.bit(word, k) ? '1' : '0';
                        }
                    }
                    *p++ = '\n';
                    if (!out.commit(p)) {
                        why = writeFailed;
                        return false;
                    }
                }
            }
            return true;
        },
        error);
    // A cancel and a failure part ways in stopWriter(); both leave before the rename.
    if (written != ChunkLoop::Done) return stopWriter(written, error, result);
    if (!out.flush()) return failWriter(writeFailed, result);
    if (!outputs.close(0, error)) return failWriter(trFmt("收尾写文件失败：%s", part.c_str()), result);
    if (const int why = outputs.moveToFinal(0))
        return failWriter(trFmt("改名失败：%s", platform::systemErrorText(why).c_str()), result);

    // A size that cannot be read is reported as 0 bytes and does not fail the finished export.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(outputs.finalPath(0), ec);
    result.ok = true;
    result.frames = job.count;
    result.bytes = ec ? 0 : uint64_t(size);
    result.files = {outputs.finalPath(0)};
    result.outputPath = outputs.finalPath(0);
    outputs.keep();
    return true;
}

}  // namespace dsp
