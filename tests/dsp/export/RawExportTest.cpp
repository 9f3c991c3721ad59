/*
 * Exports spans of frames from a recording as raw copies and checks that each result is itself a
 * complete recording. Most tests write a source into a temporary directory, run one request
 * through runExport, then read the exported directory back from disk. The data is judged byte for
 * byte against the source stream by two readers, and the JSON beside it by its members. The rest
 * pins down how positions on the time axis, start times and copied sections carry over when the
 * span begins inside the source, lies in a later run or has no start time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ExportFixture.h"
#include "dsp/recording/FileIndex.h"
#include "dsp/recording/RecordingDir.h"

namespace {

using namespace exporttest;

// Wall-clock microseconds since the epoch, the unit of the export time in the JSON. Reading it
// before and after an export brackets that stamp without a fixed tolerance.
uint64_t nowUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// The base name is fixed, so two exports into one output directory compete for the same folder
// name, which the first test uses to see the numbered suffix. A count of 0 asks for everything
// from the start of the run to its end. The run and the start time keep their defaults unless a
// test sets them afterwards.
dsp::ExportRequest rawRequest(const std::string& source, const std::string& out, uint64_t begin, uint64_t count) {
    dsp::ExportRequest request;
    request.sourcePath = source;
    request.outputDir = out;
    request.beginFrame = begin;
    request.frameCount = count;
    request.baseName = "span";
    return request;
}

// What the reader and the independent reader of the recording format find in an export of frames
// [begin, begin + count) of `stream`.
void expectRecordingOf(const std::string& dir, const std::vector<uint8_t>& stream, uint64_t begin, uint64_t count,
                       uint64_t frameBytes) {
    // Frame numbers become byte offsets here: with begin 123 and count 456 the slice runs from 123
    // * frameBytes up to, but not including, 579 * frameBytes.
    const std::vector<uint8_t> span(stream.begin() + long(begin * frameBytes),
                                    stream.begin() + long((begin + count) * frameBytes));
    EXPECT_EQ(kvtest::readRecording(dir).stream, span);
    // The data file holds the plain frame bytes with nothing around them, so comparing the whole
    // file also catches a stray header or trailer.
    EXPECT_EQ(bytesOf(dir + "/wave_000.dat"), span);
    dsp::FileIndex index;
    std::string error;
    // A failed ASSERT leaves only this helper and not the calling test, so the caller's later
    // checks still run.
    ASSERT_TRUE(index.open(dir, dsp::FileIndex::WholeDirectory, error)) << error;
    EXPECT_EQ(index.warnings, "");
    ASSERT_EQ(index.runs.size(), 1u);
    EXPECT_EQ(index.runFrames, count);
    std::vector<uint8_t> frames;
    // Frames are addressed from the start of the exported recording, so the read begins at 0 even
    // when the span began later in the source.
    ASSERT_TRUE(index.readFrames(0, count, frames, error)) << error;
    EXPECT_EQ(frames, span);
}

TEST(RawExport, ASpanBecomesARecordingOfExactlyItsFrames) {
    const std::vector<uint8_t>& stream = readertest::countingStream();
    const uint64_t frameBytes = readertest::countingLayout().frameBytes();
    // The source is written plain and then compressed, while the expectations stay the same: the
    // export holds uncompressed frames either way.
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        kvtest::TempDir base("kv-export");
        readertest::RecordingSettings settings;
        settings.compress = compress;
        // Three root sections that are JSON objects. They should reach the export unchanged, and
        // each is compared separately below.
        settings.extraRootJson = R"({"画布布局": {"canvases": []}, "派生信号": {"defs": [1]},
                                    "硬件配置": {"analog_channels": {"info_channel": 2}}})";
        const std::string source = readertest::record(base / "rec", stream, settings);
        const json sourceRecord = json::parse(kvtest::fileText(source + "/wave_000.json"))["录波"];
        // The first pair is the whole recording, since a count of 0 means up to the end. The
        // second starts and stops inside it, so every offset derived from begin is nonzero.
        const std::pair<uint64_t, uint64_t> spans[] = {{0, 0}, {123, 456}};
        for (const auto& [begin, count] : spans) {
            const uint64_t before = nowUs();
            const Outcome run = runExport(rawRequest(source, base / "out", begin, count));
            ASSERT_TRUE(run.ok) << run.result.error;
            const uint64_t frames = count ? count : stream.size() / frameBytes;
            const std::string dir = run.result.outputPath;
            // Both spans go to the same output directory. The first takes the plain name, and the
            // second finds it occupied and gets the suffix _2 instead of overwriting it.
            EXPECT_EQ(dir, base / (begin ? "out/span_2" : "out/span"));
            EXPECT_EQ(run.result.files, (std::vector<std::string>{dir + "/wave_000.dat", dir + "/wave_000.json"}));
            EXPECT_EQ(run.result.frames, frames);
            EXPECT_EQ(run.result.bytes, frames * frameBytes);
            expectRecordingOf(dir, stream, begin, frames, frameBytes);

            const std::string text = kvtest::fileText(dir + "/wave_000.json");
            // Looks at the raw text because parsing drops the indentation and layout. Searching
            // backwards from position 0 can match only at the very start, so this is a prefix
            // test.
            EXPECT_EQ(text.rfind("{\n  \"导出说明\": {\n    \"导出帧数\"", 0), 0u) << text.substr(0, 80);
            const json root = json::parse(text);
            const json& record = root["录波"];
            // The source starts at time point 1000 and each frame holds two points, so frame 123
            // sits at point 1246.
            const uint64_t point = 1000 + 2 * begin;
            // At 100 microseconds a frame, a span from frame 123 starts 12300 microseconds after
            // the source.
            const uint64_t startUs = sourceRecord["开始时间_us"].get<uint64_t>() + begin * 100;  // 2 points at 20 kHz
            // Comparing the whole object means an unexpected extra member fails as well as a wrong
            // one. Shard, byte and frame positions restart at 0 because the export is a new
            // recording, while the two time point members keep the place on the source's axis.
            EXPECT_EQ(record, json({{"版本", 2},
                                    {"程序版本", KV_PROGRAM_VERSION},
                                    {"分片序号", 0},
                                    {"数据文件", "wave_000.dat"},
                                    {"raw_bytes", frames * frameBytes},
                                    {"帧数", frames},
                                    {"起始全局字节", 0},
                                    {"起始帧序号", 0},
                                    {"time_axis_start_offset", point},
                                    {"session_start_time_point", point},
                                    {"dropped_bytes_so_far", 0},
                                    {"开始时间_us", startUs},
                                    {"frame_layout", sourceRecord["frame_layout"]},
                                    {"channel_names", {"ua", "ub", "", ""}},
                                    {"digital_channel_names", {"run"}},
                                    {"compression", {{"algo", "none"}}}}));
            EXPECT_EQ(root["画布布局"], json({{"canvases", json::array()}}));
            EXPECT_EQ(root["派生信号"], json({{"defs", {1}}}));
            EXPECT_EQ(root["硬件配置"], json({{"analog_channels", {{"info_channel", 2}}}}));
            const json& note = root["导出说明"];
            EXPECT_EQ(note["源目录"], source);
            // Runs are numbered from 1 in the note, though the request counts them from 0.
            EXPECT_EQ(note["源段"], 1);
            EXPECT_EQ(note["源起始帧"], begin);
            EXPECT_EQ(note["导出帧数"], frames);
            EXPECT_EQ(note["源丢弃字节"], 0);
            EXPECT_GE(note["导出时间_us"].get<uint64_t>(), before);
            EXPECT_LE(note["导出时间_us"].get<uint64_t>(), nowUs());
            // The record, the export note and the three copied sections make five, so nothing else
            // may appear at the root.
            EXPECT_EQ(root.size(), 5u);
        }
    }
}

TEST(RawExport, TheSecondRunKeepsItsPlaceOnTheTimeAxis) {
    kvtest::TempDir base("kv-export");
    const std::vector<uint8_t>& stream = readertest::countingStream();
    const uint64_t frameBytes = readertest::countingLayout().frameBytes();
    const std::string source = readertest::record(base / "rec", stream);
    const std::string shard2 = source + dsp::shardFileName(2, ".json");
    // Shard 3 becomes the first shard of the second run once shard 2 is gone, so its starting
    // frame number is where that run begins in the original stream.
    const uint64_t runStart =
        json::parse(kvtest::fileText(source + dsp::shardFileName(3, ".json")))["录波"]["起始帧序号"];
    // Removing both files of shard 2 leaves a hole in the frame numbers, which splits the source
    // into two runs.
    fs::remove(shard2);
    fs::remove(source + dsp::shardFileName(2, ".dat"));

    // The source is named by one of its JSON files instead of its directory, yet the note must
    // still give the directory.
    dsp::ExportRequest request = rawRequest(source + dsp::shardFileName(0, ".json"), base / "out", 10, 20);
    request.run = 1;
    const Outcome run = runExport(request);
    ASSERT_TRUE(run.ok) << run.result.error;
    // The request counts frame 10 from the start of the run, whereas the stream counts from the
    // start of the recording, hence the added runStart.
    expectRecordingOf(run.result.outputPath, stream, runStart + 10, 20, frameBytes);
    const json root = json::parse(kvtest::fileText(run.result.outputPath + "/wave_000.json"));
    EXPECT_EQ(root["导出说明"]["源段"], 2);
    EXPECT_EQ(root["导出说明"]["源起始帧"], 10);
    EXPECT_EQ(root["导出说明"]["源目录"], source);
    EXPECT_EQ(root["录波"]["time_axis_start_offset"], 1000 + 2 * (runStart + 10));
    // The source was recorded without these sections, so the export must not invent empty ones.
    EXPECT_EQ(root.count("画布布局") + root.count("派生信号") + root.count("硬件配置"), 0u);
}

TEST(RawExport, WithoutAStartTimeOrAnObjectSectionTheirMembersAreLeftOut) {
    kvtest::TempDir base("kv-export");
    const dsp::FrameLayout layout = layoutOf(2, 8, dsp::SampleType::Int16);
    HandShard shard;
    // An array and a string stand where objects are expected, and the third section is absent. All
    // three cases must end with no section in the export.
    shard.extraRoot = {{"画布布局", json::array({1})}, {"派生信号", "text"}};
    const std::string source = handShard(base / "rec", layout, randomFrames(layout, 10), shard);
    const Outcome run = runExport(rawRequest(source, base / "out", 0, 0));
    ASSERT_TRUE(run.ok) << run.result.error;
    const json root = json::parse(kvtest::fileText(run.result.outputPath + "/wave_000.json"));
    // The shard carries no start time, so the member is missing altogether instead of being
    // written as 0.
    EXPECT_EQ(root["录波"].count("开始时间_us"), 0u);
    EXPECT_EQ(root["录波"].count("trigger"), 0u);
    EXPECT_EQ(root.count("画布布局") + root.count("派生信号") + root.count("硬件配置"), 0u);
}

// The start time belongs to the session's first time point: a span 1000 points into a recording whose
// session began 5000 points before its first shard starts 1000 points after the start time, not 6000.
TEST(RawExport, TheSpansStartTimeCountsFromTheRecordingsStart) {
    kvtest::TempDir base("kv-export");
    const dsp::FrameLayout layout = layoutOf(1, 0, dsp::SampleType::Int16, 4);
    HandShard shard;
    shard.sessionStartTimePoint = 5000;
    shard.startTimeUs = 1772665689000000;
    shard.framePeriodUs = 1000;  // 4000 points per second
    const std::string source = handShard(base / "rec", layout, randomFrames(layout, 600), shard);
    // A request start time of 0 means it is derived: 250 frames of 1000 microseconds add 250000 to
    // the recording's start. A nonzero one is taken as the start of the span itself, with no
    // offset added.
    for (const auto& [given, expected] : std::vector<std::pair<uint64_t, uint64_t>>{
             {0, 1772665689000000 + 250000}, {1772665000000000, 1772665000000000}}) {
        dsp::ExportRequest request = rawRequest(source, base / "out", 250, 10);
        request.startTimeUs = given;
        const Outcome run = runExport(request);
        ASSERT_TRUE(run.ok) << run.result.error;
        const json root = json::parse(kvtest::fileText(run.result.outputPath + "/wave_000.json"));
        EXPECT_EQ(root["录波"]["开始时间_us"], expected);
        // Four points per frame put frame 250 at 1000 points past the first shard's 5000. The
        // start time given in the request does not move this position.
        EXPECT_EQ(root["录波"]["time_axis_start_offset"], 5000 + 1000);
    }
}

TEST(RawExport, AFolderNameThatIsNotUtf8IsNotedWithReplacementCharacters) {
    kvtest::TempDir base("kv-export");
    const dsp::FrameLayout layout = layoutOf(2, 8, dsp::SampleType::Int16);
    // The bytes ff and fe can never occur in UTF-8, but they are legal in a Linux file name, so
    // the source must still open under its raw name.
    const std::string source = handShard(base / "rec\xff\xfe", layout, randomFrames(layout, 10));
    const Outcome run = runExport(rawRequest(source, base / "out", 0, 0));
    ASSERT_TRUE(run.ok) << run.result.error;
    EXPECT_EQ(run.result.outputPath, base / "out/span");
    const json root = json::parse(kvtest::fileText(run.result.outputPath + "/wave_000.json"));
    // Each bad byte turns into one U+FFFD, encoded as ef bf bd, which keeps the JSON text valid
    // UTF-8.
    EXPECT_EQ(root["导出说明"]["源目录"], base / "rec\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
