/*
 * Drives the export window's state without drawing it: tests set its public fields as the controls
 * would, call its methods and read the fields back. The usual path is to set sourcePath, call
 * loadSource, which fills in the proposals, adjust the choices, and then have buildRequest turn
 * them into a request or beginExport start the job. Refusals come back as sentences, in the
 * caller's string from buildRequest and in lastError from beginExport. The last tests cover the
 * text helpers and the check for a recording still being written.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "dsp/recording/RecordingDir.h"
#include "gui/export/ExportWindow.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/dsp/export/ExportFixture.h"

namespace {

using namespace exporttest;
using dsp::SampleType;

// Fixture with a temporary folder, scripted file dialogs and a window. The base class fixes the
// time zone, which the expected local times depend on.
class Window : public InPinnedZone {
protected:
    // 3000 frames at 1000 frames per second, ratio 2, started 2026-03-05 07:08:09 local.
    std::string recording(const std::string& name, uint64_t startTimeUs = 1772665689000000) {
        // 3 analog channels and 16 digital bits. One analog name is empty and just one digital
        // name is given, so names do not cover the channels.
        const dsp::FrameLayout layout = layoutOf(3, 16, SampleType::Int16, 2);
        HandShard shard;
        shard.startTimeUs = startTimeUs;
        shard.sessionStartTimePoint = 500;
        shard.channelNames = {"Ua", "", "Uc"};
        shard.digitalNames = {"run"};
        return handShard(base / name, layout, randomFrames(layout, 3000), shard);
    }

    kvtest::TempDir base{"kv-window"};
    kvtest::ScriptedFileDialogs dialogs;
    // Declared after the dialogs because it takes them in its constructor, and members are built
    // in order of declaration.
    gui::ExportWindow window{dialogs};
};

TEST_F(Window, OpeningProposesARecordingAndKeepsWhatTheUserChoseSince) {
    const std::string rec = recording("rec_01");
    // With nothing chosen before, open takes over both arguments and loads the source at once.
    window.open(rec, "/proposed");
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.sourcePath, rec);
    EXPECT_EQ(window.outputDir, "/proposed");
    ASSERT_TRUE(window.source.ok) << window.sourceError;

    // Everything selected, the whole first run, the proposed names.
    EXPECT_EQ(window.analogSelected, std::vector<uint8_t>(3, 1));
    EXPECT_EQ(window.digitalSelected, std::vector<uint8_t>(16, 1));
    EXPECT_EQ(window.runIndex, 0u);
    EXPECT_TRUE(window.wholeRun);
    EXPECT_EQ(window.rangeStartS, 0.0);
    EXPECT_EQ(window.rangeEndS, 3.0);
    EXPECT_EQ(window.baseName, "rec_01_export");
    EXPECT_STREQ(window.station, "rec_01");
    EXPECT_TRUE(window.startTimeAuto);
    EXPECT_STREQ(window.startTimeText, "2026-03-05 07:08:09");

    window.outputDir = "/mine";
    window.format = dsp::kExportCsv;
    window.visible = false;
    // The other recording is valid, so keeping the first is a choice and not a failed load.
    // Reopening must not undo the user's source, folder or format.
    window.open(recording("other"), "/proposed again");
    EXPECT_EQ(window.sourcePath, rec);
    EXPECT_EQ(window.outputDir, "/mine");
    EXPECT_EQ(window.format, dsp::kExportCsv);
}

TEST_F(Window, AFailedLoadShowsItsReasonUntilALoadSucceeds) {
    const std::string rec = recording("rec");
    window.sourcePath = rec;
    ASSERT_TRUE(window.loadSource());
    // A name set by hand, to show that a failed load leaves the earlier proposals alone.
    window.baseName = "kept";
    window.sourcePath = base / "missing";
    EXPECT_FALSE(window.loadSource());
    dsp::ExportSource reader;
    // The expected reason comes from the reader itself, so the window must pass it on unchanged.
    dsp::inspectExportSource(base / "missing", reader);
    EXPECT_EQ(window.sourceError, reader.error);
    EXPECT_FALSE(window.source.ok);
    EXPECT_EQ(window.baseName, "kept");
    dsp::ExportRequest request;
    std::string error;
    EXPECT_FALSE(window.buildRequest(request, error));
    EXPECT_EQ(error, "先选择一个能打开的录制源");
    EXPECT_FALSE(window.beginExport());
    EXPECT_EQ(window.lastError, "先选择一个能打开的录制源");

    window.sourcePath = rec;
    // A later success has to clear the old reason, or the window would go on showing it.
    EXPECT_TRUE(window.loadSource());
    EXPECT_EQ(window.sourceError, "");
}

TEST_F(Window, ChoosingARunResetsTheRangeToIt) {
    kvtest::TempDir recordings("kv-window");
    const std::string dir = readertest::record(recordings.path(), readertest::countingStream());
    // Removing both files of a shard in the middle leaves a gap in the recording, which splits it
    // into two runs.
    fs::remove(dir + dsp::shardFileName(2, ".json"));
    fs::remove(dir + dsp::shardFileName(2, ".dat"));
    window.sourcePath = dir;
    ASSERT_TRUE(window.loadSource()) << window.sourceError;
    ASSERT_EQ(window.source.runs.size(), 2u);
    // A custom range is set first so that the reset by chooseRun can be seen.
    window.wholeRun = false;
    window.rangeStartS = 0.01;
    window.chooseRun(1);
    EXPECT_EQ(window.runIndex, 1u);
    EXPECT_TRUE(window.wholeRun);
    EXPECT_EQ(window.rangeStartS, 0.0);
    EXPECT_EQ(window.rangeEndS, window.source.runs[1].seconds);
}

TEST_F(Window, ACustomRangeBecomesFramesOfTheRun) {
    window.sourcePath = recording("rec");
    ASSERT_TRUE(window.loadSource());
    struct Case {
        bool whole;
        double start, end;
        uint64_t begin, count;
    };
    // At 1000 frames per second, 1.5 s to 2.0 s gives frames 1500 to 2000, so a count of 500. The
    // range 1.0004 to 1.0006 falls on 1000.4 and 1000.6, which become 1000 and 1001, so even a
    // tiny range keeps one frame. An end of 9 s stops at frame 3000 and leaves 500.
    const Case cases[] = {
        {true, 1.5, 2.0, 0, 0},  // the whole run: a count of 0 means to its end
        {false, 1.5, 2.0, 1500, 500},     {false, 0.0, 0.0, 0, 0},
        {false, 1.0004, 1.0006, 1000, 1},  // the begin rounds down, the end up
        {false, 2.5, 9.0, 2500, 500},
    };
    for (const Case& c : cases) {
        window.wholeRun = c.whole;
        window.rangeStartS = c.start;
        window.rangeEndS = c.end;
        EXPECT_EQ(window.selectedBeginFrame(), c.begin) << c.start;
        EXPECT_EQ(window.selectedFrameCount(), c.count) << c.start;
    }
    // Typed values are pulled into the run.
    const std::pair<std::pair<double, double>, std::pair<double, double>> typed[] = {
        {{5.0, 6.0}, {3.0, 3.0}}, {{2.0, 1.0}, {2.0, 2.0}}, {{-1.0, 0.5}, {0.0, 0.5}}};
    // Both ends are held between 0 and 3 seconds, and an end before the start is raised to the
    // start: 2.0 to 1.0 becomes 2.0 to 2.0.
    for (const auto& [in, out] : typed) {
        window.rangeStartS = in.first;
        window.rangeEndS = in.second;
        window.clampRange();
        EXPECT_EQ(window.rangeStartS, out.first);
        EXPECT_EQ(window.rangeEndS, out.second);
    }
}

TEST_F(Window, TheRequestCarriesTheChoicesAndTheStartTimeAsTyped) {
    window.sourcePath = recording("rec");
    ASSERT_TRUE(window.loadSource());
    dsp::ExportRequest request;
    std::string error;
    // The source is fine here, so the missing output folder is what stops the request.
    EXPECT_FALSE(window.buildRequest(request, error));
    EXPECT_EQ(error, "先选择输出目录");

    window.outputDir = base / "out";
    window.format = dsp::kExportCsv;
    window.separatorIndex = 1;
    // A decimation below 1 reaches the request as 1, which keeps every frame.
    window.decimation = -3;
    window.wholeRun = false;
    window.rangeStartS = 1.5;
    window.rangeEndS = 2.0;
    window.analogSelected = {1, 0, 1};
    ASSERT_TRUE(window.buildRequest(request, error)) << error;
    EXPECT_EQ(request.sourcePath, window.sourcePath);
    EXPECT_EQ(request.beginFrame, 1500u);
    EXPECT_EQ(request.frameCount, 500u);
    EXPECT_EQ(request.format, dsp::kExportCsv);
    EXPECT_EQ(request.csvSeparator, ';');
    EXPECT_EQ(request.decimation, 1u);
    EXPECT_EQ(request.channels.analog, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(request.station, "rec");
    EXPECT_EQ(request.baseName, "rec_export");
    EXPECT_EQ(request.startTimeUs, 0u);  // the job takes it from the recording

    // COMTRADE with a start time typed by hand.
    window.format = dsp::kExportComtrade;
    window.startTimeAuto = false;
    // Text that does not have the full form and a time that is not after the epoch get different
    // messages. The epoch itself has to be refused because a start time of 0 in the request
    // already means that the job takes it from the recording.
    const std::pair<const char*, const char*> typed[] = {
        {"", "起始时间格式应为 YYYY-MM-DD HH:MM:SS"},
        {"2026-03-05 07:08", "起始时间格式应为 YYYY-MM-DD HH:MM:SS"},
        {"1970-01-01 08:00:00", "起始时间不是合法日期"},  // the epoch in this zone
        {"1969-12-31 23:00:00", "起始时间不是合法日期"},
    };
    for (const auto& [text, message] : typed) {
        std::snprintf(window.startTimeText, sizeof window.startTimeText, "%s", text);
        EXPECT_FALSE(window.buildRequest(request, error)) << text;
        EXPECT_EQ(error, message) << text;
    }
    std::snprintf(window.startTimeText, sizeof window.startTimeText, "2026-03-05 07:08:09");
    ASSERT_TRUE(window.buildRequest(request, error)) << error;
    // The typed time is used as it stands. The range still starts at 1.5 s, but that offset is not
    // added.
    EXPECT_EQ(request.startTimeUs, 1772665689000000u);
    // The surplus months carry into the next year: month 15 of 2025 is month 3 of 2026, the same
    // moment as above.
    std::snprintf(window.startTimeText, sizeof window.startTimeText, "2025-15-05 07:08:09");  // month 15: March
    ASSERT_TRUE(window.buildRequest(request, error)) << error;
    EXPECT_EQ(request.startTimeUs, 1772665689000000u);
}

TEST_F(Window, TheStartTimeTextFollowsTheRunAndTheRange) {
    window.sourcePath = recording("rec");
    ASSERT_TRUE(window.loadSource());
    window.wholeRun = false;
    window.rangeStartS = 61.0;  // beyond the run: the begin is its last frame
    window.rangeEndS = 62.0;
    // The start is held to the three-second run, so the text does not move on by 61 seconds to
    // 07:09:10.
    window.fillStartTimeText();
    EXPECT_STREQ(window.startTimeText, "2026-03-05 07:08:12");
    window.rangeStartS = 1.9;
    window.fillStartTimeText();
    // 1.9 s after 07:08:09 is 10.9 seconds, and the fraction is dropped.
    EXPECT_STREQ(window.startTimeText, "2026-03-05 07:08:10");

    // Without a start time: nothing to show, the field is the user's, and an automatic start refused.
    window.sourcePath = recording("no_start", 0);
    ASSERT_TRUE(window.loadSource());
    EXPECT_FALSE(window.startTimeAuto);
    EXPECT_STREQ(window.startTimeText, "");
    window.outputDir = base / "out";
    window.format = dsp::kExportComtrade;
    // Loading switched the automatic start off and left the text empty, so the refusal is about
    // the format of the typed text.
    EXPECT_FALSE(window.beginExport());
    EXPECT_EQ(window.lastError, "起始时间格式应为 YYYY-MM-DD HH:MM:SS");
    window.startTimeAuto = true;
    EXPECT_FALSE(window.beginExport());
    EXPECT_EQ(window.lastError, "这份录制没有开始时间：请关闭「自动」并手工填写起始时间");
    // Both refusals come before a job is started.
    EXPECT_FALSE(window.running);
}

TEST_F(Window, ThePreviewShowsTheNameAsTyped) {
    // No source is loaded: the preview depends on the folder, the format and the name alone. A raw
    // export is a folder with its shard files, CSV is one file and COMTRADE a pair, and an empty
    // name becomes "export".
    window.outputDir = "/out";
    const std::tuple<int32_t, const char*, const char*> cases[] = {
        {dsp::kExportRaw, "B", "/out/B/wave_000.dat + wave_000.json"},
        {dsp::kExportCsv, "a:b", "/out/a:b.csv"},
        {dsp::kExportComtrade, "", "/out/export.cfg + export.dat"},
    };
    for (const auto& [format, name, preview] : cases) {
        window.format = format;
        window.baseName = name;
        EXPECT_EQ(window.previewPath(), preview);
    }
}

TEST(ExportWindowTexts, SizesLabelsAndTheLargeExportWarning) {
    // The unit is picked from the byte count before rounding. One byte less than 1 GB therefore
    // still counts as MB and shows as 1024.00 MB.
    const std::pair<uint64_t, const char*> sizes[] = {
        {0, "0 B"},           {1023, "1023 B"},           {1024, "1.0 KB"},        {1536, "1.5 KB"},
        {1048576, "1.00 MB"}, {1073741823, "1024.00 MB"}, {1073741824, "1.00 GB"}, {5ull << 30, "5.00 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(gui::formatBytes(bytes), text);

    dsp::ExportSource source;
    // Analog labels count from 1 and digital ones from 0. An empty name, or an index past the end
    // of the names, leaves just the number.
    source.analogNames = {"", "Ub"};
    source.digitalNames = {"run"};
    EXPECT_EQ(gui::channelLabel(true, 0, source), "CH1");
    EXPECT_EQ(gui::channelLabel(true, 1, source), "CH2 Ub");
    EXPECT_EQ(gui::channelLabel(true, 5, source), "CH6");
    EXPECT_EQ(gui::channelLabel(false, 0, source), "D0 run");
    EXPECT_EQ(gui::channelLabel(false, 3, source), "D3");

    // Exactly 1 GB is still without a warning. One byte more adds the second line, while the
    // rounded size in the first stays the same.
    EXPECT_EQ(gui::estimateLines({10, 1073741824}), std::vector<std::string>{"预计 10 行 · 约 1.00 GB"});
    EXPECT_EQ(gui::estimateLines({10, 1073741825}),
              (std::vector<std::string>{"预计 10 行 · 约 1.00 GB",
                                        "预计文件超过 1 GB：导出会花一段时间，可先用「抽点」或缩小区间。"}));
}

// The chosen recording counts as being written when a normal recording goes into its folder or a folder
// around it, however either path is spelt.
TEST_F(Window, ARecordingIntoTheChosenFolderStopsTheExport) {
    const std::string rec = recording("rec");
    // A neighbour whose path starts with the same characters. Comparing paths as plain text would
    // take it for the source.
    recording("rec2");
    fs::create_directory_symlink(rec, base / "link");
    // The source is chosen through a link and as a file inside the folder, so the check has to
    // find the real folder first.
    window.sourcePath = base / "link/wave_000.json";
    ASSERT_TRUE(window.loadSource());
    const std::string cwd = fs::current_path();
    // The relative spellings need the test folder as working directory. That setting belongs to
    // the whole process, so it is put back at the end, and the checks in between use EXPECT, which
    // does not leave the test early.
    fs::current_path(base.path());
    const std::pair<std::string, bool> cases[] = {
        {rec, true},          {rec + "/", true},     {base.path(), true},    {"./rec", true},
        {"rec/../rec", true}, {base / "link", true}, {base / "rec2", false},  // a sibling whose name begins the same
        {base / "re", false}, {"", false},
    };
    for (const auto& [dir, writes] : cases) EXPECT_EQ(window.recordingWritesSource(true, dir), writes) << dir;
    // Without a normal recording under way, even the very same folder does not stop the export.
    EXPECT_FALSE(window.recordingWritesSource(false, rec));
    fs::current_path(cwd);
}

}  // namespace
