// The export window's state and its steps over values; the drawing is in ExportWindowView.cpp.
#include "gui/export/ExportWindow.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/export/ExportNames.h"

namespace gui {

namespace fs = std::filesystem;
using korvessan::trText;

namespace {

// Copies a text into a fixed buffer, cut back to a whole UTF-8 character.
template <size_t N>
void copyCut(char (&buffer)[N], const std::string& text) {
    // The byte at n is the first one dropped. While it is a UTF-8 continuation byte the cut would
    // split a character, so n moves back to that character's lead byte. With N = 5 and "ab"
    // followed by a three-byte character, n goes 4, 3, 2 and "ab" remains. A text that fits whole
    // has n equal to its size and skips the loop.
    size_t n = std::min(text.size(), N - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.copy(buffer, n);
    buffer[n] = '\0';
}

}  // namespace

ExportWindow::~ExportWindow() {
    // The flag must be set before the join, or closing would wait for the whole export. The join
    // must happen here because the worker uses this object's members, and destroying a joinable
    // std::thread ends the program.
    cancelRequested.store(true);
    joinWorker();
}

void ExportWindow::joinWorker() {
    // A thread that has finished its work stays joinable until joined, so this also collects an
    // export that ended long ago.
    if (worker.joinable()) worker.join();
}

void ExportWindow::open(const std::string& proposedSource, const std::string& proposedOutputDir) {
    visible = true;
    // What the user already entered wins over the proposals. A source that failed to load before
    // is tried again at each opening.
    if (sourcePath.empty()) sourcePath = proposedSource;
    if (outputDir.empty()) outputDir = proposedOutputDir;
    if (!source.ok && !sourcePath.empty()) loadSource();
}

bool ExportWindow::loadSource() {
    sourceError.clear();
    // Everything derived from the old source is dropped before the inspection, so a failed load
    // leaves no run, folder or range of the previous recording in use.
    source = dsp::ExportSource();
    canonicalSource_.clear();
    runIndex = 0;
    wholeRun = true;
    if (!dsp::inspectExportSource(sourcePath, source)) {
        sourceError = source.error;
        return false;
    }
    // One flag byte per channel, indexed by channel number; everything starts selected.
    analogSelected.assign(source.layout.analogChannels, 1);
    digitalSelected.assign(source.layout.digitalBits, 1);
    baseName = dsp::defaultExportBaseName(sourcePath);
    rangeStartS = 0;
    rangeEndS = source.runs.front().seconds;
    // Must be set before fillStartTimeText(), which empties the text when the start time is
    // unknown and the automatic mode is off.
    startTimeAuto = source.startTimeUs != 0;
    copyCut(station, dsp::folderName(source.directory));
    // Resolved once per load, because recordingWritesSource() compares it in every drawn frame.
    canonicalSource_ = canonicalFolder(source.directory);
    fillStartTimeText();
    return true;
}

void ExportWindow::chooseRun(uint64_t index) {
    if (index >= source.runs.size()) return;
    runIndex = index;
    rangeStartS = 0;
    wholeRun = true;
    rangeEndS = source.runs[index].seconds;
    fillStartTimeText();
}

void ExportWindow::clampRange() {
    if (source.runs.empty()) return;
    const double seconds = source.runs[std::min<uint64_t>(runIndex, source.runs.size() - 1)].seconds;
    // The start is settled first because the end is bounded by it. In a run of 10 s, a start of 12
    // and an end of 5 both become 10. The constant comes first in std::max so that a NaN start
    // turns into 0.
    rangeStartS = std::min(seconds, std::max(0.0, rangeStartS));
    rangeEndS = std::min(seconds, std::max(rangeStartS, rangeEndS));
}

uint64_t ExportWindow::selectedBeginFrame() const {
    if (!source.ok || runIndex >= source.runs.size() || wholeRun || !(source.frameRate > 0)) return 0;
    const double frames = double(source.runs[runIndex].frames);
    // Rounds down so that the frame containing the start is included. Clamping happens in double,
    // since converting a negative or too large double to uint64_t is undefined.
    return uint64_t(std::min(frames, std::max(0.0, std::floor(source.frameRate * rangeStartS))));
}

uint64_t ExportWindow::selectedFrameCount() const {
    if (!source.ok || runIndex >= source.runs.size() || wholeRun || !(source.frameRate > 0)) return 0;
    const double frames = double(source.runs[runIndex].frames);
    // The end rounds up, again to include a partly covered frame. At 1000 frames/s, 0.0015 s to
    // 0.0042 s gives begin 1 and end 5, so 4 frames. A result of 0 stands for everything from the
    // begin frame to the end of the run.
    const auto end = uint64_t(std::min(frames, std::max(0.0, std::ceil(source.frameRate * rangeEndS))));
    const uint64_t begin = selectedBeginFrame();
    return end > begin ? end - begin : 0;
}

void ExportWindow::fillStartTimeText() {
    if (!source.ok || source.startTimeUs == 0) {
        if (!startTimeAuto) startTimeText[0] = '\0';
        return;
    }
    const uint64_t begin = selectedBeginFrame();
    uint64_t startUs = 0;
    if (runIndex < source.runs.size() && source.sampleRate > 0) {
        // The start is counted in points: a run starting at point 10000, with begin frame 200 and
        // an oversample ratio of 4, gives point 10800.
        const uint64_t point = source.runs[runIndex].startPoint + begin * source.layout.oversampleRatio;
        startUs = dsp::exportSpanStartUs(source.startTimeUs, source.sessionStartPoint, point, source.sampleRate);
    } else {
        // Without a usable run or sample rate the offset comes from the frame period instead: 3
        // frames of 33.4 µs add 100 µs.
        startUs = source.startTimeUs + uint64_t(std::llround(double(begin) * source.framePeriodUs));
    }
    // The text holds whole seconds of local time; the fraction is cut off. parseStartTime() reads
    // it back as local time too.
    const std::time_t seconds = std::time_t(startUs / 1000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::snprintf(startTimeText, sizeof startTimeText, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

bool ExportWindow::parseStartTime(uint64_t& startTimeUs, std::string& error) const {
    std::tm local{};
    if (std::sscanf(startTimeText, "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
                    &local.tm_min, &local.tm_sec) != 6) {
        error = trText("起始时间格式应为 YYYY-MM-DD HH:MM:SS");
        return false;
    }
    // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;  // summer time as the system knows it
    const std::time_t seconds = std::mktime(&local);
    // mktime reports failure as -1; this test also refuses the epoch itself and anything earlier,
    // so the conversion to unsigned below cannot wrap.
    if (seconds <= 0) {
        error = trText("起始时间不是合法日期");
        return false;
    }
    startTimeUs = uint64_t(seconds) * 1000000;
    return true;
}

bool ExportWindow::buildRequest(dsp::ExportRequest& request, std::string& error) const {
    error.clear();
    if (!source.ok) {
        error = trText("先选择一个能打开的录制源");
        return false;
    }
    if (outputDir.empty()) {
        error = trText("先选择输出目录");
        return false;
    }
    // Starts from defaults so that nothing from an earlier use of the caller's object survives.
    request = dsp::ExportRequest();
    request.sourcePath = sourcePath;
    request.run = runIndex;
    request.beginFrame = selectedBeginFrame();
    request.frameCount = selectedFrameCount();
    request.format = uint8_t(format);
    request.channels = {analogSelected, digitalSelected};
    request.csvSeparator = separatorIndex ? ';' : ',';
    request.csvBom = csvBom;
    request.csvHeader = csvHeader;
    request.decimation = uint32_t(std::max(decimation, 1));
    request.outputDir = outputDir;
    request.baseName = baseName;
    request.station = station;
    // With automatic time, or a format other than COMTRADE, startTimeUs keeps its default and the
    // typed text is not parsed, so a malformed text cannot block those exports.
    if (format != dsp::kExportComtrade || startTimeAuto) return true;
    return parseStartTime(request.startTimeUs, error);
}

std::string ExportWindow::previewPath() const {
    const std::string base = baseName.empty() ? "export" : baseName;
    const fs::path dir(outputDir);
    switch (format) {
        case dsp::kExportRaw:
            // Raw output goes into a folder named after the base, while the other formats put
            // their files directly into the output folder. For /out and "a" this gives
            // /out/a/wave_000.dat, /out/a.csv or /out/a.cfg.
            return (dir / base / "wave_000.dat + wave_000.json").string();
        case dsp::kExportCsv:
            return (dir / (base + ".csv")).string();
        default:
            return (dir / (base + ".cfg + " + base + ".dat")).string();
    }
}

bool ExportWindow::beginExport() {
    if (running.load()) return false;
    lastError.clear();
    dsp::ExportRequest request;
    if (!buildRequest(request, lastError)) return false;
    if (format == dsp::kExportComtrade && source.startTimeUs == 0 && startTimeAuto) {
        lastError = trText("这份录制没有开始时间：请关闭「自动」并手工填写起始时间");
        return false;
    }
    // The previous worker is finished but may still be joinable, and assigning a new thread to a
    // joinable one would end the program.
    joinWorker();
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        lastResult = dsp::ExportResult();
    }
    resultReady.store(false);
    resultLogged = false;
    cancelRequested.store(false);
    framesDone.store(0);
    const uint64_t runFrames = source.runs[runIndex].frames;
    // A frame count of 0 means the rest of the run, so the progress total is worked out here:
    // 10000 frames from frame 0 give 10000.
    framesTotal.store(request.frameCount ? request.frameCount
                                         : (runFrames > request.beginFrame ? runFrames - request.beginFrame : 0));
    // Set before the thread starts. Set afterwards, it could overwrite the false stored by a
    // worker that finished quickly, and the window would stay busy.
    running.store(true);
    worker = std::thread(&ExportWindow::work, this, std::move(request));
    return true;
}

void ExportWindow::work(dsp::ExportRequest request) {
    dsp::ExportResult result;
    const auto progress = [this](const dsp::ExportProgress& p) {
        framesDone.exchange(p.framesDone);
        framesTotal.exchange(p.framesTotal);
    };
    // An exception leaving a thread's function ends the program, so each is turned into a failed
    // result with a text; whatever runExport had filled in is discarded.
    try {
        dsp::runExport(request, cancelRequested, progress, result);
    } catch (const std::exception& e) {
        result = dsp::ExportResult();
        result.error = trText("导出线程异常：") + std::string(e.what());
    } catch (...) {
        result = dsp::ExportResult();
        result.error = trText("导出线程异常");
    }
    {
        // The result is in place before resultReady is raised, so the interface thread, which
        // looks at the flag first, finds this export's outcome.
        std::lock_guard<std::mutex> lock(resultMutex);
        lastResult = std::move(result);
    }
    running.store(false);
    resultReady.store(true);
}

bool ExportWindow::recordingWritesSource(bool recording, const std::string& recordingDir) {
    if (!recording || source.directory.empty() || recordingDir.empty()) return false;
    // Folders are resolved through the file system only when the recording path changes, not in
    // each frame.
    if (recordingDir != recordingDirSeen_) {
        recordingDirSeen_ = recordingDir;
        canonicalRecording_ = canonicalFolder(recordingDir);
    }
    // True for a source equal to or below the recording folder: with /data/rec recording,
    // /data/rec/run1 matches and /data does not.
    return folderWithin(canonicalSource_, canonicalRecording_);
}

std::string channelLabel(bool analog, uint32_t index, const dsp::ExportSource& source) {
    const std::vector<std::string>& names = analog ? source.analogNames : source.digitalNames;
    // Widened to 64 bits before adding 1, so the largest index does not wrap to 0.
    std::string label = (analog ? "CH" : "D") + std::to_string(analog ? uint64_t(index) + 1 : uint64_t(index));
    if (index < names.size() && !names[index].empty()) label += " " + names[index];
    return label;
}

std::string formatBytes(uint64_t bytes) {
    const auto scaled = [](double value, int decimals, const char* unit) {
        char text[64];
        // to_chars ignores the locale, so the decimal separator is a point everywhere. 1536 bytes
        // give "1.5 KB" and 1572864 give "1.50 MB".
        const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
        return std::string(text, size_t(end - text)) + unit;
    };
    if (bytes >= (1ull << 30)) return scaled(double(bytes) / double(1ull << 30), 2, " GB");
    if (bytes >= (1ull << 20)) return scaled(double(bytes) / double(1ull << 20), 2, " MB");
    if (bytes >= 1024) return scaled(double(bytes) / 1024.0, 1, " KB");
    return std::to_string(bytes) + " B";
}

std::vector<std::string> estimateLines(const dsp::ExportEstimate& estimate) {
    std::vector<std::string> lines = {korvessan::trFmt("预计 %llu 行 · 约 %s", (unsigned long long)estimate.rows,
                                                       formatBytes(estimate.bytes).c_str())};
    if (estimate.bytes > (1ull << 30))
        lines.push_back(trText("预计文件超过 1 GB：导出会花一段时间，可先用「抽点」或缩小区间。"));
    return lines;
}

std::string canonicalFolder(const std::string& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // If links cannot be resolved, the path is tidied as text alone, so "." and ".." still vanish
    // but links stay as written.
    if (ec) resolved = fs::absolute(path, ec).lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool folderWithin(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty()) return false;
    if (inner == outer) return true;
    // The added slash keeps /data/rec from matching /data/rec2. The root already ends in one, and
    // "//" would match nothing.
    const std::string prefix = outer == "/" ? outer : outer + "/";
    return inner.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace gui
