// The canvas host in the real program, over the engine running the virtual device: the deck, the
// edit lock, keys, notices, frame read-back into PNG files and canvas snapshot reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

// Each test hands run one script of newline-separated commands, expects 0 back, and then judges
// the program by what the script left on disk: JSON canvas dumps, screenshots, text dumps and the
// log. A dump or screenshot shows the state at its place in the script, so the frames commands
// before it matter: they give the program time to act on the input. Scripts number canvases and
// panels from 1, while the dumps are indexed from 0. The helper reports its matches through n and
// returns the searched text.
std::string count(const std::string& haystack, const std::string& needle, size_t* n) {
    *n = 0;
    // The search goes on one byte after the last hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++*n;
    return haystack;
}

// The canvases are drawn in the waveform display's tab.
const char* kSetUp =
    "tab display\npage-seeded\ncanvas-add\ncanvas-add\ncanvas-add\npanel-add 1 plot\npanel-add 1 meter_row\npanel-add "
    "2 plot\n"
    "acquire\nframes 5\n";

// Signals dragged from the signal list onto what unbound panels leave empty: the lower part of a
// histogram's share, the canvas below a folded panel, and a canvas without panels.
TEST_F(Program, ASignalDroppedOnAnEmptyPartOfACanvasLandsOnItsPanel) {
    // Canvas 3 gets no panel and canvas 2's panel is folded by a click on its collapse control.
    // before.json is written ahead of the drags, so its geometry and titles are those the drops
    // aim at.
    ASSERT_EQ(run("tab display\npage-seeded\ncanvas-add\ncanvas-add\ncanvas-add\npanel-add 1 histogram\npanel-add 2 "
                  "trend\nacquire apply\ndeck 3\nframes 5\npoint panel 2 1 collapse\nxdo click 1\nframes 3\n"
                  "dump-canvases " +
                  file("before.json") + "\nscreenshot " + file("before.png") + "\n" + signalDrag(1, "canvas 1 body") +
                  signalDrag(2, "canvas 2 body") + signalDrag(3, "canvas 3 body") + "dump-canvases " +
                  file("after.json") + "\ndump-log " + file("log.txt") + "\nclose\n"),
              0);
    // The unbound histogram takes its canvas's height, far more than its toolbar and message.
    const json before = readJson(file("before.json"));
    const json histogram = before["canvases"][0]["panels"][0];
    EXPECT_GT(histogram["bottom"].get<float>() - histogram["top"].get<float>(), 300.0f);
    // window[3] is the canvas's bottom edge: if it lies at 700, the histogram has to reach below
    // 680.
    EXPECT_GT(histogram["bottom"].get<float>(), before["canvases"][0]["window"][3].get<float>() - 20);
    // A precondition of the second drag: were the panel still open, the drop could hit its body
    // and would prove nothing about the empty canvas below it.
    EXPECT_TRUE(before["canvases"][1]["panels"][0]["collapsed"]);

    const std::string log = text(file("log.txt"));
    // The panel's title is taken from the dump, so the expected log line holds whatever title the
    // program gave the new panel.
    EXPECT_NE(log.find("[INFO] 拖拽绑定： 已将 CH1 Ua 添加到「" + histogram["title"].get<std::string>() + "」"),
              std::string::npos)
        << log;
    const std::string trend = before["canvases"][1]["panels"][0]["title"];
    EXPECT_NE(log.find("[INFO] 拖拽绑定： 已将 CH2 Ub 添加到「" + trend + "」"), std::string::npos) << log;
    // The third drop finds no panel to bind to, and is answered with an explanation at INFO level.
    EXPECT_NE(log.find("[INFO] 拖拽绑定： 这个画布还没有面板：先点「＋控件」加一个面板，再把信号拖到面板上。"),
              std::string::npos)
        << log;
    // The drag onto canvas 3 came last, so its message is the one the notice still holds, here
    // without the log's prefix.
    EXPECT_EQ(readJson(file("after.json"))["notice"],
              "这个画布还没有面板：先点「＋控件」加一个面板，再把信号拖到面板上。");
}

TEST_F(Program, DeckTilesAndTabsWithSplittersFoldingAndClosingWhileAcquiring) {
    // Each drag is a press, a relative move and a release with frames between them, so that the
    // program sees every stage. The double-clicks are two single clicks one frame apart, which is
    // why double-click-time is set first. The second double-click on canvas 2 undoes the
    // maximising before the tabs are tried. "deck 3" has to come last, since that is the layout
    // the next start is expected to find.
    ASSERT_EQ(run(std::string(kSetUp) + "double-click-time 3\nscreenshot " + file("tiles.png") + "\ndump-canvases " +
                  file("tiles.json") +
                  "\npoint splitter column 0\nxdo mousedown 1\nframes 2\nxdo mousemove_relative -- 100 0\nframes 2\n"
                  "xdo mouseup 1\nframes 2\npoint splitter row 0\nxdo mousedown 1\nframes 2\n"
                  "xdo mousemove_relative -- 0 -60\nframes 2\nxdo mouseup 1\nframes 2\n"
                  "point panel 1 1 collapse\nxdo click 1\nframes 3\ndump-canvases " +
                  file("dragged.json") +
                  "\npoint canvas 2 title\nxdo click 1\nframes 1\nxdo click 1\nframes 3\ndump-canvases " +
                  file("maximised.json") + "\nscreenshot " + file("maximised.png") +
                  "\npoint canvas 2 title\nxdo click 1\nframes 1\nxdo click 1\nframes 3\n"
                  "deck 5\nframes 3\nscreenshot " +
                  file("tabs.png") + "\ndump-canvases " + file("tabs.json") +
                  "\ndeck 0\nframes 3\npoint canvas 1 close\nxdo click 1\nframes 3\ndump-canvases " +
                  file("closed.json") + "\ndump-log " + file("log.txt") + "\ndeck 3\nframes 2\nclose\n"),
              0);
    // Three canvases: two columns, the third alone in the second row, in creation order.
    const json tiles = readJson(file("tiles.json"));
    ASSERT_EQ(tiles["canvases"].size(), 3u);
    // A window is left, top, right, bottom. The lambda returns a copy, so the result does not
    // depend on the dump it was read from.
    const auto window = [](const json& dump, size_t i) { return dump["canvases"][i]["window"]; };
    // Equal tops, and the first canvas ends left of where the second begins: they are side by side
    // in one row.
    EXPECT_EQ(window(tiles, 0)[1], window(tiles, 1)[1]);
    EXPECT_LT(window(tiles, 0)[2].get<float>(), window(tiles, 1)[0].get<float>());
    // The third canvas shares the first one's left edge and starts below its bottom edge, so it
    // opens the second row.
    EXPECT_EQ(window(tiles, 2)[0], window(tiles, 0)[0]);
    EXPECT_GT(window(tiles, 2)[1].get<float>(), window(tiles, 0)[3].get<float>());
    // Two columns and two rows leave one gap in each direction, hence one splitter of each kind.
    ASSERT_EQ(tiles["deck"]["column_splitters"].size(), 1u);
    ASSERT_EQ(tiles["deck"]["row_splitters"].size(), 1u);
    // Unlike in a window, the third number of a splitter is its width and not its right edge.
    EXPECT_EQ(tiles["deck"]["column_splitters"][0][2], 6.0) << "a 6-pixel splitter";

    // The column splitter moved 100 px right, the row splitter 60 px up; the first panel folded.
    const json dragged = readJson(file("dragged.json"));
    // The 1.5 px tolerance leaves room for rounding: a splitter at 640 may end anywhere from 738.5
    // to 741.5.
    EXPECT_NEAR(dragged["deck"]["column_splitters"][0][0].get<float>(),
                tiles["deck"]["column_splitters"][0][0].get<float>() + 100, 1.5);
    EXPECT_NEAR(dragged["deck"]["row_splitters"][0][1].get<float>(),
                tiles["deck"]["row_splitters"][0][1].get<float>() - 60, 1.5);
    EXPECT_TRUE(dragged["canvases"][0]["panels"][0]["collapsed"]);
    // Folding takes the whole body away, and the next panel of the same canvas must keep its own.
    EXPECT_EQ(dragged["canvases"][0]["panels"][0]["body_height"], 0.0);
    EXPECT_GT(dragged["canvases"][0]["panels"][1]["body_height"].get<float>(), 0.0f);

    // A double-click on a title row gives that canvas the whole deck.
    const json maximised = readJson(file("maximised.json"));
    EXPECT_EQ(maximised["deck"]["maximised"], "canvas_2");
    // The splitters were dragged after tiles.json was written, so only outer edges are compared:
    // the left one of the first tile and the bottom one of the third, which a splitter does not
    // move.
    EXPECT_EQ(window(maximised, 1)[0], window(tiles, 0)[0]);
    EXPECT_EQ(window(maximised, 1)[3], window(tiles, 2)[3]);

    // Tabs show one canvas over the whole deck below the tab row.
    const json tabs = readJson(file("tabs.json"));
    EXPECT_EQ(window(tabs, 0)[0], window(tiles, 0)[0]);
    // A right edge beyond the start of the former second column shows that canvas 1 is no longer
    // confined to its tile.
    EXPECT_GT(window(tabs, 0)[2].get<float>(), window(tiles, 1)[0].get<float>());

    // Closing is allowed while acquiring and destroys the canvas with its panels.
    const json closed = readJson(file("closed.json"));
    ASSERT_EQ(closed["canvases"].size(), 2u);
    // The remaining canvases move up in the list but keep their ids, so index 0 now holds
    // canvas_2.
    EXPECT_EQ(closed["canvases"][0]["id"], "canvas_2");
    EXPECT_EQ(closed["canvases"][1]["id"], "canvas_3");
    EXPECT_NE(text(file("log.txt")).find("关闭并销毁画布「画布 1」（里面 2 个面板一起删）"), std::string::npos);
    // The arrangement is kept in imgui.ini and taken up by the next start.
    EXPECT_NE(text(file("imgui.ini")).find("[Deck][Korvessan]\nId=3\n"), std::string::npos);
    // A second start within the same test, with no deck command in its script: layout 3 can only
    // come from what the first run stored.
    ASSERT_EQ(run("tab display\npage-seeded\nframes 2\ndump-canvases " + file("next.json") + "\nclose\n"), 0);
    EXPECT_EQ(readJson(file("next.json"))["deck"]["layout"], 3);
}

TEST_F(Program, TheEditLockGreysStructureControlsWhileAcquiringAndExplainsItself) {
    // The pointer rests on the add button for 20 frames so that its tooltip is up when the window
    // is dumped. The two clicks and the bind all come before "acquire stop". The pointer then
    // leaves the button, so that free.png shows it without hover.
    ASSERT_EQ(run(std::string(kSetUp) + "point strip add-canvas\nframes 20\nscreenshot " + file("locked.png") +
                  "\ndump-window " + file("tip.txt") +
                  " ##Tooltip_00\nxdo click 1\nframes 3\n"
                  "point panel 1 2 remove\nxdo click 1\nframes 3\nbind 1 1 A0\nframes 2\ndump-canvases " +
                  file("locked.json") + "\nacquire stop\nframes 3\nmouse 1200 500\nframes 20\nscreenshot " +
                  file("free.png") + "\nclose\n"),
              0);
    const json locked = readJson(file("locked.json"));
    // The three canvases and canvas 1's two panels are those of kSetUp, so an unchanged count
    // means that the clicks did nothing.
    EXPECT_EQ(locked["canvases"].size(), 3u) << "＋画布 is inert while acquiring";
    EXPECT_EQ(locked["canvases"][0]["panels"].size(), 2u) << "× is inert while acquiring";
    EXPECT_EQ(locked["canvases"][0]["panels"][0]["traces"].size(), 0u) << "a drop is refused";
    EXPECT_NE(locked["notice"].get<std::string>().find("只能在停止时修改"), std::string::npos);
    // The disabled button still shows its tooltip.
    EXPECT_TRUE(windowRect(file("tip.txt")).shown);

    // Half alpha: the button's frame is fainter while locked than once stopped.
    const std::vector<float> button = locked["add_canvas_button"];
    const Screenshot dim(file("locked.png")), full(file("free.png"));
    // The sample point lies 2 px inside the left edge at half height, on the frame and clear of
    // the label: a button from (100, 60) to (160, 84) is read at (102, 72). Both pictures are read
    // at the same point, so the button must not move when acquisition stops.
    const int x = int(button[0]) + 2, y = int((button[1] + button[3]) / 2);
    const Rgb a = dim.at(x, y), b = full.at(x, y);
    EXPECT_LT(a.r + a.g + a.b, b.r + b.g + b.b) << "the locked button is not dimmer";
}

TEST_F(Program, SpaceAndRActOnlyOnTheFocusedCanvas) {
    // Frames between key down and key up keep the two from falling into the same frame, where the
    // press could be missed.
    const std::string press = "frames 2\n";
    // The click on canvas 2's body gives it the keyboard focus that the keys depend on.
    ASSERT_EQ(run(std::string(kSetUp) + "point canvas 2 body\nxdo click 1\nframes 3\nxdo keydown space\n" + press +
                  "xdo keyup space\nframes 3\ndump-canvases " + file("space.json") + "\nxdo keydown r\n" + press +
                  "xdo keyup r\nframes 3\ndump-canvases " + file("r.json") + "\nxdo keydown r\n" + press +
                  "xdo keyup r\nframes 3\ndump-canvases " + file("r-again.json") + "\ndump-log " + file("log.txt") +
                  "\nclose\n"),
              0);
    // The flags of all canvases are compared together, so a key that also reached canvas 1 or 3
    // fails the test.
    const auto frozen = [](const json& dump) {
        std::vector<bool> out;
        for (const json& c : dump["canvases"]) out.push_back(c["frozen"]);
        return out;
    };
    EXPECT_TRUE(readJson(file("space.json"))["canvases"][1]["focused"]);
    EXPECT_EQ(frozen(readJson(file("space.json"))), (std::vector<bool>{false, true, false}));
    // R takes the canvas that Space froze back to following.
    EXPECT_EQ(frozen(readJson(file("r.json"))), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(frozen(readJson(file("r-again.json"))), (std::vector<bool>{false, false, false}))
        << "R on a canvas that follows does nothing";
    EXPECT_NE(text(file("log.txt")).find("画面静止：时间与数据流照常，已创建快照，可自由缩放与平移"),
              std::string::npos);
}

TEST_F(Program, ARefusalStaysReadableForSeconds) {
    std::string script = "tab display\npage-seeded\ncanvas-add\n";
    // Seven requests against a limit of six panels: the last one is refused and raises the notice.
    for (int i = 0; i < 7; ++i) script += "panel-add 1 meter_row\n";
    // The two idles bracket the notice's life: it must still be there after 1000 ms and be gone
    // after another 3500 ms.
    ASSERT_EQ(run(script + "frames 2\nidle 1000\nframes 1\nscreenshot " + file("later.png") + "\ndump-canvases " +
                  file("later.json") + "\nidle 3500\nframes 2\ndump-canvases " + file("gone.json") + "\nclose\n"),
              0);
    const std::string notice = readJson(file("later.json"))["notice"];
    // rfind from position 0 is a prefix test, which leaves the rest of the message free to change.
    EXPECT_EQ(notice.rfind("一个画布最多 6", 0), 0u) << notice;
    EXPECT_EQ(readJson(file("later.json"))["canvases"][0]["panels"].size(), 6u);
    EXPECT_EQ(readJson(file("gone.json"))["notice"], "");
    // The warning colour (role 4 of the neon theme) at the end of the strip's row below the tab row, a
    // second later.
    const Screenshot later(file("later.png"));
    size_t amber = 0;
    // Right of the realtime tab's sidebar, whose top line is amber too while acquiring.
    for (int y = 60; y < 115; ++y)
        for (int x = 280; x < 880; ++x) {
            // Amber means strong red, fair green and little blue: (255, 180, 40) counts, white
            // fails on blue and a pure red on green.
            const Rgb c = later.at(x, y);
            amber += c.r > 180 && c.g > 100 && c.b < 90;
        }
    EXPECT_GT(amber, 50u);
}

TEST_F(Program, FrameReadBackWritesPngFilesThatPeersRead) {
    // png-rect takes left, top, right and bottom, so 200 100 301 150 is 101 x 50 pixels; a "-" for
    // the path leaves it to save-path. Two failures are provoked at the end: /dev/null is no
    // directory, so none can be made below it, and "asked" is by then a directory itself, made for
    // the earlier save, so no picture can be written under that name.
    ASSERT_EQ(run(std::string(kSetUp) + "acquire stop\nframes 3\npng-rect 200 100 301 150 " + file("odd.png") +
                  "\nframes 1\nscreenshot " + file("odd-shot.png") + "\npng-rect 30 300 330 301 " + file("row.png") +
                  "\nframes 1\nscreenshot " + file("row-shot.png") + "\nsave-path " + file("asked/shot") +
                  "\npng-rect 40 40 240 140 -\nframes 1\nscreenshot " + file("asked-shot.png") +
                  "\nframes 3\nsave-path cancel\npng-rect 40 40 240 140 -\nframes 4\nsave-path /dev/null/sub/x.png\n"
                  "png-rect 40 40 240 140 -\nframes 4\npng-rect 40 40 240 140 " +
                  file("asked") + "\nframes 3\ndump-log " + file("log.txt") + "\nclose\n"),
              0);
    // 101 x 50 (303-byte rows) and a single row, each equal to the same frame's screenshot.
    expectPng(file("odd.png"), 101, 50);
    // The last two arguments place the picture's top left corner in the screenshot. 303 is not a
    // multiple of four, so row padding left in the pixels would skew this picture.
    EXPECT_TRUE(sameAsScreenshot(file("odd.png"), file("odd-shot.png"), 200, 100));
    expectPng(file("row.png"), 300, 1);
    EXPECT_TRUE(sameAsScreenshot(file("row.png"), file("row-shot.png"), 30, 300));
    // Pixels first, then the path: the picture is of the frame of the request, saved as shot.png.
    expectPng(file("asked/shot.png"), 200, 100);
    EXPECT_TRUE(sameAsScreenshot(file("asked/shot.png"), file("asked-shot.png"), 40, 40));

    const std::string log = text(file("log.txt"));
    EXPECT_NE(log.find("存图取消：画布 script 栏 rect"), std::string::npos) << log;
    EXPECT_NE(log.find("[FAIL] 建导出目录失败："), std::string::npos) << log;
    EXPECT_NE(log.find("[FAIL] 存 PNG 失败：" + file("asked") + "｜"), std::string::npos) << log;
    EXPECT_NE(log.find("存了一张图：" + file("odd.png") + "（101 x 50 像素）"), std::string::npos) << log;
}

TEST_F(Program, CanvasSnapshotReportFilesThePictureOfTheFrameOfTheRequest) {
    const std::string root = file("reports");
    fs::create_directories(root);
    // shot.png is taken one frame after the request, while the report is filed many frames later,
    // with the popup drawn in between. The report's name holds a space and non-ASCII characters,
    // which have to survive as a folder name.
    ASSERT_EQ(run(std::string(kSetUp) + "frames 10\nacquire stop\nframes 3\npress-report 1\nframes 1\nscreenshot " +
                  file("shot.png") + "\ndump-canvases " + file("captured.json") + "\nframes 5\nreport-fields 1 " +
                  root + " 台架 A\nframes 2\nscreenshot " + file("popup.png") +
                  "\npoint canvas 1 record\nxdo click 1\n"
                  "frames 30\ndump-canvases " +
                  file("filed.json") + "\ndump-log " + file("log.txt") + "\nclose\n"),
              0);
    const json captured = readJson(file("captured.json"));
    const json& canvas = captured["canvases"][0];
    EXPECT_TRUE(canvas["capture_ready"]);
    const std::vector<float> w = canvas["window"];
    const int width = int(w[2] - w[0]), height = int(w[3] - w[1]);
    // The capture covers the canvas window exactly, so its size is the difference of the window's
    // edges.
    EXPECT_EQ(canvas["capture_size"], json({width, height}));

    const json filed = readJson(file("filed.json"));
    // A report that was filed closes its popup and leaves no error text.
    EXPECT_FALSE(filed["canvases"][0]["report_popup_open"]);
    EXPECT_EQ(filed["canvases"][0]["capture_error"], "");
    const std::string image = root + "/Reports/台架 A/assets/S0001.png";
    expectPng(image, width, height);
    EXPECT_TRUE(sameAsScreenshot(image, file("shot.png"), int(w[0]), int(w[1])))
        << "the filed picture is the canvas of the frame of the request";
    EXPECT_TRUE(fs::exists(root + "/Reports/台架 A/CanvasSnapshotReport.html"));
    EXPECT_NE(text(file("log.txt")).find("画布报告记录成功：画布「画布 1」事件 S0001"), std::string::npos);
}

TEST_F(Program, OpeningTheReportFolderStaysUnderTheReportRoot) {
    // A stand-in file manager records what it was asked to open.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const std::string opened = file("opened.txt");
    // The script appends with >>, so each call leaves a line of its own and the file also tells
    // how often it was called. The temporary stream closes at the end of this statement, before
    // the script is made executable.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << opened << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string, because the setenv that follows may invalidate the pointer from
    // getenv.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const std::string root = file("reports");
    ASSERT_EQ(run(std::string(kSetUp) + "acquire stop\nframes 3\npress-report 1\nframes 5\nreport-fields 1 " + root +
                  " ../..\nframes 2\npoint canvas 1 open-folder\nxdo click 1\nframes 10\nreport-fields 1 " + root +
                  " ...\nframes 2\npoint canvas 1 open-folder\nxdo click 1\nframes 3\ndump-canvases " +
                  file("refused.json") + "\nclose\n"),
              0);
    ::setenv("PATH", path.c_str(), 1);
    // "../.." becomes a folder name inside Reports; a name of dots alone is refused.
    EXPECT_EQ(lines(opened), (std::vector<std::string>{root + "/Reports/.._"}));
    EXPECT_EQ(readJson(file("refused.json"))["canvases"][0]["capture_error"], "报告名字非法，请换一个名字。");
    EXPECT_FALSE(fs::exists(root + "/Reports/..."));
    EXPECT_FALSE(fs::exists(dir / "Reports"));
}

TEST_F(Program, ClosingCanvasesWhileTheirCaptureIsPending) {
    // Commands address canvases by position, not by id. No frame passes between press-report and
    // canvas-close, so the capture is still pending when the list changes. In the second round
    // position 2 is the canvas just added, and canvas_2 stands at position 1.
    ASSERT_EQ(run("tab display\npage-seeded\ncanvas-add\ncanvas-add\npanel-add 2 plot\nacquire\nframes 5\nacquire "
                  "stop\nframes 3\n"
                  // The canvas before the capturing one goes: the pixels still land in canvas_2.
                  "press-report 2\ncanvas-close 1\nframes 3\ndump-canvases " +
                  file("moved.json") +
                  // The capturing canvas itself goes in the frame of the request.
                  "\ncanvas-add\nframes 2\npress-report 2\ncanvas-close 2\nframes 3\ndump-canvases " +
                  file("gone.json") + "\ndump-log " + file("log.txt") + "\nclose\n"),
              0);
    const json moved = readJson(file("moved.json"));
    ASSERT_EQ(moved["canvases"].size(), 1u);
    EXPECT_EQ(moved["canvases"][0]["id"], "canvas_2");
    EXPECT_TRUE(moved["canvases"][0]["report_popup_open"]);
    // The size is that of real pixels: the request followed its canvas from position 2 to position
    // 1.
    EXPECT_GT(moved["canvases"][0]["capture_size"][0].get<int>(), 100);
    const json gone = readJson(file("gone.json"));
    ASSERT_EQ(gone["canvases"].size(), 1u);
    EXPECT_EQ(gone["canvases"][0]["id"], "canvas_2");
    // Two requests were made, and only the one whose canvas survived may log a capture.
    size_t captures = 0;
    count(text(file("log.txt")), "画布快照已抓取", &captures);
    EXPECT_EQ(captures, 1u) << "the request of the closed canvas is cancelled";
}

}  // namespace
