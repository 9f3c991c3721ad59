// CSV and COMTRADE exports of every kind of layout, checked value for value by an independent reader
// (check_export.py) that decodes the source recording itself; a zstd-compressed twin of each source
// must give the same files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "ExportFixture.h"
#include "platform/Spawn.h"

namespace {

using namespace exporttest;
using dsp::SampleType;

// One source layout with the export options to try on it. The defaults are the plain case: comma
// separator, byte order mark, header line, no decimation, start at frame 0. A test case therefore
// sets only what it departs from, and both formats are exported from the same values.
struct Case {
    const char* name = "";
    dsp::FrameLayout layout;
    std::vector<std::string> analogNames;
    std::vector<std::string> digitalNames;
    std::vector<uint8_t> analog;   // empty: every channel
    std::vector<uint8_t> digital;  // empty: every bit
    char separator = ',';
    bool bom = true;
    bool header = true;
    uint32_t decimation = 1;
    uint64_t begin = 0;
    uint64_t count = 0;
    uint64_t startTimeUs = 0;  // 0: the recording's
    std::string station;
};

// Gives n flags with the first `set` of them on. `set` must not exceed n, or the fill would run
// past the end of the vector.
std::vector<uint8_t> firstOf(size_t n, size_t set) {
    std::vector<uint8_t> flags(n, 0);
    std::fill(flags.begin(), flags.begin() + long(set), 1);
    return flags;
}

// Leaves each index divisible by 3 unnamed, so 0, 3 and 6 are empty while 1 and 2 become "bit1"
// and "bit2". Named and fallback columns thus alternate in one export.
std::vector<std::string> bitNames(size_t n) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back(i % 3 ? "bit" + std::to_string(i) : "");
    return names;
}

// Starts from a fresh Case, so assigning its result to a reused variable also drops the options of
// the case before.
Case make(const char* name, const dsp::FrameLayout& layout, std::vector<std::string> analogNames = {},
          std::vector<std::string> digitalNames = {}) {
    Case c;
    c.name = name;
    c.layout = layout;
    c.analogNames = std::move(analogNames);
    c.digitalNames = std::move(digitalNames);
    return c;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back(make("int16 interleaved little-endian, names to quote and to fall back",
                       layoutOf(4, 8, SampleType::Int16), {"Ua", "电压", "a,b", "q\"x"}, {"trip"}));
    // 300 frames at ratio 4 are 1200 samples, and a stride of 3 makes 400 rows of them. The 17
    // chosen bits are one more than a 16-bit COMTRADE status word holds, so a second word is
    // needed.
    Case c = make("uint16 channel-major big-endian ratio 4, 17 of 24 bits, decimation 3",
                  layoutOf(3, 24, SampleType::Uint16, 4, true, false), {"ia"}, bitNames(24));
    c.digital = firstOf(24, 17);
    c.separator = ';';
    c.bom = false;
    c.decimation = 3;
    c.begin = 13;
    c.count = 300;
    c.startTimeUs = 1772665689000123;
    all.push_back(c);
    c = make("int32 big-endian ratio 4, analog only, no header", layoutOf(2, 0, SampleType::Int32, 4, true),
             {"Ua", ""});
    c.header = false;
    // The recording has 1000 frames, so this span is the last frame alone: four samples at ratio
    // 4.
    c.begin = 999;
    all.push_back(c);
    c = make("uint32 channel-major, a choice of channels", layoutOf(5, 16, SampleType::Uint32, 1, false, false),
             {"a", "b", "c", "d", "e"}, bitNames(16));
    // Picks channels 0, 2 and 4 and bits 1, 2 and 15. The gaps matter: a writer that took the
    // first three of each would put wrong values under the right number of columns.
    c.analog = {1, 0, 1, 0, 1};
    c.digital = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // A .cfg line is comma-separated, so this comma would split the station field if it were
    // written as it stands.
    c.station = "rec,01";
    c.count = 5000;  // beyond the run: to its end
    all.push_back(c);
    // 3 does not divide 4, so a stride that runs on across frames lands on samples 0 and 3 of the
    // first frame, 2 of the second and 1 of the third.
    c = make("float32 ratio 4, decimation 3", layoutOf(3, 8, SampleType::Float32, 4), {"u", "v", "w"}, {"x"});
    c.decimation = 3;
    c.station = "Bay 7";
    all.push_back(c);
    all.push_back(make("float32 big-endian channel-major ratio 2, msb-first bits",
                       layoutOf(2, 8, SampleType::Float32, 2, true, false, true)));
    all.push_back(make("digital only, big-endian msb-first", layoutOf(0, 24, SampleType::Int16, 1, true, true, true),
                       {}, bitNames(24)));
    c = make("analog flags all off: the digital bits alone", layoutOf(4, 16, SampleType::Int16, 2));
    // Four zeros for four channels mean no channel at all, whereas an empty vector would mean
    // every channel.
    c.analog = std::vector<uint8_t>(4, 0);
    c.separator = ';';
    all.push_back(c);
    return all;
}

// Only the format and the output folder differ between the requests of one case. The fixed base
// name is what lets the test expect B.csv, B.cfg and B.dat.
dsp::ExportRequest requestOf(const Case& c, const std::string& source, const std::string& out, uint8_t format) {
    dsp::ExportRequest r;
    r.sourcePath = source;
    r.beginFrame = c.begin;
    r.frameCount = c.count;
    r.format = format;
    r.channels = {c.analog, c.digital};
    r.csvSeparator = c.separator;
    r.csvBom = c.bom;
    r.csvHeader = c.header;
    r.decimation = c.decimation;
    r.startTimeUs = c.startTimeUs;
    r.station = c.station;
    r.outputDir = out;
    r.baseName = "B";
    return r;
}

// Spells the flags out for the reader script, one number per channel or bit. A vector of any other
// length than n counts as "all": {} with n = 4 becomes 1, 1, 1, 1.
std::vector<int> flagsOf(const std::vector<uint8_t>& flags, uint32_t n) {
    if (flags.size() != n) return std::vector<int>(n, 1);
    return std::vector<int>(flags.begin(), flags.end());
}

// Hands the case to the Python script as a JSON file whose path is its only argument. Exit code 0
// means that it agreed; otherwise its output becomes the failure message. The ASSERT leaves this
// helper only, so the calling test goes on to its next check.
void runReader(const json& description, const std::string& where) {
    kvtest::writeText(where, description.dump());
    platform::RunResult run;
    std::string error;
    ASSERT_TRUE(platform::runProgram(
        {KV_PYTHON3, std::string(KV_SOURCE_DIR) + "/tests/dsp/export/check_export.py", where}, {}, run, error))
        << error;
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

using ExportFormats = InPinnedZone;

TEST_F(ExportFormats, AnIndependentReaderFindsEveryValueAndTheZstdTwinWritesTheSameFiles) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir base("kv-export");
        readertest::RecordingSettings settings;
        settings.channelNames = c.analogNames;
        settings.digitalNames = c.digitalNames;
        settings.framePeriodUs = 250;
        // The generator has a fixed seed, so a failing case fails again with the same bytes. Both
        // recordings below are made from this one vector.
        const std::vector<uint8_t> frames = randomFrames(c.layout, 1000);
        const std::string plain = recordFrames(base / "plain", c.layout, frames, settings);
        // Nothing but the compression changes between the two recordings, so a difference in their
        // exports can come only from reading the compressed blocks.
        settings.compress = true;
        const std::string packed = recordFrames(base / "packed", c.layout, frames, settings);

        const Outcome csv = runExport(requestOf(c, plain, base / "out", dsp::kExportCsv));
        ASSERT_TRUE(csv.ok) << csv.result.error;
        // Goes into the folder that already holds B.csv. The expected names below stay B.cfg and
        // B.dat, because a file of the other format does not make the base name taken.
        const Outcome cfg = runExport(requestOf(c, plain, base / "out", dsp::kExportComtrade));
        ASSERT_TRUE(cfg.ok) << cfg.result.error;
        EXPECT_EQ(csv.result.files, std::vector<std::string>{base / "out/B.csv"});
        EXPECT_EQ(csv.result.outputPath, base / "out/B.csv");
        EXPECT_EQ(csv.result.bytes, fs::file_size(base / "out/B.csv"));
        EXPECT_EQ(cfg.result.files, (std::vector<std::string>{base / "out/B.cfg", base / "out/B.dat"}));
        // COMTRADE writes a pair of files, so the output path is their common base without an
        // extension, while for CSV it is the file itself.
        EXPECT_EQ(cfg.result.outputPath, base / "out/B");
        EXPECT_EQ(cfg.result.bytes, fs::file_size(base / "out/B.cfg") + fs::file_size(base / "out/B.dat"));
        EXPECT_EQ(csv.result.frames, cfg.result.frames);

        // The count comes from the export's result, not from the case, where it may be 0 or beyond
        // the run: a begin of 999 gives 1 here. The flags are expanded for the same reason, so the
        // script needs none of the request's shorthand.
        runReader({{"source", plain},
                   {"begin", c.begin},
                   {"count", csv.result.frames},
                   {"analog", flagsOf(c.analog, c.layout.analogChannels)},
                   {"digital", flagsOf(c.digital, c.layout.digitalBits)},
                   {"separator", std::string(1, c.separator)},
                   {"bom", c.bom},
                   {"header", c.header},
                   {"decimation", c.decimation},
                   {"startTimeUs", c.startTimeUs},
                   {"station", c.station},
                   {"csv", base / "out/B.csv"},
                   {"cfg", base / "out/B.cfg"},
                   {"dat", base / "out/B.dat"}},
                  base / "case.json");

        // A folder of its own keeps the base name free, so the twin's files are also called B and
        // can be compared byte for byte.
        ASSERT_TRUE(runExport(requestOf(c, packed, base / "twin", dsp::kExportCsv)).ok);
        ASSERT_TRUE(runExport(requestOf(c, packed, base / "twin", dsp::kExportComtrade)).ok);
        EXPECT_EQ(bytesOf(base / "twin/B.csv"), bytesOf(base / "out/B.csv"));
        EXPECT_EQ(bytesOf(base / "twin/B.dat"), bytesOf(base / "out/B.dat"));
    }
}

}  // namespace
