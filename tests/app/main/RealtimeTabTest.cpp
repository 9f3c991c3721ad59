// The realtime tab in the real program: the sidebar beside the seeded default canvas, a refused start
// that posts nothing, and a start with recording whose shard description carries the page.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/Theme.h"
#include "tests/app/main/ProgramFixture.h"
#include "tests/support/RecordedShards.h"

namespace {

using namespace programtest;

// One session clicks the same start button three times: with a limit of 15.9 the start is refused,
// with 16 it begins, and the third click stops it. The log dumped at the end therefore holds the
// refusal, the start and the stop together. A second session then replays what the first left on
// disk.
TEST_F(Program, TheRealtimeTabStartsWithRecordingAfterRefusingAnInvalidShardLimit) {
    const std::string rec = file("rec");
    // Commands run in the order written. The idle screenshot and dumps come before recording is
    // switched on, so they describe the default page, and each state gets its own file because the
    // expectations are read only after the program has closed.
    ASSERT_EQ(run("tab display\nacquire apply\nframes 10\nscreenshot " + file("idle.png") + "\ndump-realtime " +
                  file("idle.json") + "\ndump-canvases " + file("canvases.json") +
                  "\nrealtime-set record=1 shard=15.9 dir=" + rec +
                  "\nframes 2\nrealtime-point start\nxdo click 1\n"
                  "frames 5\ndump-realtime " +
                  file("refused.json") +
                  "\nrealtime-set shard=16\nframes 2\n"
                  "realtime-point start\nxdo click 1\nframes 30\nscreenshot " +
                  file("running.png") + "\ndump-realtime " + file("running.json") +
                  "\nrealtime-point start\nxdo click 1\nframes 5\n"
                  "dump-log " +
                  file("log.txt") + "\nclose\n"),
              0);
    const nlohmann::json idle = readJson(file("idle.json"));
    EXPECT_EQ(idle["sidebar_width"], 260.0);
    EXPECT_TRUE(idle["editable"]);
    EXPECT_TRUE(idle["injection_shown"]) << "the virtual device offers spike injection";
    // The default plot binds the first three channels: their rows carry the mark, the fourth does not.
    const std::vector<std::string> rows = idle["signal_rows"];
    // Fatal, because rows[0] and rows[3] are indexed below and a shorter list would be read out of
    // bounds.
    ASSERT_GE(rows.size(), 4u);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the mark
    // and the channel name are fixed, and whatever follows them in the row is free.
    EXPECT_EQ(rows[0].rfind("· CH1", 0), 0u) << rows[0];
    EXPECT_EQ(rows[3].rfind("  CH4", 0), 0u) << rows[3];
    // The run-control section comes first, the recording section below it.
    EXPECT_LT(idle["start_button"][1].get<double>(), idle["record_header"][1].get<double>());
    // The button is dumped as x, y, width, height, so x plus width is its right edge, which must
    // not pass the left edge of the splitter.
    EXPECT_LE(idle["start_button"][0].get<double>() + idle["start_button"][2].get<double>(),
              idle["splitter"][0].get<double>());
    // A left margin of 16 plus the width of 260 gives 276; anything from 268 to 284 passes.
    EXPECT_NEAR(idle["splitter"][0].get<double>(), 16 + 260, 8) << "the splitter follows the 260 px sidebar";
    const nlohmann::json canvases = readJson(file("canvases.json"));
    ASSERT_EQ(canvases["canvases"].size(), 1u) << "the default page: one canvas with one plot";
    EXPECT_EQ(canvases["canvases"][0]["title"], "画布 1");
    EXPECT_FALSE(canvases["canvases"][0]["panels"][0]["traces"].empty());

    EXPECT_EQ(readJson(file("refused.json"))["recording"]["shard_mb"], 15.9) << "the field keeps what was typed";
    EXPECT_FALSE(readJson(file("running.json"))["editable"]) << "the structure is locked while running";
    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("[FAIL] 录波未能开始，已中止开始采集：单片上限不合法"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] 录波已使能，输出目录：" + rec + "/record_"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] 点击开始，数据流启动"), std::string::npos);
    EXPECT_NE(log.find("[INFO] 已停止：显示缓冲区保留，可回看最后一段波形"), std::string::npos);
    EXPECT_NE(log.find("，无丢弃"), std::string::npos);

    // Python's json reads the shard description the recording wrote, with the configuration's four sections.
    std::string description;
    // The walk is recursive because the recording lies in a record_ folder of its own below the
    // chosen directory. The last description met is kept, and since the order of iteration is
    // unspecified, the checks below must hold for whichever shard that is.
    for (const auto& entry : fs::recursive_directory_iterator(rec))
        if (entry.path().extension() == ".json") description = entry.path().string();
    ASSERT_FALSE(description.empty());
    // The script exits with 0 only when all five keys are present. A missing key gives 1, and so
    // does a file that cannot be parsed, since an uncaught Python exception also ends with a
    // nonzero status. The encoding is given so that the result does not depend on the locale.
    EXPECT_EQ(
        kvtest::runPeer(
            {"/usr/bin/python3", "-c",
             "import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
             "sys.exit(0 if all(k in d for k in ('录波', '硬件配置', '派生信号', '触发录波', '画布布局')) else 1)",
             description}),
        0);

    // Opening the recording in a fresh program brings its page back with fresh ids.
    const std::string recording = fs::path(description).parent_path().string();
    ASSERT_EQ(run("tab display\nrealtime-open " + recording + "\nframes 5\ndump-canvases " + file("replayed.json") +
                  "\ndump-log " + file("replay-log.txt") + "\nclose\n"),
              0);
    const nlohmann::json replayed = readJson(file("replayed.json"));
    ASSERT_EQ(replayed["canvases"].size(), 1u) << text(file("replay-log.txt"));
    EXPECT_EQ(replayed["canvases"][0]["title"], "画布 1");
    // Title and trace count must match the first session while the id must differ: the page is
    // rebuilt from the recording, not carried over with its old identity.
    EXPECT_NE(replayed["canvases"][0]["id"], canvases["canvases"][0]["id"]);
    EXPECT_EQ(replayed["canvases"][0]["panels"][0]["traces"].size(),
              canvases["canvases"][0]["panels"][0]["traces"].size());
    EXPECT_NE(text(file("replay-log.txt")).find("[INFO] 按这份录制当时的布局摆回了这一页：1 个画布 / 1 栏"),
              std::string::npos);

    // The sidebar's top line: green while the structure is editable, amber while running.
    auto count = [](const Screenshot& shot, bool amber) {
        // Counts pixels of one colour in a strip of 230 by 22, 5060 in all. The two tests exclude
        // each other, since amber needs red above 200 and green needs it below 120, so no pixel
        // can count for both states.
        size_t n = 0;
        for (int y = 64; y < 86; ++y)
            for (int x = 20; x < 250; ++x) {
                const Rgb c = shot.at(x, y);
                n += amber ? (c.r > 200 && c.g > 120 && c.b < 80) : (c.g > 170 && c.r < 120 && c.b < 170);
            }
        return n;
    };
    const Screenshot idleShot(file("idle.png")), runningShot(file("running.png"));
    // More than 30 matching pixels are asked for rather than an exact number, as smoothed glyph
    // edges blend with the background and fall outside the thresholds.
    EXPECT_GT(count(idleShot, false), 30u);
    EXPECT_EQ(count(idleShot, true), 0u);
    EXPECT_GT(count(runningShot, true), 30u);
}

}  // namespace

namespace {

using namespace programtest;

TEST_F(Program, ARecordingWithADeletedShardPlaysAsTwoRunsWithTheirContour) {
    const std::string dir = kvtest::recordShards(file("rec"), 600);
    // fs::remove does not fail on a missing file, so without this check a changed shard name would
    // leave the recording whole and the test would fail later, at the number of runs.
    ASSERT_TRUE(fs::exists(dir + "/wave_002.dat"));
    fs::remove(dir + "/wave_002.dat");
    fs::remove(dir + "/wave_002.json");
    // The first dump is taken before index=1 is set, so it shows the canvas without a strip. The
    // later frames give the background index time to finish before the contour is clicked and
    // captured.
    ASSERT_EQ(run("tab display\nrealtime-open " + dir + "\nframes 10\ndump-realtime " + file("open.json") +
                  "\nrealtime-set index=1\nframes 20\nrealtime-point contour 1\nxdo click 1\nframes 20\nscreenshot " +
                  file("contour.png") + "\ndump-realtime " + file("contour.json") + "\ndump-log " + file("log.txt") +
                  "\nclose\n"),
              0);
    const nlohmann::json open = readJson(file("open.json"));
    EXPECT_TRUE(open["playback"]["open"]);
    EXPECT_EQ(open["playback"]["runs"], 2);
    EXPECT_EQ(open["canvases"].size(), 1u) << "the recording's configuration seeds the default page";
    EXPECT_EQ(open["canvases"][0]["contour_height"], -1.0) << "no strip before the index is wanted";

    const nlohmann::json contour = readJson(file("contour.json"));
    EXPECT_EQ(contour["contour"]["started"], (std::vector<int>{0, 1, 2})) << "seeded from the plot's traces";
    EXPECT_TRUE(contour["contour"]["finished"]);
    const nlohmann::json& canvas = contour["canvases"][0];
    EXPECT_GE(canvas["contour_height"].get<double>(), 48.0);
    // Unlike the start button, this rectangle is dumped as corners: left, top, right, bottom.
    EXPECT_GT(canvas["contour_plot"][2].get<double>(), canvas["contour_plot"][0].get<double>());
    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("[INFO] 开始后台建索引：3 个通道，预算 16 MB"), std::string::npos) << log;

    // The envelope reaches the fitted limits and both spans take the whole run (the view is wider than
    // it): both boxes still show their top and bottom edges inside the plot, "已载入" and "在看" in the
    // plot's second and third colours.
    const Screenshot shot(file("contour.png"));
    const nlohmann::json& plot = canvas["contour_plot"];
    // The box is clamped to the plot and then inset by 4 px, which keeps its vertical sides out of
    // the row counts. With a plot from 100 to 500 and a box from 80 to 530, columns 104 to 495 are
    // scanned.
    const int x0 = int(std::max(canvas["contour_box_px"][0].get<float>(), plot[0].get<float>())) + 4;
    const int x1 = int(std::min(canvas["contour_box_px"][1].get<float>(), plot[2].get<float>())) - 4;
    const int top = int(plot[1].get<float>()), bottom = int(plot[3].get<float>());
    // The row test below relies on this width: with x1 equal to x0 it would compare 0 with 0, and
    // every row would pass as an edge.
    ASSERT_GT(x1 - x0, 40);
    std::map<Rgb, int> counts;  // the plot's background is its most frequent colour
    for (int y = top; y < bottom; ++y)
        for (int x = x0; x < x1; ++x) ++counts[shot.at(x, y)];
    // Compares by count, not by colour, which is the map's key. Dereferencing the result needs at
    // least one counted pixel.
    const Rgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                           })->first;
    // A box edge may be translucent, so the pixel is compared with the colour laid over the
    // background at each opacity from 30 to 100 percent. Much fainter tints do not count as drawn.
    auto drawnIn = [&](const Rgb& c, int x, int y) {
        for (int percent = 30; percent <= 100; ++percent)
            if (near(shot.at(x, y), over(c, float(percent) / 100.0f, background))) return true;
        return false;
    };
    for (const int k : {1, 2}) {
        const ImVec4& p = gui::kNeon.palette[k];
        const Rgb colour = bytes(p.x, p.y, p.z);
        int edgeRows = 0;
        for (int y = top; y < bottom; ++y) {
            int n = 0;
            for (int x = x0; x < x1; ++x) n += drawnIn(colour, x, y);
            // A row is an edge when at least 80 percent of its pixels match, in whole numbers: for
            // a width of 392, 314 pixels pass (3140 against 3136) and 313 do not. The remainder
            // leaves room for curves crossing the edge.
            edgeRows += n * 10 >= (x1 - x0) * 8;
        }
        EXPECT_GE(edgeRows, 2) << "box in palette colour " << k;
    }
}

TEST_F(Program, TheWarmUpLineOfTheLiveStreamLeavesWhenARecordingPlays) {
    const std::string dir = kvtest::recordShards(file("rec"), 600);
    // A warm-up of 1000 s at 1000 frames/s is still going on when acquisition stops.
    ASSERT_EQ(run("hw-set warmup-frames 1000000\nhw-apply\nframes 5\ntab display\nframes 3\nrealtime-point start\n"
                  "xdo click 1\nframes 10\nrealtime-point start\nxdo click 1\nframes 5\nscreenshot " +
                  file("stopped.png") + "\ndump-canvases " + file("stopped.json") + "\ndump-texts " +
                  file("stopped.txt") + "\nrealtime-open " + dir + "\nframes 10\nscreenshot " + file("played.png") +
                  "\ndump-canvases " + file("played.json") + "\ndump-texts " + file("played.txt") + "\nclose\n"),
              0);
    // Live and played back alike, one statistics row stands above the strip: the warm-up line, which
    // only the live stream has, shares it, so the canvases stand where they stood.
    EXPECT_NE(text(file("stopped.txt")).find("启动预热"), std::string::npos);
    EXPECT_EQ(text(file("played.txt")).find("启动预热"), std::string::npos);
    const float stopped = readJson(file("stopped.json"))["canvases"][0]["window"][1];
    const float played = readJson(file("played.json"))["canvases"][0]["window"][1];
    // Compared without tolerance: even a small shift of the canvas between live and playback
    // fails.
    EXPECT_EQ(played, stopped);
}

}  // namespace

namespace {

using namespace programtest;

TEST_F(Program, ASpikeOfMinusFivePointsIsRefusedAndTheOpenSectionSurvivesALanguageSwitch) {
    // The section's header is clicked first, so that the spike button is on screen when it is
    // pointed at. The refusal is dumped before the language changes, since its status is compared
    // with Chinese text.
    ASSERT_EQ(
        run("tab display\nacquire\nframes 10\nrealtime-point spike-header\nxdo click 1\nframes 5\n"
            "realtime-set pick=A0 pick=A0 points=-5 value=100\nframes 3\nrealtime-point spike\nxdo click 1\n"
            "frames 10\ndump-realtime " +
            file("refused.json") + "\nlanguage 1\nframes 10\ndump-realtime " + file("english.json") + "\nclose\n"),
        0);
    const nlohmann::json refused = readJson(file("refused.json"));
    EXPECT_EQ(refused["spike"]["picks"], (std::vector<std::string>{"A0"})) << "a repeated pick is added once";
    EXPECT_TRUE(refused["spike"]["error"]);
    const std::string status = refused["spike"]["status"];
    EXPECT_EQ(status.rfind("注入点数至少为 1", 0), 0u) << status;
    const nlohmann::json english = readJson(file("english.json"));
    // Only the button's width is checked after the switch, which holds whatever language its label
    // is in.
    EXPECT_GT(english["spike_button"][2].get<double>(), 0.0) << "the section is still open";
}

}  // namespace

namespace {

using namespace programtest;

TEST_F(Program, ThePowerSignalSectionQueuesARestoreOfEverything) {
    // Acquisition is started before the restore is requested and is still running at the dump,
    // which fits a status that speaks of the next frame.
    ASSERT_EQ(run("hw-set signal-class 1\nhw-set analog-count 6\nhw-set warmup-frames 0\nhw-apply\nframes 10\n"
                  "tab display\nframes 5\nrealtime-point start\nxdo click 1\nframes 10\nrealtime-point power-header\n"
                  "xdo click 1\nframes 5\nrealtime-set power=3\nframes 10\ndump-realtime " +
                  file("power.json") + "\nclose\n"),
              0);
    const nlohmann::json power = readJson(file("power.json"));
    EXPECT_TRUE(power["injection_shown"]);
    EXPECT_GT(power["power"]["header"][2].get<double>(), 0.0) << "the three-phase signal offers the section";
    EXPECT_FALSE(power["power"]["error"]);
    EXPECT_EQ(power["power"]["status"], "已排入：全部恢复从下一帧起生效。");
}

}  // namespace
