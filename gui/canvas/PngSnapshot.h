#pragma once

#include <string>
#include <vector>

#include "app/FileDialogs.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/FrameReadBack.h"

// Plot panels saved as PNG files: the pixels of the frame in which "快照" was pressed are read
// back first, then the user is asked where to save them, then they are written. The dialog is
// thus never in the picture, even when it is drawn inside the window; a cancel discards them.
namespace gui {

// base/"exports"/"<first>_<second>_<ms>-<ms>ms.png" (the relative "exports" for an empty base),
// the times rounded half away from zero; the name is cut to 127 bytes.
std::string suggestPngPath(const std::string& baseDir, const std::string& first, const std::string& second,
                           double startSeconds, double endSeconds);
// A dialog's answer: empty stays empty (cancelled); a file name without extension gets ".png".
std::string pngSavePathAnswer(const std::string& answer);

// Answers the save question in place of the dialog (null restores the dialog), for tests.
using PngSavePathPicker = std::string (*)(const std::string& suggested);
void setPngSavePathPickerForTest(PngSavePathPicker picker);

// The page's handler of plot PNG requests. Interface thread; call serve once per frame after the
// canvases are drawn.
class PlotPngSaver {
public:
    explicit PlotPngSaver(FileDialogs& dialogs) : dialogs_(dialogs) {}

    // Takes the first plot panel's PNG request and arms the read-back of its plot rectangle; later
    // frames ask for the path and write. Status sentences (translated) go to `status`.
    void serve(CanvasHost& host, const std::string& baseDir, std::string& status);
    // Arms the read-back of an interface rectangle as the snapshot of that canvas's plot would.
    bool request(double x0, double y0, double x1, double y1, const std::string& canvasId, const std::string& waveId,
                 const std::string& suggested, std::string& status);
    bool busy() const { return stage_ != Stage::Idle; }

private:
    enum class Stage { Idle, Reading, Asking };
    void answer(const std::string& chosen, std::string& status);

    FileDialogs& dialogs_;
    Stage stage_ = Stage::Idle;
    std::string suggested_;
    std::string canvasId_;
    std::string waveId_;
    std::vector<uint8_t> pixels_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace gui
