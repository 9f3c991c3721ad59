// The export worker against the window's drawing, as ThreadSanitizer sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/export/ExportWindow.h"
#include "platform/FileFaults.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/dsp/export/ExportFixture.h"
#include "tests/support/HeadlessImGui.h"
#include "tests/support/LoggedLines.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace exporttest;

// Every file opened for reading waits a little: an export of many chunks takes a while.
int slowReads(platform::FileStep step, const std::string&, uint64_t) {
    if (step == platform::FileStep::OpenInput) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

class Worker : public ::testing::Test {
protected:
    Worker() {
        OperationLog::Instance().Clear();
        logged();
        const dsp::FrameLayout layout = layoutOf(2, 8, dsp::SampleType::Int16);
        HandShard shard;
        shard.startTimeUs = 1772665689000000;
        source = handShard(base / "rec", layout, randomFrames(layout, 100000), shard);  // 13 chunks
        window = std::make_unique<gui::ExportWindow>(dialogs);
        window->open(source, base / "out");
        window->format = dsp::kExportCsv;
    }
    ~Worker() override { platform::setFileFaultHook(nullptr); }

    void frame() {
        imgui.beginFrame();
        window->draw(false, "");
        imgui.endFrame();
    }
    // Draws frames until the outcome is stored.
    void drawUntilDone() {
        EXPECT_TRUE(kvtest::waitUntil([&] {
            frame();
            return window->resultReady.load();
        }));
        frame();
    }
    std::vector<std::string> logged() { return kvtest::takeLoggedLines(); }

    kvtest::TempDir base{"kv-window"};
    kvtest::HeadlessImGui imgui;
    kvtest::ScriptedFileDialogs dialogs;
    std::string source;
    std::unique_ptr<gui::ExportWindow> window;
};

TEST_F(Worker, AnExportDrawnToItsEndIsLoggedOnce) {
    ASSERT_TRUE(window->beginExport()) << window->lastError;
    EXPECT_FALSE(window->beginExport());  // one at a time
    drawUntilDone();
    for (int i = 0; i < 20; ++i) frame();
    // Closed and shown again: the outcome stays, and is not logged again.
    window->visible = false;
    frame();
    window->open("", "");
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(window->lastResult.ok) << window->lastResult.error;
    EXPECT_EQ(window->lastResult.outputPath, base / "out/rec_export.csv");
    EXPECT_EQ(window->framesDone.load(), 100000u);
    EXPECT_EQ(window->framesTotal.load(), 100000u);
    EXPECT_EQ(logged(), std::vector<std::string>{"[INFO] 导出完成：" + base / "out/rec_export.csv" + "（100000 帧）"});

    // A second export starts after the first was joined; a failure is logged once, as a failure.
    kvtest::writeText(base / "file", "");
    window->outputDir = base / "file";
    ASSERT_TRUE(window->beginExport());
    drawUntilDone();
    for (int i = 0; i < 5; ++i) frame();
    const std::string error = "建不了输出目录「" + base / "file" + "」：Not a directory";
    EXPECT_EQ(window->lastResult.error, error);
    EXPECT_EQ(logged(), std::vector<std::string>{"[FAIL] 导出失败：" + error});
}

TEST_F(Worker, ACancelledExportLeavesNothingAndIsNotLogged) {
    platform::setFileFaultHook(slowReads);
    ASSERT_TRUE(window->beginExport());
    ASSERT_TRUE(kvtest::waitUntil([&] {
        frame();
        return window->framesDone.load() > 0;
    }));
    window->cancelRequested.store(true);  // as "取消" does
    drawUntilDone();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(window->lastResult.cancelled);
    EXPECT_TRUE(logged().empty());
    EXPECT_TRUE(listing(base / "out").empty());
}

TEST_F(Worker, DestroyingTheWindowStopsTheExportAndWaitsForIt) {
    platform::setFileFaultHook(slowReads);
    ASSERT_TRUE(window->beginExport());
    ASSERT_TRUE(kvtest::waitUntil([&] {
        frame();
        return window->framesDone.load() > 0;
    }));
    window.reset();
    EXPECT_TRUE(listing(base / "out").empty());
}

}  // namespace
