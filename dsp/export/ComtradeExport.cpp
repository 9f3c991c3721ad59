// COMTRADE export (revision 1999): a ".cfg" text of CR LF lines and a binary ".dat" of one record per
// time point, analog values as their recorded codes and digital bits as status words.
#include <charconv>
#include <cmath>
#include <ctime>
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

// The longest span stamped with multiplier 1. It stays below 4294967295, the largest value a
// 32-bit time stamp can hold.
constexpr double kTimeStampSpanUs = 4000000000.0;

// How a sample type is stored: value = stored × 1 + offset gives the code back; min and max are the
// codes' range.
struct StoredType {
    const char* fileType;
    double offset;
    double min;
    double max;
    uint32_t flip;  // stored = code ^ flip: minus the offset, as a signed value of the same width
};

// The flip is a subtraction of the offset done in bits: Uint16 code 40000 ^ 0x8000 is 7232, and
// 7232 + 32768 gives 40000 back. Code 0 becomes 0x8000, which reads as -32768 in a signed field.
StoredType storedType(SampleType type) {
    switch (type) {
        case SampleType::Uint16:
            return {"BINARY", 32768.0, 0.0, 65535.0, 0x8000u};
        case SampleType::Int32:
            return {"BINARY32", 0.0, -2147483648.0, 2147483647.0, 0};
        case SampleType::Uint32:
            return {"BINARY32", 2147483648.0, 0.0, 4294967295.0, 0x80000000u};
        case SampleType::Float32:
            return {"FLOAT32", 0.0, -3.4e38, 3.4e38, 0};
        case SampleType::Int16:
        default:
            return {"BINARY", 0.0, -32768.0, 32767.0, 0};
    }
}

// The shortest text that reads back as the same double ("1", "32768", "-3.4e+38").
std::string number(double value) {
    // The shortest form of a double needs at most 24 characters, so the conversion cannot run out
    // of room and its error code is not looked at.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void cfgLine(std::string& cfg, const std::string& text) { cfg += text + "\r\n"; }

// "dd/mm/yyyy,hh:mm:ss.uuuuuu" in local time.
std::string dateLine(uint64_t timeUs) {
    // Whole seconds go through the calendar conversion and the remainder is printed as the
    // six-digit fraction: 1500000 µs is second 1 and "500000".
    const std::time_t seconds = std::time_t(timeUs / 1000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d,%02d:%02d:%02d.%06u", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, unsigned(timeUs % 1000000));
    return text;
}

// Writes the low `bytes` bytes, least significant first whatever the host's byte order, and leaves
// p just past them: 0x1234 in two bytes is 34 12. Higher bytes are discarded.
void storeLe(uint8_t*& p, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) *p++ = uint8_t(value >> (8 * i));
}

}  // namespace

// Needs a positive rate, which exportComtrade() checks first. Example: 10000000 points at 1000 Hz
// span 1e10 µs, 2.5 times the limit, so the multiplier is 3 and the stamps stay below 3.4e9.
uint32_t comtradeTimeMultiplier(uint64_t points, double rate) {
    const double spanUs = double(points) * 1000000.0 / rate;
    return spanUs <= kTimeStampSpanUs ? 1 : uint32_t(std::ceil(spanUs / kTimeStampSpanUs));
}

// Checks the request before claiming any file, writes and closes the .cfg, streams the .dat, then
// renames both. Any return before outputs.keep() is a failure or a cancel, so a new step that can
// fail belongs above that call.
bool exportComtrade(const ExportJob& job) {
    const FileIndex& index = job.index;
    const ExportRequest& request = job.request;
    ExportResult& result = job.result;
    const FrameLayout& layout = index.ctx.layout;
    const double rate = index.ctx.sampleRate;
    // Zero means the start is unknown, and the .cfg has to state an absolute date and time.
    if (job.startTimeUs == 0)
        return failWriter(trText("COMTRADE 需要起始时间：这份录制没有记「开始时间」，请在上方手工填写这段的起始时间"),
                          result);
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(rate > 0)) return failWriter(trText("这份录制的采样率不是正数，无法写 COMTRADE"), result);
    // The product is taken in 128 bits so it cannot wrap before the comparison. Sample numbers
    // start at 1, so the last one equals the point count: a ratio of 8 with 536870912 frames makes
    // exactly 2^32 and is refused.
    const unsigned __int128 wide = (unsigned __int128)layout.oversampleRatio * job.count;
    if (wide >= ((unsigned __int128)1 << 32))
        return failWriter(trText("这一段的时间点超过 32 位 COMTRADE 采样序号的范围，请分段导出"), result);
    const uint64_t points = uint64_t(wide);
    const std::vector<uint32_t> analog = selectedIndices(request.channels.analog);
    const std::vector<uint32_t> digital = selectedIndices(request.channels.digital);
    if (analog.empty() && digital.empty()) return failWriter(trText("没有选中任何通道"), result);
    const StoredType stored = storedType(layout.sampleType);

    ExportOutputs outputs;
    std::string name;
    int code = 0;
    // The order of the extensions fixes the indices used from here on: 0 is the .cfg, 1 the .dat.
    switch (outputs.claimFiles(job.outputDir, job.baseName, {".cfg", ".dat"}, name, code)) {
        case ExportOutputs::Claim::NoName:
            return failWriter(trText("输出目录里找不到可用的文件名"), result);
        case ExportOutputs::Claim::Failed:
            return failWriter(trText("建不了 COMTRADE 输出文件"), result);
        case ExportOutputs::Claim::Claimed:
            break;
    }

    // The configuration, written whole before the data.
    const uint32_t timeMult = comtradeTimeMultiplier(points, rate);
    const std::string station = request.station.empty() ? folderName(index.dir) : request.station;
    const std::vector<std::string>& analogNames = index.storedAnalogNames;
    std::string cfg;
    cfgLine(cfg, comtradeName(station, "Korvessan") + ",Korvessan,1999");
    // Total, analog and digital counts: 3 analog channels and 16 bits give "19,3A,16D".
    cfgLine(cfg, std::to_string(analog.size() + digital.size()) + "," + std::to_string(analog.size()) + "A," +
                     std::to_string(digital.size()) + "D");
    // The first field counts the exported channels while the id keeps the recording's numbering:
    // choosing channels 0 and 4 gives "1,CH1" and "2,CH5".
    for (size_t k = 0; k < analog.size(); ++k) {
        const std::string id = "CH" + std::to_string(uint64_t(analog[k]) + 1);
        // The recording may hold fewer names than channels, so the index is checked and the id is
        // passed along as the fallback.
        const std::string recorded = analog[k] < analogNames.size() ? analogNames[analog[k]] : std::string();
        cfgLine(cfg, std::to_string(k + 1) + "," + id + ",," + comtradeName(recorded, id) + ",raw," + number(1.0) +
                         "," + number(stored.offset) + ",0," + number(stored.min) + "," + number(stored.max) +
                         ",1,1,P");
    }
    for (size_t k = 0; k < digital.size(); ++k) {
        const std::string id = "D" + std::to_string(uint64_t(digital[k]) + 1);
        const std::vector<std::string>& names = index.ctx.digitalNames;
        const std::string recorded = digital[k] < names.size() ? names[digital[k]] : std::string();
        cfgLine(cfg, std::to_string(k + 1) + "," + id + ",," + comtradeName(recorded, id) + ",0");
    }
    cfgLine(cfg, "50");
    // One sampling rate covers the whole file, so a single line follows with that rate and the
    // number of its last sample.
    cfgLine(cfg, "1");
    char rateText[32];
    const char* rateEnd = std::to_chars(rateText, rateText + sizeof rateText, rate, std::chars_format::general, 9).ptr;
    cfgLine(cfg, std::string(rateText, size_t(rateEnd - rateText)) + "," + std::to_string(points));
    cfgLine(cfg, dateLine(job.startTimeUs));
    cfgLine(cfg, dateLine(job.startTimeUs));  // an export has no trigger point of its own
    cfgLine(cfg, stored.fileType);
    // A reader multiplies each stamp by this factor, so it must be the same value that stampScale
    // divides by.
    cfgLine(cfg, std::to_string(timeMult));
    std::string error;
    if (!outputs.file(0).write(cfg.data(), cfg.size(), error) || !outputs.close(0, error))
        return failWriter(trFmt("写 CFG 文件失败：%s", outputs.partPath(0).c_str()), result);

    const std::string datFailed = trFmt("写 DAT 文件失败：%s", outputs.partPath(1).c_str());
    const FrameSamples samples(layout, analog, digital);
    const uint32_t valueBytes = layout.sampleBytes();
    // Sixteen bits to a word, rounded up: 17 bits take two words, none take none.
    const size_t statusWords = (digital.size() + 15) / 16;
    // Sample number and stamp, 4 bytes each, then values and status words. Three 16-bit channels
    // and 17 bits make 8 + 6 + 4 = 18 bytes. The record writer below must fill exactly this much.
    const size_t recordBytes = 8 + valueBytes * analog.size() + 2 * statusWords;
    TextOut out(outputs.file(1), kTextOutFlushBytes, recordBytes);
    const uint64_t frameBytes = layout.frameBytes();
    const uint32_t perFrame = samples.pointsPerFrame();
    // Stamp units per sample: at 1000 Hz with multiplier 3 it is 333.33, so sample 3 is stamped
    // 1000 and read back as 3000 µs.
    const double stampScale = 1000000.0 / (double(timeMult) * rate);
    std::vector<uint16_t> status(statusWords);
    uint64_t sample = 0;  // records written so far
    const ChunkLoop written = forEachChunk(
        index, job.beginFrame, job.count, job.cancel, job.progress,
        [&](const uint8_t* frames, uint64_t n, std::string& why) {
            for (uint64_t f = 0; f < n; ++f) {
                const uint8_t* frame = frames + f * frameBytes;
                for (uint32_t j = 0; j < perFrame; ++j, ++sample) {
                    uint8_t* p = reinterpret_cast<uint8_t*>(out.room());
                    storeLe(p, uint32_t(sample + 1), 4);
                    // Computed afresh from the sample index instead of by adding a step, so
                    // rounding errors do not build up over a long export.
                    storeLe(p, uint32_t(std::llround(double(sample) * stampScale)), 4);
                    for (size_t k = 0; k < analog.size(); ++k)
                        storeLe(p, samples.code(frame, k, j) ^ stored.flip, valueBytes);
                    if (statusWords) {
                        // Bits are only ever OR-ed in below, so the words left from the previous
                        // record have to be cleared.
                        std::fill(status.begin(), status.end(), 0);
                        const uint64_t word = samples.digitalWord(frame, j);
                        // Bits are packed by their place in the selection, not by their recorded
                        // number: the 17th selected bit, k = 16, lands in word 1, bit 0.
                        for (size_t k = 0; k < digital.size(); ++k)
                            if (samples.bit(word, k)) status[k / 16] |= uint16_t(1u << (k % 16));
                        for (const uint16_t w : status) storeLe(p, w, 2);
                    }
                    if (!out.commit(reinterpret_cast<char*>(p))) {
                        why = datFailed;
                        return false;
                    }
                }
            }
            return true;
        },
        error);
    if (written != ChunkLoop::Done) return stopWriter(written, error, result);
    // The buffered tail must reach the file before it is closed and renamed.
    if (!out.flush() || !outputs.close(1, error)) return failWriter(datFailed, result);

    for (const size_t i : {size_t(1), size_t(0)})  // the data first: a .cfg names a whole pair
        if (const int why = outputs.moveToFinal(i))
            return failWriter(trFmt("改名失败：%s", platform::systemErrorText(why).c_str()), result);

    // A size that cannot be read just adds nothing; the export has already succeeded by now.
    uint64_t bytes = 0;
    for (size_t i = 0; i < 2; ++i) {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(outputs.finalPath(i), ec);
        if (!ec) bytes += uint64_t(size);
    }
    result.ok = true;
    result.frames = job.count;
    result.bytes = bytes;
    result.files = {outputs.finalPath(0), outputs.finalPath(1)};
    result.outputPath = joinPath(job.outputDir, name);
    outputs.keep();
    return true;
}

}  // namespace dsp
