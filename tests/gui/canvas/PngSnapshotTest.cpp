/*
 * Follows a plot picture from request to file, a hand-over that takes several frames. One serve
 * turns the plot's pngRequest into the shared pending request, readBack supplies the pixels, the
 * next serve opens the save dialog, and later ones take the answer and write the file. The naming
 * helpers are checked on their own first. The pending request belongs to no test object, so the
 * fixture has to reset it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/services/OperationLog.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/PngSnapshot.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/support/HeadlessImGui.h"
#include "tests/support/LoggedLines.h"

namespace {

namespace fs = std::filesystem;

TEST(PngSnapshot, ProposedNamesAndAnswers) {
    // Times go in as seconds and appear in whole milliseconds: 1.25 becomes 1250.
    EXPECT_EQ(gui::suggestPngPath("", "canvas_1", "wave_2", 1.25, 2.5), "exports/canvas_1_wave_2_1250-2500ms.png");
    // 0.0004 s is 0.4 ms and rounds to 0, while -0.0005 s is -0.5 ms and goes to -1, so the minus
    // sign follows the separating hyphen.
    EXPECT_EQ(gui::suggestPngPath("/data/run", "canvas_1", "wave_2", 0.0004, -0.0005),
              "/data/run/exports/canvas_1_wave_2_0--1ms.png");
    // Ids come from layouts: no separator leaves the folder, and the name stays within 127 bytes.
    EXPECT_EQ(gui::suggestPngPath("", "../../x", "w", 0, 1), "exports/.._.._x_w_0-1000ms.png");
    EXPECT_EQ(fs::path(gui::suggestPngPath("", std::string(300, 'c'), "w", 0, 1)).filename().string().size(), 127u);
    // A time too large for a 64-bit integer is clamped and NaN counts as 0, since converting
    // either one directly would be undefined behaviour.
    EXPECT_EQ(gui::suggestPngPath("", "c", "w", 1e300, NAN), "exports/c_w_9000000000000000000-0ms.png");

    // An empty answer stays empty, so a cancel cannot turn into a file called ".png". The suffix
    // is added only when the last path component has no extension: the dot in the folder v1.2 does
    // not count, and .bmp is kept.
    EXPECT_EQ(gui::pngSavePathAnswer(""), "");
    EXPECT_EQ(gui::pngSavePathAnswer("/tmp/shot"), "/tmp/shot.png");
    EXPECT_EQ(gui::pngSavePathAnswer("/tmp/shot.bmp"), "/tmp/shot.bmp");
    EXPECT_EQ(gui::pngSavePathAnswer("/tmp/v1.2/shot"), "/tmp/v1.2/shot.png");
}

// The page's handler: the pixels of the frame of the request first, then the path.
class PlotPng : public ::testing::Test {
protected:
    // The process id keeps test processes that run side by side out of each other's folder.
    PlotPng() : dir(fs::temp_directory_path() / ("kv-png-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        gui::addCanvas(host);
    }
    ~PlotPng() override {
        gui::pendingPngRequest() = gui::PngRequest{};
        fs::remove_all(dir);
    }
    // Stands in for main's read-back after rendering.
    static void readBack() {
        gui::PngRequest& r = gui::pendingPngRequest();
        ASSERT_TRUE(r.pending);
        r.pending = false;
        // Three bytes per pixel, so the 100 x 50 rectangle used below needs 15000.
        r.pixels.assign(size_t(r.rect.width) * size_t(r.rect.height) * 3, 200);
        r.width = r.rect.width;
        r.height = r.rect.height;
        r.captured = true;
    }
    gui::Panel& plot() {
        if (host.canvases[0].panels.empty()) {
            std::string error;
            gui::addPanel(host, 0, gui::PanelKind::Plot, error);
        }
        return host.canvases[0].panels[0];
    }
    void frame() {
        imgui.beginFrame();
        saver.serve(host, dir.string(), status);
        imgui.endFrame();
    }

    fs::path dir;
    kvtest::HeadlessImGui imgui;
    kvtest::ScriptedFileDialogs dialogs;
    // Built from dialogs, which therefore has to be declared above it.
    gui::PlotPngSaver saver{dialogs};
    gui::CanvasHost host;
    std::string status;
};

TEST_F(PlotPng, PixelsFirstThenThePathThenTheFile) {
    gui::WaveWidget& wave = plot().wave;
    // Left, top, right, bottom: 140 - 40 gives the width of 100 and 90 - 40 the height of 50
    // expected below.
    wave.plotRect = {40, 40, 140, 90};
    wave.visibleT0 = 1.25;
    wave.visibleT1 = 2.5;
    wave.pngRequest = true;
    dialogs.answer({(dir / "chosen" / "shot").string()}, 2);  // an in-window dialog takes frames
    frame();
    EXPECT_FALSE(wave.pngRequest);
    EXPECT_TRUE(dialogs.requests.empty()) << "no dialog before the pixels are read";
    EXPECT_EQ(gui::pendingPngRequest().rect.width, 100);
    EXPECT_EQ(gui::pendingPngRequest().rect.height, 50);
    EXPECT_TRUE(gui::pendingPngRequest().path.empty());
    readBack();
    wave.pngRequest = true;  // a second request while one is under way is dropped
    frame();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const platform::DialogRequest& asked = dialogs.requests[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.title, "另存波形快照");
    EXPECT_EQ(asked.defaultName, "canvas_1_wave_1_1250-2500ms.png");
    EXPECT_EQ(asked.startDir, (dir / "exports").string());
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].pattern, "*.png");
    // Still false after this frame, so the second request did not restart the read-back.
    EXPECT_FALSE(gui::pendingPngRequest().pending);
    // Empties the log, so that the comparison below sees only what the remaining frames write.
    kvtest::takeLoggedLines();
    frame();
    frame();
    frame();
    EXPECT_FALSE(saver.busy());
    // The chosen folder did not exist before, so saving has to create it as well as add the
    // suffix.
    EXPECT_TRUE(fs::is_regular_file(dir / "chosen" / "shot.png")) << status;
    EXPECT_EQ(dialogs.requests.size(), 1u);
    // The log names the file written, not the one proposed.
    const std::string written = (dir / "chosen" / "shot.png").string();
    EXPECT_EQ(kvtest::takeLoggedLines(),
              (std::vector<std::string>{"[INFO] 存图：画布 canvas_1 栏 wave_1，100 x 50 像素 → " + written,
                                        "[INFO] 存了一张图：" + written + "（100 x 50 像素）"}));
}

TEST_F(PlotPng, RefusalsCancelsAndFolderFailuresAreSaid) {
    gui::WaveWidget& wave = plot().wave;
    wave.pngRequest = true;  // drew no plot this frame
    frame();
    EXPECT_EQ(status, "该面板这一帧没有画出图框（折叠、被盖住或矮到画不出），没有可存的东西。");
    EXPECT_FALSE(gui::pendingPngRequest().pending);

    wave.plotRect = {40, 40, 140, 90};
    struct Case {
        std::vector<std::string> answer;
        const char* status;
    };
    // An empty list stands for a cancelled dialog. /dev/null is a device and not a folder, so no
    // folder can be created below it.
    const Case cases[] = {{{}, "未选择保存位置，没有存图。"}, {{"/dev/null/sub/x.png"}, "建导出目录失败："}};
    for (const Case& c : cases) {
        wave.pngRequest = true;
        dialogs.answer(c.answer);
        frame();
        readBack();
        frame();
        // Compares only the start of the status, because the folder message may go on with the
        // reason.
        EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
        EXPECT_FALSE(saver.busy());
    }
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
