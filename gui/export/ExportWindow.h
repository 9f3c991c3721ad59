#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ExportWindowPort.h"
#include "app/FileDialogs.h"
#include "dsp/export/ExportCore.h"
#include "dsp/export/ExportSource.h"

namespace gui {

struct ExportForm;

// The one window through which a recording is exported: the user picks a recording, a run, a time
// range, channels, a format with its options and where to write; the window shows what the recording
// holds and what will be written, refuses while a normal recording writes into the chosen recording,
// runs the export on a worker thread of its own with progress and cancel, and reports the outcome on
// screen and once in the operation log. Everything but the worker runs on the interface thread.
//
// Neither copied nor moved: the worker holds a pointer to it.
class ExportWindow : public ExportWindowPort {
public:
    explicit ExportWindow(FileDialogs& dialogs) : dialogs_(dialogs) {}
    // Cancels a running export and waits for it to clean up.
    ~ExportWindow() override;
    ExportWindow(const ExportWindow&) = delete;
    ExportWindow& operator=(const ExportWindow&) = delete;

    void open(const std::string& proposedSource, const std::string& proposedOutputDir) override;
    void draw(bool recording, const std::string& recordingDir) override;

    bool loadSource();
    bool buildRequest(dsp::ExportRequest& request, std::string& error) const;
    // False with the reason in lastError, or at once while an export runs.
    bool beginExport();
    bool parseStartTime(uint64_t& startTimeUs, std::string& error) const;
    void fillStartTimeText();
    // Makes run `index` current with its whole range.
    void chooseRun(uint64_t index);
    // Pulls the custom range into the chosen run: the start into [0, duration], the end into
    // [start, duration].
    void clampRange();
    uint64_t selectedBeginFrame() const;
    uint64_t selectedFrameCount() const;
    std::string previewPath() const;
    void joinWorker();
    // Whether a normal recording into `recordingDir` writes the chosen recording.
    bool recordingWritesSource(bool recording, const std::string& recordingDir);

    bool visible = false;
    std::string sourcePath;
    std::string sourceError;
    std::string outputDir;
    std::string baseName;
    dsp::ExportSource source;
    uint64_t runIndex = 0;
    bool wholeRun = true;
    double rangeStartS = 0;
    double rangeEndS = 0;
    int32_t format = dsp::kExportRaw;
    std::vector<uint8_t> analogSelected;
    std::vector<uint8_t> digitalSelected;
    int32_t separatorIndex = 0;
    bool csvBom = true;
    bool csvHeader = true;
    int32_t decimation = 1;
    bool startTimeAuto = true;
    char startTimeText[48] = {};
    char station[128] = {};
    std::string lastError;
    dsp::ExportResult lastResult;  // guarded by resultMutex
    std::atomic<bool> resultReady{false};
    bool resultLogged = false;
    float sectionHeights[6] = {};
    std::atomic<bool> running{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<uint64_t> framesDone{0};
    std::atomic<uint64_t> framesTotal{0};
    std::mutex resultMutex;
    std::thread worker;
    // The last frame's screen rectangles (x0, y0, x1, y1) of the buttons, by name, for the test script.
    std::map<std::string, std::array<float, 4>> buttonRects;

private:
    enum class Dialog { None, Source, Output };

    void work(dsp::ExportRequest request);
    void pollDialog();
    void drawSections(const ExportForm& form, bool recordingHere);
    void drawSource(const ExportForm& form);
    void drawRun(const ExportForm& form);
    void drawRange(const ExportForm& form);
    void drawChannels(const ExportForm& form);
    void drawFormat(const ExportForm& form);
    void drawOutput(const ExportForm& form, bool recordingHere);
    void drawFooter(const ExportForm& form, bool recordingHere);
    void drawOutcome(const ExportForm& form);

    FileDialogs& dialogs_;
    Dialog dialog_ = Dialog::None;
    // The recording check compares folders as the file system resolves them; both are cached.
    std::string canonicalSource_;
    std::string recordingDirSeen_;
    std::string canonicalRecording_;
    float footerHeight_ = 0;  // the buttons' and the outcome's height in the frame before
};

// A channel's check-box label: "CH" and its number from 1, or "D" and the bit from 0, then a blank and
// the recording's name for it when it has one.
std::string channelLabel(bool analog, uint32_t index, const dsp::ExportSource& source);

// "%.2f GB", "%.2f MB", "%.1f KB" (1 KB = 1024 bytes) or "%llu B".
std::string formatBytes(uint64_t bytes);

// The estimate as the output section shows it: rows and size, then a warning past 1 GiB.
std::vector<std::string> estimateLines(const dsp::ExportEstimate& estimate);

// The canonical form of a folder for comparing: resolved through links and relative parts as far as it
// exists, without a trailing separator.
std::string canonicalFolder(const std::string& path);

// Whether folder `inner` is `outer` or lies inside it (both canonical).
bool folderWithin(const std::string& inner, const std::string& outer);

}  // namespace gui
