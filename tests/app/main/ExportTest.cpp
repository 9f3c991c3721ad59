// The export window in the real program: opened as the File menu does, a recording chosen through the
// desktop's folder dialog (a stand-in zenity), a CSV export started with the real pointer, a slowed-down
// export cancelled midway, and their outcomes on screen and in the operation log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/main/ProgramFixture.h"
#include "tests/dsp/export/ExportFixture.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using namespace programtest;

nlohmann::json readJson(const std::string& path) { return nlohmann::json::parse(text(path), nullptr, false); }

size_t occurrences(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST_F(Program, TheExportWindowExportsAChosenRecordingAndCancelsALongExport) {
    const dsp::FrameLayout layout = exporttest::layoutOf(4, 8, dsp::SampleType::Int16);
    exporttest::HandShard shard;
    shard.framePeriodUs = 100;
    shard.startTimeUs = 1772665689000000;
    shard.channelNames = {"Ua", "Ub", "电压", ""};
    shard.digitalNames = {"run"};
    const std::string rec =
        exporttest::handShard(file("rec_01"), layout, exporttest::randomFrames(layout, 200000), shard);
    const std::string out = file("out");
    kvtest::FakeProgramDir fakes;
    fakes.add("zenity", "printf '%s\\n' \"$@\" >> '" + file("zenity-args") + "'\nprintf '%s\\n' '" + rec + "'");

    // The long export reads 25 chunks, each opened 250 ms late: seconds for the pointer to reach "cancel"
    // even on a loaded machine.
    const std::string script =
        "export-menu\nframes 3\nexport-point browse\nxdo click 1\nframes 5\n"
        "export-set outdir " +
        out +
        "\nexport-set format 1\nframes 3\n"
        "screenshot " +
        file("loaded.png") +
        "\n"
        "export-point start\nxdo click 1\nawait-export finished 60000\nframes 30\n"
        "screenshot " +
        file("done.png") + "\ndump-export " + file("done.json") + "\ndump-log " + file("done.log") +
        "\n"
        "file-delay 250\nexport-set base long\nframes 2\n"
        "export-point start\nxdo click 1\nawait-export progress 60000\n"
        "export-point cancel\nxdo click 1\nawait-export finished 60000\nframes 10\n"
        "screenshot " +
        file("cancelled.png") + "\ndump-export " + file("cancelled.json") + "\ndump-log " + file("cancelled.log") +
        "\nclose\n";
    ASSERT_EQ(run(script), 0);

    // The dialog asked for a folder, and the window took its answer.
    const std::vector<std::string> args = lines(file("zenity-args"));
    EXPECT_NE(std::find(args.begin(), args.end(), "--directory"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--title=选择录制目录"), args.end());
    const nlohmann::json done = readJson(file("done.json"));
    EXPECT_EQ(done["sourcePath"], rec);
    EXPECT_TRUE(done["sourceOk"]);

    // The CSV is the one the export job writes for the same request.
    ASSERT_TRUE(done["result"]["ok"]) << done.dump();
    EXPECT_EQ(done["result"]["outputPath"], out + "/rec_01_export.csv");
    EXPECT_EQ(done["result"]["frames"], 200000);
    dsp::ExportRequest request;
    request.sourcePath = rec;
    request.outputDir = file("direct");
    request.format = dsp::kExportCsv;
    const exporttest::Outcome direct = exporttest::runExport(request);
    ASSERT_TRUE(direct.ok) << direct.result.error;
    EXPECT_EQ(text(out + "/rec_01_export.csv"), text(direct.result.outputPath));
    EXPECT_EQ(occurrences(text(file("done.log")), "[INFO] 导出完成：" + out + "/rec_01_export.csv（200000 帧）"), 1u);

    // Cancelled midway: nothing of it is left, and the log has nothing more to say.
    const nlohmann::json cancelled = readJson(file("cancelled.json"));
    EXPECT_TRUE(cancelled["result"]["cancelled"]) << cancelled.dump();
    EXPECT_GT(cancelled["framesDone"].get<uint64_t>(), 0u);
    EXPECT_LT(cancelled["framesDone"].get<uint64_t>(), 200000u);
    EXPECT_EQ(exporttest::listing(out), std::vector<std::string>{"rec_01_export.csv"});
    const std::string log = text(file("cancelled.log"));
    EXPECT_EQ(occurrences(log, "导出完成"), 1u);
    EXPECT_EQ(occurrences(log, "导出失败"), 0u);
    EXPECT_EQ(occurrences(log, "取消"), 0u);
}

}  // namespace
