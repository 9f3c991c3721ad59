// Frames of any layout, exported as CSV and as COMTRADE: nothing crashes or reads outside a frame, and
// every value written is the one a plain byte-by-byte decode of the frame finds. The input is eight
// bytes of layout and selection, then the frames.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "dsp/core/JsonText.h"
#include "dsp/export/ExportCore.h"
#include "dsp/recording/Recorder.h"
#include "dsp/recording/ShardDescription.h"

namespace {

namespace fs = std::filesystem;

// Builds a small recording on disk from the input, exports it twice and compares each exported
// channel value with one decoded directly from the input bytes. The entry point writes the frames
// and their JSON description, then runs the export for CSV and for COMTRADE with the same request.
// plainCode and plainBit are the reference decoders for both formats; csvValueMatches turns a raw
// code into the expected text, while the COMTRADE records are compared as integers.
void require(bool condition) {
    if (!condition) std::abort();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample of channel c at point j, as its raw bits, byte by byte.
uint32_t plainCode(const dsp::FrameLayout& l, const uint8_t* frame, uint32_t c, uint32_t j) {
    // A frame is four sync bytes, the digital bytes of its points, then the samples. With 3
    // channels, ratio 2, 8 digital bits and Int16, channel 1 at point 1 has index 1 + 1 * 3 = 4
    // when interleaved, at byte 4 + 2 + 8 = 14; otherwise index 1 + 1 * 2 = 3, at byte 12.
    const uint32_t width = l.sampleBytes();
    const uint64_t index = l.interleaved ? c + uint64_t(j) * l.analogChannels : j + uint64_t(c) * l.oversampleRatio;
    const uint8_t* p = frame + 4 + uint64_t(l.oversampleRatio) * (l.digitalBits / 8) + width * index;
    uint32_t v = 0;
    // For a two-byte type the upper 16 bits stay 0, which the COMTRADE comparison relies on.
    for (uint32_t i = 0; i < width; ++i) v |= uint32_t(p[i]) << (8 * (l.bigEndian ? width - 1 - i : i));
    return v;
}

int plainBit(const dsp::FrameLayout& l, const uint8_t* frame, uint32_t b, uint32_t j) {
    const uint32_t n = l.digitalBits / 8;
    const uint8_t byte = frame[4 + uint64_t(j) * n + b / 8];  // channel b lives in byte b / 8 of the point
    // Channel 10 lies in byte 1 of its point, at bit 2, or at bit 5 when the most significant bit
    // comes first.
    return (byte >> (l.msbFirst ? 7 - b % 8 : b % 8)) & 1;
}

// The text of a code as the CSV must hold it, from the type's own reading of the bits.
bool csvValueMatches(const std::string& text, dsp::SampleType type, uint32_t code) {
    switch (type) {
        case dsp::SampleType::Int16:
            // The cast gives the bits their sign back: code 65535 must read -1 here, but 65535 as
            // Uint16.
            return text == std::to_string(int16_t(code));
        case dsp::SampleType::Uint16:
            return text == std::to_string(uint16_t(code));
        case dsp::SampleType::Int32:
            return text == std::to_string(int32_t(code));
        case dsp::SampleType::Uint32:
            return text == std::to_string(code);
        case dsp::SampleType::Float32: {
            float value;
            std::memcpy(&value, &code, 4);
            char expected[64];
            // Nine significant digits are enough to tell any two different finite float values
            // apart.
            std::snprintf(expected, sizeof expected, "%.9g", double(value));
            return text == expected;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    dsp::FrameLayout layout;
    // At most 8 analog channels, so that byte 5 has a selection bit for each.
    layout.analogChannels = data[0] % 9;
    layout.digitalBits = 8 * (data[1] % 9);
    layout.sampleType = dsp::SampleType(data[2] % 5);
    layout.bigEndian = data[3] & 1;
    layout.msbFirst = data[3] & 2;
    layout.interleaved = data[3] & 4;
    layout.oversampleRatio = 1 + data[4] % 8;
    std::string error;
    if (!layout.isValid(error)) return 0;
    const uint64_t frameBytes = layout.frameBytes();
    // Whole frames only, at most 64, which bounds the files and the loops; bytes beyond them are
    // ignored.
    const uint64_t frames = std::min<uint64_t>((size - 8) / frameBytes, 64);
    if (frames == 0) return 0;
    std::vector<uint8_t> analog(layout.analogChannels), digital(layout.digitalBits);
    for (uint32_t c = 0; c < analog.size(); ++c) analog[c] = (data[5] >> c) & 1;
    // Even channels look in byte 6 and odd ones in byte 7, at the bit numbered by their group of
    // eight: channel 19 follows bit 2 of byte 7.
    for (uint32_t b = 0; b < digital.size(); ++b) digital[b] = (data[6 + b % 2] >> (b / 8)) & 1;

    const fs::path dir = kvfuzz::scratchDir("export-rows");
    // Removes the output of an earlier run, so that no old file can be taken for a new result.
    fs::remove_all(dir / "out");
    const std::string source = (dir / "rec").string();
    fs::create_directories(source);
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the export opens it.
    std::ofstream(source + "/wave_000.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 8), long(frames * frameBytes));
    dsp::Recorder::Config config;
    config.layout = layout;
    config.framePeriodUs = 1000;
    dsp::ShardProgress shard;
    // Must equal the size of the data file written above.
    shard.rawBytes = frames * frameBytes;
    shard.startTimeUs = 1772665689000000;
    std::string text;
    require(dsp::dumpJson(dsp::shardDescription(config, shard, nlohmann::json(), nlohmann::json()), 4, text, error));
    std::ofstream(source + "/wave_000.json", std::ios::binary | std::ios::trunc) << text;

    dsp::ExportRequest request;
    request.sourcePath = source;
    request.outputDir = (dir / "out").string();
    request.channels = {analog, digital};
    request.csvBom = false;
    // Without a header the first line is already point 0, so lines and points count together.
    request.csvHeader = false;
    request.baseName = "f";
    // Selected channel numbers in ascending order, which is also the column order expected of both
    // exports.
    std::vector<uint32_t> a, d;
    for (uint32_t c = 0; c < analog.size(); ++c)
        if (analog[c]) a.push_back(c);
    for (uint32_t b = 0; b < digital.size(); ++b)
        if (digital[b]) d.push_back(b);
    const std::atomic<bool> cancel{false};
    dsp::ExportResult result;
    const auto nothing = [](const dsp::ExportProgress&) {};
    const uint32_t ratio = layout.oversampleRatio;
    // Points run on across frames: with ratio 4, point 9 is sample 1 of frame 2.
    const auto frameAt = [&](uint64_t point) { return data + 8 + (point / ratio) * frameBytes; };

    request.format = dsp::kExportCsv;
    const bool csvOk = dsp::runExport(request, cancel, nothing, result);
    // The export must fail exactly when no channel is selected. The sync bytes of the frames are
    // arbitrary input, so they must not decide it.
    require(csvOk == !(a.empty() && d.empty()));
    if (csvOk) {
        std::istringstream rows(readAll(result.outputPath));
        std::string row;
        uint64_t point = 0;
        for (; std::getline(rows, row); ++point) {
            std::vector<std::string> fields;
            std::stringstream split(row);
            for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
            // Field 0 comes before the channels and is not compared; the analog columns follow,
            // then the digital ones.
            require(fields.size() == 1 + a.size() + d.size());
            for (size_t k = 0; k < a.size(); ++k)
                require(csvValueMatches(fields[1 + k], layout.sampleType,
                                        plainCode(layout, frameAt(point), a[k], uint32_t(point % ratio))));
            for (size_t k = 0; k < d.size(); ++k)
                require(fields[1 + a.size() + k] ==
                        std::to_string(plainBit(layout, frameAt(point), d[k], uint32_t(point % ratio))));
        }
        // Catches missing and surplus rows, which the comparison of each row cannot see.
        require(point == frames * ratio);
    }

    request.format = dsp::kExportComtrade;
    // Unlike the CSV export, a refusal is accepted here and ends the run.
    if (dsp::runExport(request, cancel, nothing, result)) {
        const std::string dat = readAll(result.files[1]);
        const uint32_t width = layout.sampleBytes();
        const size_t words = (d.size() + 15) / 16;
        // Eight leading bytes, the analog samples, then the bits in 16-bit words: 3 Int16 channels
        // and 17 bits give 8 + 6 + 4 = 18 bytes.
        const size_t record = 8 + width * a.size() + 2 * words;
        require(dat.size() == frames * ratio * record);
        const auto le = [&](size_t at, uint32_t bytes) {
            uint32_t v = 0;
            // The cast to uint8_t prevents a negative char from spreading its sign over the higher
            // bytes.
            for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(dat[at + i])) << (8 * i);
            return v;
        };
        const bool unsignedType =
            layout.sampleType == dsp::SampleType::Uint16 || layout.sampleType == dsp::SampleType::Uint32;
        for (uint64_t point = 0; point < frames * ratio; ++point) {
            const size_t at = point * record;
            // Record numbers start at 1. The four bytes after the number are not compared.
            require(le(at, 4) == point + 1);
            for (size_t k = 0; k < a.size(); ++k) {
                const uint32_t code = plainCode(layout, frameAt(point), a[k], uint32_t(point % ratio));
                const uint32_t top = 1u << (8 * width - 1);
                // Unsigned codes are expected shifted down by half their range, which flips the
                // top bit: for Uint16, 0 becomes 0x8000, or -32768, and 65535 becomes 0x7FFF, or
                // 32767.
                require(le(at + 8 + width * k, width) == (unsignedType ? code ^ top : code));
            }
            for (size_t k = 0; k < d.size(); ++k) {
                // Bits are packed by their place in the selection, not by channel number, lowest
                // bit first: the selected bit with k = 17 is bit 1 of word 1.
                const uint32_t word = le(at + 8 + width * a.size() + 2 * (k / 16), 2);
                require(int((word >> (k % 16)) & 1) == plainBit(layout, frameAt(point), d[k], uint32_t(point % ratio)));
            }
        }
    }
    return 0;
}
