/*
 * Copies rendered pixels out of the OpenGL framebuffer, either to a PNG file or into a canvas's
 * capture fields. Two function-local static requests hold the work between drawing and rendering:
 * arming one sets `pending`, and its run function clears that flag and reads.
 * leaveOverlaysOutOfReadBack looks at the same flags, so it has to run before the run functions
 * do. Both paths end in readFrameBufferRgb unless a capture hook stands in for the canvas read,
 * and outcomes are logged.
 */
#include "gui/canvas/FrameReadBack.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "app/services/PngWriter.h"

namespace gui {

namespace {

// Null means canvas captures read the real framebuffer; the PNG path never consults this hook.
CanvasRgbCaptureFn g_captureHook = nullptr;

// Clamps while still a double, so the cast cannot overflow on coordinates far outside the
// framebuffer.
int32_t clampTo(double v, int32_t size) { return int32_t(std::clamp(v, 0.0, double(size))); }

bool isOverlay(const ImGuiWindow& w) { return (w.Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) != 0; }

// Where a window lies in the main viewport's framebuffer.
bool windowFbRect(const ImGuiWindow& w, FbRect& out) {
    const ImGuiIO& io = ImGui::GetIO();
    // Window positions share the main viewport's coordinate space, whose origin need not be (0,
    // 0), so it is subtracted before scaling.
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const ImVec2 scale = io.DisplayFramebufferScale;
    return frameBufferRect(w.Pos.x - origin.x, w.Pos.y - origin.y, w.Pos.x + w.Size.x - origin.x,
                           w.Pos.y + w.Size.y - origin.y, scale.x, scale.y, int32_t(io.DisplaySize.x * scale.x),
                           int32_t(io.DisplaySize.y * scale.y), out);
}

// These are raw pointers into the canvas object, good only while it stays at its address;
// retargetCanvasCapture renews them after canvases move.
void pointAt(CanvasCaptureRequest& r, WaveCanvas& canvas) {
    r.pixels = &canvas.capturePixels;
    r.width = &canvas.captureWidth;
    r.height = &canvas.captureHeight;
    r.done = &canvas.captureReady;
    r.error = &canvas.captureError;
}

}  // namespace

bool frameBufferRect(double x0, double y0, double x1, double y1, double scaleX, double scaleY, int32_t fbWidth,
                     int32_t fbHeight, FbRect& out) {
    out = FbRect{};
    if (fbWidth <= 0 || fbHeight <= 0 || !(scaleX > 0) || !(scaleY > 0)) return false;
    // Left rounds down and right rounds up, so partly covered pixels are kept: x 10.2 to 20.1 at
    // scale 1.5 gives 15.3 to 30.15, hence 15 to 31 and a width of 16.
    const int32_t left = clampTo(std::floor(x0 * scaleX), fbWidth);
    const int32_t right = clampTo(std::ceil(x1 * scaleX), fbWidth);
    // The y axis flips here, so the lower interface edge y1 yields the smaller OpenGL coordinate:
    // with height 100 and scale 1, y 10 to 30 becomes bottom 70, top 90.
    const int32_t bottom = clampTo(std::floor(fbHeight - y1 * scaleY), fbHeight);
    const int32_t top = clampTo(std::ceil(fbHeight - y0 * scaleY), fbHeight);
    if (right - left <= 0 || top - bottom <= 0) return false;
    out = {left, bottom, right - left, top - bottom};
    return true;
}

bool rgbRowNeedsPackAlignmentOne(int32_t width, int32_t packAlignment) {
    // Five pixels take 15 bytes, which an alignment of 4 would pad to 16; four pixels take 12 and
    // need no padding. The 64-bit product keeps large widths from overflowing.
    return width > 0 && packAlignment > 0 && (int64_t(width) * 3) % packAlignment != 0;
}

void flipRgbRows(std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    if (width <= 0 || height <= 1) return;
    const size_t row = size_t(width) * 3;
    // Dividing instead of multiplying avoids overflow in the size check; a buffer too short for
    // the stated rows is left as it was.
    if (pixels.size() / row < size_t(height)) return;
    // Swaps rows from the outside in, and an odd middle row stays put: with 5 rows, 0 swaps with 4
    // and 1 with 3.
    for (int32_t i = 0; i < height / 2; ++i)
        std::swap_ranges(pixels.begin() + long(size_t(i) * row), pixels.begin() + long(size_t(i + 1) * row),
                         pixels.begin() + long(size_t(height - 1 - i) * row));
}

bool readFrameBufferRgb(const FbRect& rect, std::vector<uint8_t>& pixels, std::string& error) {
    error.clear();
    if (rect.width <= 0 || rect.height <= 0) {
        error = tr("要取的矩形是空的");
        return false;
    }
    pixels.assign(size_t(rect.width) * size_t(rect.height) * 3, 0);
    // Four is OpenGL's initial pack alignment, kept as the fallback if the query yields nothing
    // usable.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // The buffer holds exactly width * 3 bytes per row. With padded rows glReadPixels would skew
    // the image and write past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect.x, rect.y, rect.width, rect.height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment > 0 ? alignment : 4);
    // OpenGL delivers the bottom row first, while callers expect the top row first.
    flipRgbRows(pixels, rect.width, rect.height);
    return true;
}

PngRequest& pendingPngRequest() {
    static PngRequest request;
    return request;
}

void runPendingPngRequest() {
    PngRequest& r = pendingPngRequest();
    if (!r.pending) return;
    // Cleared before the read, so a failing request is reported once and not retried on the next
    // frame.
    r.pending = false;
    std::vector<uint8_t> pixels;
    std::string error;
    if (!readFrameBufferRgb(r.rect, pixels, error)) {
        OperationLog::Instance().AddF(LogLevel::Fail, "存 PNG 没取到像素：%s", error.c_str());
        r.error = error;
        return;
    }
    // No path yet: the pixels move into the request and `captured` tells the caller to collect
    // them. Nothing is written to disk or logged on this branch.
    if (r.path.empty()) {
        r.pixels = std::move(pixels);
        r.width = r.rect.width;
        r.height = r.rect.height;
        r.captured = true;
        return;
    }
    if (writePngRgb(r.path, r.rect.width, r.rect.height, pixels, error))
        OperationLog::Instance().AddF(LogLevel::Info, "存了一张图：%s（%d x %d 像素）", r.path.c_str(), r.rect.width,
                                      r.rect.height);
    else
        OperationLog::Instance().AddF(LogLevel::Fail, "存 PNG 失败：%s｜%s", r.path.c_str(), error.c_str());
}

CanvasCaptureRequest& pendingCanvasRgbCaptureRequest() {
    static CanvasCaptureRequest request;
    return request;
}

// There is one slot, so arming again before the read replaces the earlier request. The host's
// address and the canvas id are stored with the pointers so that the canvas can be found again
// after a move.
void armCanvasCapture(const CanvasHost& host, WaveCanvas& canvas, const FbRect& rect) {
    CanvasCaptureRequest& r = pendingCanvasRgbCaptureRequest();
    r.pending = true;
    r.rect = rect;
    pointAt(r, canvas);
    r.host = &host;
    r.canvasId = canvas.id;
}

void retargetCanvasCapture(CanvasHost& host) {
    CanvasCaptureRequest& r = pendingCanvasRgbCaptureRequest();
    // A request armed by another host is not this host's to retarget or cancel.
    if (!r.pending || r.host != &host) return;
    for (WaveCanvas& canvas : host.canvases)
        if (canvas.id == r.canvasId) return pointAt(r, canvas);
    r = CanvasCaptureRequest{};  // its canvas is gone: nobody waits for the pixels
}

void runPendingCanvasRgbCapture() {
    CanvasCaptureRequest& r = pendingCanvasRgbCaptureRequest();
    if (!r.pending) return;
    r.pending = false;
    // Lowered before the read, so after a failure the requester finds `done` false and the reason
    // in its error slot.
    if (r.done) *r.done = false;
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    std::string error;
    // The framebuffer read leaves width and height at 0, whereas a hook may report a size of its
    // own.
    const bool ok =
        g_captureHook ? g_captureHook(r.rect, pixels, width, height, error) : readFrameBufferRgb(r.rect, pixels, error);
    if (!ok) {
        if (r.error) *r.error = error;
        OperationLog::Instance().AddF(LogLevel::Fail, "画布快照取像素失败：%s", error.c_str());
        return;
    }
    // A size below 1 means none was reported, and the requested rectangle's size is used instead.
    width = width >= 1 ? width : r.rect.width;
    height = height >= 1 ? height : r.rect.height;
    if (r.pixels) *r.pixels = std::move(pixels);
    if (r.width) *r.width = width;
    if (r.height) *r.height = height;
    if (r.error) r.error->clear();
    if (r.done) *r.done = true;
    OperationLog::Instance().AddF(LogLevel::Info, "画布快照已抓取：%d x %d 像素", width, height);
}

bool readBackPending() { return pendingPngRequest().pending || pendingCanvasRgbCaptureRequest().pending; }

bool fbRectsOverlap(const FbRect& a, const FbRect& b) {
    // Strict comparisons make rectangles that merely touch count as separate: x 0 with width 10
    // does not overlap one starting at x 10. Empty rectangles overlap nothing.
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

// Collects the rectangles still pending, finds the overlay windows lying over them, then removes
// those windows' draw lists from the frame. Without a pending request the draw data is left
// untouched.
void leaveOverlaysOutOfReadBack(ImDrawData& drawData) {
    std::vector<FbRect> reads;
    if (pendingPngRequest().pending) reads.push_back(pendingPngRequest().rect);
    if (pendingCanvasRgbCaptureRequest().pending) reads.push_back(pendingCanvasRgbCaptureRequest().rect);
    if (reads.empty() || !drawData.Valid) return;
    std::vector<const ImDrawList*> hidden;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // A popup's child windows go with it.
        const ImGuiWindow& root = w->RootWindow ? *w->RootWindow : *w;
        FbRect rect;
        // Flags and position are taken from the root window, so a child is hidden along with its
        // popup even where the child itself lies outside the rectangle.
        if (!w->Active || !isOverlay(root) || !windowFbRect(root, rect)) continue;
        if (std::any_of(reads.begin(), reads.end(), [&](const FbRect& r) { return fbRectsOverlap(rect, r); }))
            hidden.push_back(w->DrawList);
    }
    // Compacts the list array in place; `kept` never runs ahead of `i`, so no unread entry is
    // overwritten.
    int kept = 0;
    for (int i = 0; i < drawData.CmdListsCount; ++i) {
        ImDrawList* list = drawData.CmdLists[i];
        if (std::find(hidden.begin(), hidden.end(), list) == hidden.end()) {
            drawData.CmdLists[kept++] = list;
            continue;
        }
        // The totals must match the lists that remain, since a renderer may size its buffers from
        // them.
        drawData.TotalVtxCount -= list->VtxBuffer.Size;
        drawData.TotalIdxCount -= list->IdxBuffer.Size;
    }
    drawData.CmdListsCount = kept;
}

void setCanvasRgbCaptureForTest(CanvasRgbCaptureFn capture) { g_captureHook = capture; }

}  // namespace gui
