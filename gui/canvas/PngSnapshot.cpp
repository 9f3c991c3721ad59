/*
 * Saves a plot's picture in steps spread over several frames, driven by stage_. serve collects the
 * panels' request flags and request arms the shared read-back slot; a later serve finds the slot
 * no longer pending, takes over the pixels and asks for a path, and answer writes the file and
 * returns to Idle. Calls must keep coming once per frame, because nothing else moves the stage
 * forward. A snapshot under way blocks new ones until it is answered or fails.
 */
#include "gui/canvas/PngSnapshot.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "app/services/PngWriter.h"
#include "dsp/core/TranslationHook.h"

namespace gui {

namespace fs = std::filesystem;

namespace {

// Shared by all savers in the process; null means that the dialog is used.
PngSavePathPicker g_picker = nullptr;

long wholeMs(double seconds) {
    const double ms = 1000.0 * seconds;
    // NaN and infinite times become 0, since rounding them to an integer has no defined result.
    if (!std::isfinite(ms)) return 0;
    return std::lround(std::clamp(ms, -9.0e18, 9.0e18));
}

OperationLog& journal() { return OperationLog::Instance(); }

}  // namespace

std::string suggestPngPath(const std::string& baseDir, const std::string& first, const std::string& second,
                           double startSeconds, double endSeconds) {
    const fs::path dir = baseDir.empty() ? fs::path("exports") : fs::path(baseDir) / "exports";
    char name[128];
    std::snprintf(name, sizeof name, "%s_%s_%ld-%ldms.png", first.c_str(), second.c_str(), wholeMs(startSeconds),
                  wholeMs(endSeconds));
    // Ids come from layouts: a separator inside one stays part of the file name.
    std::string file = name;
    // Done before the directory is joined, so the separators of baseDir survive.
    for (char& c : file)
        if (c == '/') c = '_';
    return (dir / file).string();
}

std::string pngSavePathAnswer(const std::string& answer) {
    if (answer.empty()) return {};
    // Looks at the last path component alone, so a dot in a folder name doesn't count: "a.b/shot"
    // becomes "a.b/shot.png", while "shot.bmp" is kept as it is.
    return fs::path(answer).filename().has_extension() ? answer : answer + ".png";
}

void setPngSavePathPickerForTest(PngSavePathPicker picker) { g_picker = picker; }

bool PlotPngSaver::request(double x0, double y0, double x1, double y1, const std::string& canvasId,
                           const std::string& waveId, const std::string& suggested, std::string& status) {
    // A busy saver refuses without touching the status text, which may still concern the snapshot
    // under way.
    if (stage_ != Stage::Idle) return false;
    const ImGuiIO& io = ImGui::GetIO();
    // Interface coordinates can be relative to the desktop, while the frame buffer begins at the
    // main window's corner, so that corner is subtracted first. The bounds are given in pixels: a
    // display 1000 wide at scale 1.5 has a limit of 1500.
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    FbRect rect;
    if (!frameBufferRect(x0 - origin.x, y0 - origin.y, x1 - origin.x, y1 - origin.y, io.DisplayFramebufferScale.x,
                         io.DisplayFramebufferScale.y, int32_t(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                         int32_t(io.DisplaySize.y * io.DisplayFramebufferScale.y), rect)) {
        status = tr("该面板这一帧没有画出图框（折叠、被盖住或矮到画不出），没有可存的东西。");
        journal().AddF(LogLevel::Info, "存图被拒：画布 %s 栏 %s 本帧没有绘图区矩形", canvasId.c_str(), waveId.c_str());
        return false;
    }
    PngRequest& r = pendingPngRequest();
    // Wipes what an earlier read left, so that an old captured flag or error can't be taken for
    // this one's result.
    r = PngRequest{};
    r.pending = true;
    r.rect = rect;
    // Copied because the answer may come many frames later, when the panel could be gone.
    suggested_ = suggested;
    canvasId_ = canvasId;
    waveId_ = waveId;
    stage_ = Stage::Reading;
    return true;
}

void PlotPngSaver::serve(CanvasHost& host, const std::string& baseDir, std::string& status) {
    for (WaveCanvas& canvas : host.canvases)
        for (Panel& panel : canvas.panels) {
            if (panel.kind != PanelKind::Plot || !panel.wave.pngRequest) continue;
            // Cleared even when the saver is busy, so a press during a snapshot is dropped, not
            // queued.
            panel.wave.pngRequest = false;
            if (stage_ != Stage::Idle) continue;  // one snapshot at a time
            const WaveWidget& w = panel.wave;
            const std::string suggested = suggestPngPath(baseDir, canvas.id, w.id, w.visibleT0, w.visibleT1);
            // Success leaves Idle, which makes the loop skip further requests of this frame. After
            // a refusal the next requesting panel still gets its turn.
            request(w.plotRect[0], w.plotRect[1], w.plotRect[2], w.plotRect[3], canvas.id, w.id, suggested, status);
        }

    PngRequest& r = pendingPngRequest();
    // A request armed just above is still pending here, so this step waits until the frame has
    // been read.
    if (stage_ == Stage::Reading && !r.pending) {
        if (!r.captured) {  // the read failed and was logged
            status = r.error;
            stage_ = Stage::Idle;
            return;
        }
        pixels_ = std::move(r.pixels);
        width_ = r.width;
        height_ = r.height;
        // Emptied once the pixels are moved out, leaving the slot ready for the next request.
        r = PngRequest{};
        stage_ = Stage::Asking;
        // A picker answers at once, so the whole save finishes inside this call and no dialog
        // opens.
        if (g_picker) return answer(g_picker(suggested_), status);
        platform::DialogRequest dialog;
        dialog.save = true;
        dialog.title = tr("另存波形快照");
        std::error_code ec;
        // The suggestion may be relative, as with an empty base. The error_code form returns an
        // empty path on failure instead of throwing.
        const fs::path path = fs::absolute(suggested_, ec);
        dialog.startDir = path.parent_path().string();
        dialog.defaultName = path.filename().string();
        dialog.filters = {{tr("PNG 图片"), "*.png"}};
        dialogs_.open(dialog);
    }
    std::vector<std::string> chosen;
    if (stage_ == Stage::Asking && dialogs_.poll(chosen)) answer(chosen.empty() ? std::string() : chosen[0], status);
}

void PlotPngSaver::answer(const std::string& chosen, std::string& status) {
    // Set before the early returns, so that cancelling or failing also frees the saver for the
    // next request.
    stage_ = Stage::Idle;
    // The local copy releases the pixels on every way out; the clear gives the moved-from member a
    // definite empty state.
    const std::vector<uint8_t> pixels = std::move(pixels_);
    pixels_.clear();
    const std::string path = pngSavePathAnswer(chosen);
    if (path.empty()) {
        status = tr("未选择保存位置，没有存图。");
        journal().AddF(LogLevel::Info, "存图取消：画布 %s 栏 %s", canvasId_.c_str(), waveId_.c_str());
        return;
    }
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has no parent, and creating an empty path would be reported as an error. A
    // folder that already exists is not one.
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) {
        status = korvessan::trFmt("建导出目录失败：%s", ec.message().c_str());
        journal().AddF(LogLevel::Fail, "建导出目录失败：%s", ec.message().c_str());
        return;
    }
    // The path the user chose, not the one proposed.
    journal().AddF(LogLevel::Info, "存图：画布 %s 栏 %s，%d x %d 像素 → %s", canvasId_.c_str(), waveId_.c_str(), width_,
                   height_, path.c_str());
    std::string error;
    if (writePngRgb(path, width_, height_, pixels, error)) {
        status = korvessan::trFmt("图已存好：%s", path.c_str());
        journal().AddF(LogLevel::Info, "存了一张图：%s（%d x %d 像素）", path.c_str(), width_, height_);
    } else {
        status = error;
        journal().AddF(LogLevel::Fail, "存 PNG 失败：%s｜%s", path.c_str(), error.c_str());
    }
}

}  // namespace gui
