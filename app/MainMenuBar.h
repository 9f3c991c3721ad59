#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/ConfigFileCommands.h"
#include "app/ExportWindowPort.h"
#include "app/FileDialogs.h"
#include "app/ProgramWatch.h"
#include "app/services/LangCatalog.h"

// What the menu bar reads each frame of the data path; main fills it from the engine, its
// continuous recorder and the status input.
struct MenuFrameInput {
    bool deviceError = false;  // the engine is in its error state
    std::string lastError;     // the engine's last error text
    std::string recordError;   // the continuous recorder's error text
    bool acquiring = false;    // the engine acquires
    bool recording = false;    // the continuous recorder exists and runs
    std::string recordingDir;  // the continuous recorder's directory
};

// The menu bar across the top of the main window: File, Config and Help with the about and
// device-error windows. Interface thread only.
class MainMenuBar {
public:
    // `resetDeviceError` posts the engine's error reset and waits for it (at most 2000 ms).
    MainMenuBar(gui::FileDialogs& dialogs, std::function<void()> resetDeviceError);

    // `config` carries out the configuration-file commands.
    void Show(const MenuFrameInput& in, ConfigFileBackend& config);
    void PopupModalWindow();

    // What the Help entries do; also used by the test script.
    void ChooseTheme(int id);
    void ChooseLanguage(gui::Lang lang);
    void RequestAbout() { pendingPopup = 1; }
    // The export window that "导出数据…" opens; drawn after the menu bar every frame.
    void SetExportWindow(ExportHookup hookup) { exporter = std::move(hookup); }
    // What "导出数据…" does: shows the window with the recording open for playback and the configuration
    // file's folder proposed.
    void OpenExport();

    // The top-level menu labels drawn in the last frame.
    const std::vector<std::string>& MenuLabels() const { return menuLabels; }

private:
    void AnnounceErrors(const MenuFrameInput& in);
    void LogUpdateFailures();
    void OpenWebsite();
    void FileMenu();
    void ConfigMenu(const MenuFrameInput& in, ConfigFileBackend& config);
    void HelpMenu();
    void AboutWindow();
    void UpdateRow();
    void DeviceErrorWindow();
    bool BeginTopMenu(const char* label);

    ConfigFileCommands commands;
    std::function<void()> resetDeviceError;
    int pendingPopup = 0;  // 0 none, 1 about window, 2 device-error window
    ExportHookup exporter;
    std::string seenDeviceError;
    bool deviceErrorAnnounced = false;
    std::string deviceErrorText;
    std::string seenRecordError;
    bool deviceError = false;
    std::vector<std::string> menuLabels;
    unsigned seenUpdateChecks;  // update checks finished before this frame
    gui::ProgramWatch openers;  // "visit website" openers still running
    // The about window's layout as measured in the frame before: the component rows' full height
    // and the height of everything below the list.
    float aboutRowsHeight = 0;
    float aboutBelowList = 0;
};
