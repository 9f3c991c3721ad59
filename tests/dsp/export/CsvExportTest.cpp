/*
 * Exports small hand-made recordings as CSV and compares the text, from the optional byte order
 * mark through the quoted header to the rows. The codes of countingFrames() follow from the frame
 * number, so each expected row can be worked out by hand. A second test checks how named and
 * unnamed channels are told apart, in CSV and in the description that a raw export writes.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"

namespace {

using namespace exporttest;
using dsp::SampleType;

// Frames of two Int16 channels and 8 digital bits, one time point each: codes (c, -c) and bits c.
std::vector<uint8_t> countingFrames(int frames) {
    std::vector<uint8_t> out;
    for (int c = 0; c < frames; ++c) {
        // Negation modulo 2^16 gives the Int16 code of -c: for c = 1 it is 0xFFFF, stored as FF
        // FF.
        const auto minus = uint16_t(-c);
        out.insert(out.end(), {0x5A, 0x5A, 0x5A, 0x5A, uint8_t(c), uint8_t(c), uint8_t(c >> 8), uint8_t(minus),
                               uint8_t(minus >> 8)});
    }
    return out;
}

TEST(CsvExport, TablesAsASpreadsheetReadsThem) {
    kvtest::TempDir base("kv-export");
    const dsp::FrameLayout layout = layoutOf(2, 8, SampleType::Int16);
    HandShard shard;
    shard.channelNames = {"a,b", "say \"hi\""};
    shard.digitalNames = {"", "run"};
    const std::string source = handShard(base / "rec", layout, countingFrames(9), shard);  // 1000 points/s
    struct Case {
        const char* what;
        char separator;
        bool bom, header;
        uint32_t decimation;
        std::vector<uint8_t> analog, digital;
        std::string text;
    };
    // An empty analog list exports every analog channel, while a list of zeros selects none.
    // Decimation 4 keeps points 0, 4 and 8, at 4 ms steps; 0 works like 1 and keeps every point. A
    // name is quoted when it holds the separator in use or a quote, so "a,b" is quoted with ','
    // but not with ';'.
    const Case cases[] = {
        {"a quoted header, every point",
         ',',
         true,
         true,
         1,
         {},
         {1, 1, 0, 0, 0, 0, 0, 0},
         "\xEF\xBB\xBFtime_s,\"CH1 a,b\",\"CH2 say \"\"hi\"\"\",D0,D1 run\n"},
        {"the other separator quotes other names",
         ';',
         false,
         true,
         4,
         {},
         {0, 1, 0, 0, 0, 0, 0, 0},
         "time_s;CH1 a,b;\"CH2 say \"\"hi\"\"\";D1 run\n"
         "0.000000000;0;0;0\n"
         "0.004000000;4;-4;0\n"
         "0.008000000;8;-8;0\n"},
        {"no BOM, no header: the first time value first",
         ',',
         false,
         false,
         0,
         {0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0},
         "0.000000000,0\n0.001000000,-1\n0.002000000,-2\n0.003000000,-3\n0.004000000,-4\n0.005000000,-5\n"
         "0.006000000,-6\n0.007000000,-7\n0.008000000,-8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dsp::ExportRequest request;
        request.sourcePath = source;
        request.outputDir = base / "out";
        request.format = dsp::kExportCsv;
        request.baseName = "t";
        request.csvSeparator = c.separator;
        request.csvBom = c.bom;
        request.csvHeader = c.header;
        request.decimation = c.decimation;
        request.channels = {c.analog, c.digital};
        const Outcome run = runExport(request);
        ASSERT_TRUE(run.ok) << run.result.error;
        const std::string text = kvtest::fileText(run.result.outputPath);
        // Only as much as the case spells out is compared: the first gives just its header line,
        // the others their full tables.
        EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        // Frees the name for the next case.
        fs::remove_all(base / "out");
    }
}

// Only a name stored empty is unnamed: a channel really named like its column keeps its name.
TEST(CsvExport, ANameThatReadsLikeTheColumnIsStillAName) {
    kvtest::TempDir base("kv-export");
    HandShard shard;
    shard.channelNames = {"Ua", "CH2"};  // a third channel without a name
    // One frame: 4 leading bytes, then three Int16 samples of zero.
    const std::vector<uint8_t> frame = {0x5A, 0x5A, 0x5A, 0x5A, 0, 0, 0, 0, 0, 0};
    const std::string source = handShard(base / "rec", layoutOf(3, 0, SampleType::Int16), frame, shard);
    dsp::ExportRequest request;
    request.sourcePath = source;
    request.outputDir = base / "out";
    request.format = dsp::kExportCsv;
    // Otherwise the byte order mark would stand before the expected header.
    request.csvBom = false;
    Outcome run = runExport(request);
    ASSERT_TRUE(run.ok) << run.result.error;
    // The second column reads "CH2 CH2", its label followed by its name; the third has only its
    // label.
    EXPECT_EQ(kvtest::fileText(run.result.outputPath), "time_s,CH1 Ua,CH2 CH2,CH3\n0.000000000,0,0,0\n");

    request.format = dsp::kExportRaw;
    run = runExport(request);
    ASSERT_TRUE(run.ok) << run.result.error;
    const json description = json::parse(kvtest::fileText(run.result.outputPath + "/wave_000.json"));
    // The raw export writes one name per channel, so the missing third name is stored as an empty
    // string and stays unnamed when read again.
    EXPECT_EQ(description["录波"]["channel_names"], json({"Ua", "CH2", ""}));
}

}  // namespace
