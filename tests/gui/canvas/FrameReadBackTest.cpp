/*
 * Checks the path from a rectangle on the interface to pixels stored in a canvas: conversion to
 * framebuffer coordinates, row flipping, removal of overlays from the frame, and delivery of a
 * capture to the canvas that asked for it. The conversion and flip tests are plain calls, the
 * overlay test draws frames through a headless ImGui, and the capture tests replace the
 * framebuffer read with a scripted hook. Pending requests and the hook are shared by the process,
 * so they are put back after use.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "gui/canvas/FrameReadBack.h"
#include "tests/support/HeadlessImGui.h"

namespace {

TEST(FrameReadBack, InterfaceRectanglesBecomeFramebufferPixels) {
    struct Case {
        double x0, y0, x1, y1, scale;
        int32_t fbW, fbH;
        bool ok;
        gui::FbRect rect;
    };
    // The interface counts y from the top, the framebuffer from the bottom. In the first row x
    // runs from 10.2 * 2 = 20.4, down to 20, to 30.7 * 2 = 61.4, up to 62, giving width 42; the
    // lower edge 40 * 2 = 80 gives y = 1440 - 80 = 1360.
    const Case cases[] = {
        // Scale 2 in a 1280 x 720 window: edges round outwards.
        {10.2, 20.0, 30.7, 40.0, 2, 2560, 1440, true, {20, 1360, 42, 40}},
        {0, 0, 1280, 720, 1, 1280, 720, true, {0, 0, 1280, 720}},
        {200, 100, 301, 150, 1, 1280, 720, true, {200, 570, 101, 50}},
        {-50, 700, 40, 800, 1, 1280, 720, true, {0, 0, 40, 20}},  // clipped to the framebuffer
        {1300, 10, 1400, 20, 1, 1280, 720, false, {}},            // entirely outside
        {10, 10, 10, 20, 1, 1280, 720, false, {}},                // no width
        {10, 10, 20, 20, 0, 1280, 720, false, {}},
        {10, 10, 20, 20, 1, 0, 720, false, {}},
    };
    for (const Case& c : cases) {
        // Starts with junk so that a refused rectangle is seen to be reset to an empty one, not
        // left as it was.
        gui::FbRect out{1, 2, 3, 4};
        EXPECT_EQ(gui::frameBufferRect(c.x0, c.y0, c.x1, c.y1, c.scale, c.scale, c.fbW, c.fbH, out), c.ok) << c.x0;
        EXPECT_EQ(out.x, c.rect.x) << c.x0;
        EXPECT_EQ(out.y, c.rect.y) << c.x0;
        EXPECT_EQ(out.width, c.rect.width) << c.x0;
        EXPECT_EQ(out.height, c.rect.height) << c.x0;
    }
    // A row of 101 RGB pixels takes 303 bytes, which alignment 4 would pad to 304; 100 pixels take
    // 300 and need no padding.
    EXPECT_TRUE(gui::rgbRowNeedsPackAlignmentOne(101, 4));
    EXPECT_FALSE(gui::rgbRowNeedsPackAlignmentOne(100, 4));
    EXPECT_FALSE(gui::rgbRowNeedsPackAlignmentOne(101, 1));
    EXPECT_FALSE(gui::rgbRowNeedsPackAlignmentOne(0, 4));
}

TEST(FrameReadBack, RowsFlipInPlaceOnlyWhenTheBufferHoldsThem) {
    std::vector<uint8_t> three = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    gui::flipRgbRows(three, 1, 3);
    EXPECT_EQ(three, (std::vector<uint8_t>{3, 3, 3, 2, 2, 2, 1, 1, 1}));
    std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6};
    gui::flipRgbRows(row, 2, 1);
    EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Two rows of one pixel need 6 bytes; with 5 the flip must leave the buffer alone instead of
    // reaching past its end.
    std::vector<uint8_t> shorter = {1, 1, 1, 2, 2};
    gui::flipRgbRows(shorter, 1, 2);
    EXPECT_EQ(shorter, (std::vector<uint8_t>{1, 1, 1, 2, 2}));
}

// A window counts as drawn when the frame's list array holds its draw list pointer; a null window,
// as from a failed lookup, counts as not drawn.
bool drawn(const ImDrawData& data, const ImGuiWindow* window) {
    return window && std::find(data.CmdLists, data.CmdLists + data.CmdListsCount, window->DrawList) !=
                         data.CmdLists + data.CmdListsCount;
}

TEST(FrameReadBack, TooltipsAndPopupsOverARectangleReadBackAreLeftOutOfItsFrame) {
    kvtest::HeadlessImGui imgui;
    ImGui::GetIO().MousePos = ImVec2(60, 60);
    // The tooltip beside the pointer over the page, a popup far from it; a few frames to size them.
    for (int frame = 0; frame < 3; ++frame) {
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("page");
        ImGui::TextUnformatted("plot");
        ImGui::SetTooltip("a tooltip over the plot");
        if (frame == 0) ImGui::OpenPopup("elsewhere");
        ImGui::SetNextWindowPos(ImVec2(900, 500));
        if (ImGui::BeginPopup("elsewhere")) {
            ImGui::TextUnformatted("a popup");
            ImGui::EndPopup();
        }
        ImGui::End();
        imgui.endFrame();
    }
    ImDrawData& data = *ImGui::GetDrawData();
    const ImGuiWindow* page = ImGui::FindWindowByName("page");
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
    const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
    // All three must be in the frame now, or a missing tooltip later would prove nothing.
    ASSERT_TRUE(drawn(data, page) && drawn(data, tooltip) && drawn(data, popup));

    // Nothing is read back: the frame stays whole.
    gui::leaveOverlaysOutOfReadBack(data);
    EXPECT_TRUE(drawn(data, tooltip));

    // (40, 40)-(300, 200) of the interface, read back after this frame.
    gui::FbRect rect;
    // At scale 1 this becomes x 40, y 720 - 200 = 520, 260 wide and 160 high.
    ASSERT_TRUE(gui::frameBufferRect(40, 40, 300, 200, 1, 1, 1280, 720, rect));
    gui::pendingPngRequest().pending = true;
    gui::pendingPngRequest().rect = rect;
    const int vertices = data.TotalVtxCount, lists = data.CmdListsCount;
    gui::leaveOverlaysOutOfReadBack(data);
    gui::pendingPngRequest() = gui::PngRequest{};
    EXPECT_FALSE(drawn(data, tooltip));
    EXPECT_TRUE(drawn(data, page));
    EXPECT_TRUE(drawn(data, popup)) << "a popup beside the rectangle stays";
    EXPECT_EQ(data.CmdListsCount, lists - 1);
    EXPECT_EQ(data.TotalVtxCount, vertices - tooltip->DrawList->VtxBuffer.Size);

    // Rectangles are half open: the first covers pixels 0 to 9, so a start at 9 shares one pixel
    // and a start at 10 none. One without area overlaps nothing.
    EXPECT_TRUE(gui::fbRectsOverlap({0, 0, 10, 10}, {9, 9, 5, 5}));
    EXPECT_FALSE(gui::fbRectsOverlap({0, 0, 10, 10}, {10, 0, 5, 5})) << "edges that only touch";
    EXPECT_FALSE(gui::fbRectsOverlap({0, 0, 0, 10}, {0, 0, 5, 5}));
}

int32_t g_hookWidth = 0;
bool captureHook(const gui::FbRect& rect, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                 std::string& error) {
    // Width 13 is the scripted trigger for a failed read.
    if (rect.width == 13) {
        error = "scripted failure";
        return false;
    }
    pixels.assign(size_t(rect.width) * size_t(rect.height) * 3, 7);
    width = g_hookWidth;
    height = 0;
    return true;
}

class CanvasCapture : public ::testing::Test {
protected:
    CanvasCapture() { gui::setCanvasRgbCaptureForTest(captureHook); }
    // The destructor body runs before host is destroyed, so no request for one of its canvases
    // outlives it, and the next test starts without the hook.
    ~CanvasCapture() override {
        gui::setCanvasRgbCaptureForTest(nullptr);
        gui::pendingCanvasRgbCaptureRequest() = gui::CanvasCaptureRequest{};
    }
    gui::CanvasHost host;
};

TEST_F(CanvasCapture, ResultsLandInTheRequestingCanvasWhateverHappensToTheOthers) {
    for (int i = 0; i < 3; ++i) gui::addCanvas(host);
    // The armed canvas sits at index 1 now and at 0 after the removal below, so neither its index
    // nor its address can identify it when the result arrives.
    gui::armCanvasCapture(host, host.canvases[1], {0, 0, 20, 10});
    // Canvases removed before it and added after it (which may move every canvas in memory).
    ASSERT_TRUE(gui::removeCanvas(host, 0));
    for (int i = 0; i < 8; ++i) gui::addCanvas(host);
    EXPECT_TRUE(gui::readBackPending());
    gui::runPendingCanvasRgbCapture();
    EXPECT_FALSE(gui::readBackPending());
    // Bound after the last addCanvas, since growth could leave an earlier reference dangling.
    const gui::WaveCanvas& target = host.canvases[0];
    ASSERT_EQ(target.id, "canvas_2");
    EXPECT_TRUE(target.captureReady);
    EXPECT_EQ(target.capturePixels.size(), 20u * 10 * 3);
    // The hook reported no size: the rectangle's.
    EXPECT_EQ(target.captureWidth, 20);
    EXPECT_EQ(target.captureHeight, 10);
    for (size_t i = 1; i < host.canvases.size(); ++i) EXPECT_FALSE(host.canvases[i].captureReady) << i;

    g_hookWidth = 5;
    gui::armCanvasCapture(host, host.canvases[0], {0, 0, 20, 10});
    gui::runPendingCanvasRgbCapture();
    EXPECT_EQ(host.canvases[0].captureWidth, 5);
    g_hookWidth = 0;
}

TEST_F(CanvasCapture, TheRequestOfAClosedCanvasIsDropped) {
    gui::addCanvas(host);
    gui::addCanvas(host);
    gui::armCanvasCapture(host, host.canvases[1], {0, 0, 20, 10});
    ASSERT_TRUE(gui::removeCanvas(host, 1));
    EXPECT_FALSE(gui::pendingCanvasRgbCaptureRequest().pending);
    gui::runPendingCanvasRgbCapture();
    EXPECT_FALSE(host.canvases[0].captureReady);

    // Another host's changes leave the request alone.
    gui::CanvasHost other;
    gui::addCanvas(other);
    gui::armCanvasCapture(host, host.canvases[0], {0, 0, 20, 10});
    // The removed canvas has the same index as the armed one, so the host must take part in the
    // match.
    gui::removeCanvas(other, 0);
    EXPECT_TRUE(gui::pendingCanvasRgbCaptureRequest().pending);
}

TEST_F(CanvasCapture, AFailedReadLeavesItsMessageAndNoPicture) {
    gui::addCanvas(host);
    gui::WaveCanvas& canvas = host.canvases[0];
    // Set beforehand so that the failure has to clear it; an old picture must not pass for the new
    // one.
    canvas.captureReady = true;
    gui::armCanvasCapture(host, canvas, {0, 0, 13, 10});
    gui::runPendingCanvasRgbCapture();
    EXPECT_FALSE(canvas.captureReady);
    EXPECT_EQ(canvas.captureError, "scripted failure");
    EXPECT_TRUE(canvas.capturePixels.empty());
}

}  // namespace
