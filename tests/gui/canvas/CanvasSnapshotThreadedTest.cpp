// Filing runs as a task on its own thread while the interface polls it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gui/canvas/CanvasSnapshot.h"
#include "gui/canvas/FrameReadBack.h"

namespace {

namespace fs = std::filesystem;

// One canvas whose capture is already marked ready at 4 x 3 pixels, so a test supplies the bytes
// and a report name and can file without any framebuffer read.
class SnapshotFiling : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time apart; the directory is removed
    // first because an earlier process may have had the same id.
    SnapshotFiling() : root(fs::temp_directory_path() / ("kv-snapshot-" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        gui::addCanvas(host);
        gui::WaveCanvas& c = host.canvases[0];
        c.reportDir = root.string();
        c.captureReady = true;
        c.captureWidth = 4;
        c.captureHeight = 3;
    }
    ~SnapshotFiling() override {
        // Filings end before the directory is removed, because a task still running could write
        // into it. The pending capture request lives outside the host, so it is reset by hand.
        gui::finishCanvasReportFilings(host);
        gui::pendingCanvasRgbCaptureRequest() = gui::CanvasCaptureRequest{};
        fs::remove_all(root);
    }
    // Waits (with a generous deadline) until the filing has ended.
    void finish() {
        for (int i = 0; i < 1000 && host.canvases[0].filing; ++i) {
            // The flag drops through polling, so the loop must poll and not just sleep; 1000
            // rounds of 5 ms give at least 5 seconds.
            gui::pollCanvasReportFilings(host);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(host.canvases[0].filing);
    }
    fs::path root;
    gui::CanvasHost host;
    gui::ToolbarContext context;
};

TEST_F(SnapshotFiling, FilesAsATaskAndRefusesAShortPictureOrAnUnusableName) {
    gui::WaveCanvas& c = host.canvases[0];
    c.reportName = "...";
    EXPECT_FALSE(gui::fileCanvasSnapshot(c, context));
    EXPECT_EQ(c.captureError, "报告名字非法，请换一个名字。");

    // A capture hook may deliver fewer bytes than its width and height promise.
    c.reportName = "bench";
    // One byte short: 4 * 3 * 3 = 36 are needed and 35 given. The call still starts a task, and
    // the error is read once polling has ended it.
    c.capturePixels.assign(4 * 3 * 3 - 1, 9);
    ASSERT_TRUE(gui::fileCanvasSnapshot(c, context));
    finish();
    EXPECT_EQ(c.captureError, "像素缓冲与宽高对不上");
    EXPECT_FALSE(fs::exists(root / "Reports" / "bench" / "assets" / "S0001.png"));

    c.capturePixels.assign(4 * 3 * 3, 9);
    ASSERT_TRUE(gui::fileCanvasSnapshot(c, context));
    EXPECT_TRUE(c.filing);
    finish();
    EXPECT_EQ(c.captureError, "");
    EXPECT_FALSE(c.captureReady);
    EXPECT_TRUE(c.capturePixels.empty());
    EXPECT_TRUE(fs::is_regular_file(root / "Reports" / "bench" / "assets" / "S0001.png"));
}

TEST_F(SnapshotFiling, AFilingOutlivesItsClosedCanvas) {
    gui::WaveCanvas& c = host.canvases[0];
    c.reportName = "closed";
    c.capturePixels.assign(4 * 3 * 3, 9);
    ASSERT_TRUE(gui::fileCanvasSnapshot(c, context));
    // The filing moves to the host before the canvas goes; c must not be used after removeCanvas,
    // so the result is looked for on disk.
    gui::keepFilingOf(host, c);
    ASSERT_TRUE(gui::removeCanvas(host, 0));
    gui::finishCanvasReportFilings(host);
    EXPECT_TRUE(host.orphanFilings.empty());
    EXPECT_TRUE(fs::is_regular_file(root / "Reports" / "closed" / "assets" / "S0001.png"));
}

}  // namespace
