/*
 * Exports hand-made recordings as COMTRADE and compares the .cfg text and the .dat bytes with
 * values spelled out here. comtradeRequest() names the source, the folder and the start time,
 * runExport() does the work, and the tests then read back the files. The time zone is pinned
 * because the start time goes in as µs since the Unix epoch but comes out as local date and time.
 * The remaining tests cover the range limits: the time multiplier and the 32-bit sample number.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "ExportFixture.h"
#include "dsp/export/ExportWriters.h"

namespace {

using namespace exporttest;
using dsp::SampleType;

using ComtradeExport = InPinnedZone;

// The start time is always given here, so an export doesn't depend on the recording having one.
dsp::ExportRequest comtradeRequest(const std::string& source, const std::string& out) {
    dsp::ExportRequest request;
    request.sourcePath = source;
    request.outputDir = out;
    request.format = dsp::kExportComtrade;
    request.baseName = "B";
    request.startTimeUs = 1772665689000123;  // 2026-03-05 07:08:09.000123 in this zone
    return request;
}

// Little-endian frames of two Uint16 channels and 24 digital bits, one time point each.
std::vector<uint8_t> uint16Frames(const std::vector<std::array<uint16_t, 2>>& codes, uint32_t bits) {
    std::vector<uint8_t> out;
    for (const auto& c : codes) {
        // The digital bits come before the analog codes, lowest byte first: 0x30001 is stored as
        // 01 00 03.
        out.insert(out.end(), {0x5A, 0x5A, 0x5A, 0x5A, uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16)});
        for (const uint16_t v : c) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    return out;
}

TEST_F(ComtradeExport, TheConfigurationAndTheRecordsOfAUint16Recording) {
    kvtest::TempDir base("kv-export");
    const dsp::FrameLayout layout = layoutOf(2, 24, SampleType::Uint16);
    HandShard shard;
    shard.channelNames = {"Ua", "电压"};
    shard.digitalNames = {"trip", "a,b"};
    // Bits 0, 16 (the 17th) and 17 (not exported) set.
    const std::string source =
        handShard(base / "rec_01", layout, uint16Frames({{0, 65535}, {32768, 1}, {65535, 0}}, 0x30001), shard);
    // Given with a trailing separator: the station is still the folder's name.
    dsp::ExportRequest request = comtradeRequest(source + "/", base / "out");
    // Selects digital channels 0 to 16 of the 24. Seventeen need a second 16-bit status word, and
    // bit 17, set in the source, must not show up in it.
    request.channels.digital.assign(24, 0);
    std::fill(request.channels.digital.begin(), request.channels.digital.begin() + 17, 1);
    const Outcome run = runExport(request);
    ASSERT_TRUE(run.ok) << run.result.error;

    // Names that can't stand in the file give way to the channel's number: "电压" isn't ASCII and
    // becomes CH2, and "a,b" holds the field separator and becomes D2. The count 19 is 2 analog
    // plus 17 digital channels.
    std::string cfg =
        "rec_01,Korvessan,1999\r\n"
        "19,2A,17D\r\n"
        "1,CH1,,Ua,raw,1,32768,0,0,65535,1,1,P\r\n"
        "2,CH2,,CH2,raw,1,32768,0,0,65535,1,1,P\r\n"
        "1,D1,,trip,0\r\n"
        "2,D2,,D2,0\r\n";
    // The shard names only two digital channels, so the others up to the 17th go by their numbers.
    for (int n = 3; n <= 17; ++n)
        cfg += std::to_string(n) + ",D" + std::to_string(n) + ",,D" + std::to_string(n) + ",0\r\n";
    cfg +=
        "50\r\n"
        "1\r\n"
        "1000,3\r\n"
        "05/03/2026,07:08:09.000123\r\n"
        "05/03/2026,07:08:09.000123\r\n"
        "BINARY\r\n"
        "1\r\n";
    // The whole text is compared, so the CRLF line ends and the absence of anything after the last
    // line count as well.
    EXPECT_EQ(kvtest::fileText(base / "out/B.cfg"), cfg);
    // Sample number, time stamp in µs, the codes less 32768, then two status words (the 17th bit is bit 0
    // of the second).
    const std::vector<uint8_t> dat = {
        1, 0, 0, 0, 0x00, 0x00, 0, 0, 0x00, 0x80, 0xFF, 0x7F, 1, 0, 1, 0,  //
        2, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x00, 0x00, 0x01, 0x80, 1, 0, 1, 0,  //
        3, 0, 0, 0, 0xD0, 0x07, 0, 0, 0xFF, 0x7F, 0x00, 0x80, 1, 0, 1, 0,
    };
    // Code 0 is stored as -32768 (00 80) and 65535 as 32767 (FF 7F); the offset 32768 in the .cfg
    // undoes this. The stamps rise by 1000 µs (E8 03), which matches the rate of 1000. The last
    // word is 1 and not 3 because bit 17 was not selected.
    EXPECT_EQ(bytesOf(base / "out/B.dat"), dat);
}

TEST_F(ComtradeExport, EachSampleTypeStatesHowItsCodesReadBack) {
    kvtest::TempDir base("kv-export");
    // Each string joins the expected channel line and the expected file type with '|'. Unsigned
    // types carry half their range as offset, since their codes are stored as signed numbers; the
    // others have offset 0.
    const std::pair<SampleType, const char*> types[] = {
        {SampleType::Int16, "1,CH1,,CH1,raw,1,0,0,-32768,32767,1,1,P\r\n|BINARY"},
        {SampleType::Uint16, "1,CH1,,CH1,raw,1,32768,0,0,65535,1,1,P\r\n|BINARY"},
        {SampleType::Int32, "1,CH1,,CH1,raw,1,0,0,-2147483648,2147483647,1,1,P\r\n|BINARY32"},
        {SampleType::Uint32, "1,CH1,,CH1,raw,1,2147483648,0,0,4294967295,1,1,P\r\n|BINARY32"},
        {SampleType::Float32, "1,CH1,,CH1,raw,1,0,0,-3.4e+38,3.4e+38,1,1,P\r\n|FLOAT32"},
    };
    for (const auto& [type, expected] : types) {
        SCOPED_TRACE(expected);
        const dsp::FrameLayout layout = layoutOf(1, 0, type);
        const std::string source = handShard(base / "rec", layout, randomFrames(layout, 3));
        dsp::ExportRequest request = comtradeRequest(source, base / "out");
        request.station = "电站";  // not ASCII: the fallback
        const Outcome run = runExport(request);
        ASSERT_TRUE(run.ok) << run.result.error;
        // The output folder is kept from one type to the next, so later exports find the name B
        // taken. The path therefore comes from the result, where the .cfg is first.
        const std::string cfg = kvtest::fileText(run.result.files[0]);
        const std::string line = std::string(expected).substr(0, std::string(expected).find('|'));
        const std::string fileType = std::string(expected).substr(std::string(expected).find('|') + 1);
        // rfind() from position 0 finds the text only at the very start, so this is a prefix test.
        EXPECT_EQ(cfg.rfind("Korvessan,Korvessan,1999\r\n1,1A,0D\r\n" + line, 0), 0u) << cfg;
        EXPECT_NE(cfg.find("\r\n" + fileType + "\r\n1\r\n"), std::string::npos) << cfg;
        // The next type writes its shard to the same path and must not meet the old one.
        fs::remove_all(base / "rec");
    }
}

// Time stamps are divided by the multiplier to stay within 4e9. 400000 points at 100 a second last
// 4000 s, just 4e9 µs, and keep 1; one more point needs 2. 1e10 µs is 2.5 times the limit and is
// rounded up to 3.
TEST(ComtradeTimeMultiplier, GrowsOnlyWhenTheSpanPassesFourThousandSeconds) {
    EXPECT_EQ(dsp::comtradeTimeMultiplier(400000, 100), 1u);  // 4e9 µs
    EXPECT_EQ(dsp::comtradeTimeMultiplier(400001, 100), 2u);
    EXPECT_EQ(dsp::comtradeTimeMultiplier(1000000, 100), 3u);  // 1e10 µs
    EXPECT_EQ(dsp::comtradeTimeMultiplier(4294967295u, 1e6), 2u);
}

// Sample numbers have 32 bits: 2^32 time points are refused, 2^32 − 1 pass (the job is cancelled at its
// first report). The sources are sparse files of some 8.6 GB that take no disk.
TEST_F(ComtradeExport, AtMostTwoToTheThirtySecondMinusOneTimePoints) {
    kvtest::TempDir base("kv-export");
    // 65536 × 65536 is exactly 2^32, and 65537 × 65535 is one less. The first number is the time
    // points per frame, the second the frames.
    const std::pair<uint32_t, uint64_t> shapes[] = {{65536, 65536}, {65537, 65535}};
    for (const auto& [ratio, frames] : shapes) {
        SCOPED_TRACE(ratio);
        const dsp::FrameLayout layout = layoutOf(1, 0, SampleType::Int16, ratio);
        const std::string dir = base / ("rec" + std::to_string(ratio));
        fs::create_directories(dir);
        // The temporary stream creates an empty file and closes it at the end of the statement,
        // before resize_file() stretches it.
        std::ofstream(dir + "/wave_000.dat");
        fs::resize_file(dir + "/wave_000.dat", frames * layout.frameBytes());
        writeShardDescription(dir, layout, frames * layout.frameBytes(), HandShard{});
        std::atomic<bool> cancel{false};
        // Cancelling at the first report proves that the count was accepted without exporting four
        // thousand million points.
        const Outcome run =
            runExport(comtradeRequest(dir, base / "out"), &cancel, [&](const dsp::ExportProgress&) { cancel = true; });
        if (uint64_t(ratio) * frames >= (1ull << 32)) {
            EXPECT_EQ(run.result.error, "这一段的时间点超过 32 位 COMTRADE 采样序号的范围，请分段导出");
        } else {
            EXPECT_TRUE(run.result.cancelled) << run.result.error;
        }
        EXPECT_TRUE(listing(base / "out").empty());
    }
}

}  // namespace
