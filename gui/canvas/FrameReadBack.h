#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/canvas/CanvasModel.h"

struct ImDrawData;

// Pixels read back from the main window's framebuffer after a frame is rendered. Widgets fill one
// of two single-slot requests during the frame; main serves them after rendering the main
// viewport and before the buffers are swapped. Interface thread only.
namespace gui {

// Framebuffer pixels with OpenGL's origin at the bottom-left.
struct FbRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The interface rectangle (x0, y0)–(x1, y1), y downwards and relative to the main viewport's
// top-left corner, as framebuffer pixels; edges round outwards and are clipped to the
// framebuffer. False (and a zero rectangle) when nothing is left or a size or scale is not positive.
bool frameBufferRect(double x0, double y0, double x1, double y1, double scaleX, double scaleY, int32_t fbWidth,
                     int32_t fbHeight, FbRect& out);
// Rows of RGB bytes that the pack alignment would pad.
bool rgbRowNeedsPackAlignmentOne(int32_t width, int32_t packAlignment);
// Reads the rectangle of the current read buffer as RGB rows from the top; restores the pack
// alignment.
bool readFrameBufferRgb(const FbRect& rect, std::vector<uint8_t>& pixels, std::string& error);
void flipRgbRows(std::vector<uint8_t>& pixels, int32_t width, int32_t height);

// Save a rectangle as a PNG file. Without a path the pixels are kept in the request for a caller
// that asks for the path afterwards (the save dialog must not be in the picture).
struct PngRequest {
    bool pending = false;
    FbRect rect;
    std::string path;
    // Read back without a path: `captured` until the caller takes the pixels.
    bool captured = false;
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    std::string error;  // the read's failure, when it failed
};
PngRequest& pendingPngRequest();
void runPendingPngRequest();

// Read a rectangle into the requester's slots (each may be null). The canvas whose slots they
// are is named by `canvasId` within `host`: when that host removes or moves canvases while the
// request is pending, retargetCanvasCapture points the slots at the same canvas again, or cancels
// the request when the canvas is gone.
struct CanvasCaptureRequest {
    bool pending = false;
    FbRect rect;
    std::vector<uint8_t>* pixels = nullptr;
    int32_t* width = nullptr;
    int32_t* height = nullptr;
    bool* done = nullptr;
    std::string* error = nullptr;
    const CanvasHost* host = nullptr;
    std::string canvasId;
};
CanvasCaptureRequest& pendingCanvasRgbCaptureRequest();
// Arms the request with the canvas's capture fields as its result slots.
void armCanvasCapture(const CanvasHost& host, WaveCanvas& canvas, const FbRect& rect);
void retargetCanvasCapture(CanvasHost& host);
void runPendingCanvasRgbCapture();
// Whether main must render this frame and serve a request after it.
bool readBackPending();
// Whether two framebuffer rectangles share a pixel.
bool fbRectsOverlap(const FbRect& a, const FbRect& b);
// Leaves the tooltips and popups that lie over a rectangle read back after this frame out of the
// frame's draw data, so that the pointer resting on the button that asked is not in the picture.
// Call after ImGui::Render, before the frame is rendered.
void leaveOverlaysOutOfReadBack(ImDrawData& drawData);

// Replaces the framebuffer read of canvas captures (null restores it), so that everything above
// runs without a window.
using CanvasRgbCaptureFn = bool (*)(const FbRect& rect, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                                    std::string& error);
void setCanvasRgbCaptureForTest(CanvasRgbCaptureFn capture);

}  // namespace gui
