#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/sources/FtDevices.h"
#include "dsp/sources/SerialPortList.h"
#include "gui/config/AppConfig.h"
#include "gui/config/ConfigDoc.h"
#include "gui/source/SourceState.h"

namespace platform {
class IPortLister;
}
namespace gui {
class FileDialogs;
}

// The hardware-configuration tab: the draft the form edits and the configuration the engine runs with,
// the requests through which the tab bar learns what to apply, and applying itself. Applying runs on the
// interface thread and blocks it until the engine confirms or the wait ends; none of the apply
// functions logs a failure (the tab bar does).
class TabItemHWCfg {
public:
    static constexpr uint32_t kApplySyncMs = 8000;

    TabItemHWCfg();

    // One frame of the tab, inside the tab bar.
    void Show(dsp::AcquisitionEngine& engine, SourceState& source, const gui::ConfigDoc& doc,
              const std::vector<dsp::DerivedDef>& derivedDraft, const std::vector<dsp::DerivedDef>& derivedApplied,
              const std::vector<dsp::PowerGroup>& powerApplied);

    // The draft's frame layout, nothing else.
    bool buildFromDraft(dsp::FrameLayout& layout, std::string& error) const;
    // The layout, then the information channel, then the virtual device's signal or the serial line,
    // each with the engine's own check; the first refusal's sentence ends it.
    bool validateDraftForApply(dsp::FrameLayout& layout, std::string& error) const;
    // Applies the draft with the given lists; true only when the engine reports exactly what was sent.
    // Then the draft becomes the applied configuration.
    bool applyDraftToEngine(dsp::AcquisitionEngine& engine, std::string& error,
                            const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power);
    // Applies `config` in place of the draft; it becomes draft and applied on success, and the draft is
    // left as it was on failure.
    bool adoptAndApply(dsp::AcquisitionEngine& engine, const gui::AppConfig& config,
                       const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power,
                       std::string& error);
    // Re-applies the applied configuration with the draft's device selection; the draft keeps its other
    // edits, and after a refusal its device selection is the applied one again.
    bool applyDeviceChangeToEngine(dsp::AcquisitionEngine& engine, std::string& error,
                                   const std::vector<dsp::DerivedDef>& derived,
                                   const std::vector<dsp::PowerGroup>& power);
    // Re-applies the applied configuration with new derived definitions and power groups; draft and
    // applied keep their values.
    bool applyDerivedOnly(dsp::AcquisitionEngine& engine, std::string& error,
                          const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power);

    // Form helpers: a row label in the label column, and the field column of a line without one.
    void formLabel(const char* text);
    void formFieldCol();
    // Frame a section body with the card of its height in the previous frame.
    void sectionBodyBegin();
    void sectionBodyEnd();

    // The open-recording action ("录波文件…"): asks the dialogs for one description file, starting in
    // `recordDir` when it exists, else in the working folder. The answer is taken in a later Show.
    void startOpenRecording();
    // Opens the recording as the source with the applied derived definitions and power groups, logging the
    // outcome; the open dialog's folder becomes the recording's.
    bool openRecordingPath(dsp::AcquisitionEngine& engine, SourceState& source, const std::string& path,
                           const std::vector<dsp::DerivedDef>& derivedApplied,
                           const std::vector<dsp::PowerGroup>& powerApplied);

    // What "应用配置" does: normalises the name lists and asks the tab bar for a full apply.
    void pressApply();
    // Opens a section (by its id, such as "hw_comm") in the next frame.
    void openSection(const std::string& id) { sectionToOpen_ = id; }

    // The device panel of the realtime tab's sidebar; `editable` while the engine neither acquires nor
    // records.
    void drawDeviceQuickPanel(bool editable);
    void drawFtDeviceQuick();
    void drawSerialDeviceQuick();
    void drawNetworkDeviceQuick();
    // Lists the FT4222H interfaces and selects the one the draft names, or the only data-stream one.
    void scanFtDevices();
    // The panels' buttons: list the serial ports (filling in the only one when none is chosen), open the
    // chosen port or FT4222H interface once and release it, connect to the network peer once.
    void scanSerialPorts();
    void testSerialPort();
    // What the port-path field does on Enter: the typed path, normalised, becomes the draft's port (the apply
    // checks it as any port); the status line about the previous port goes.
    void typeSerialPort(const std::string& path);
    void testFtDevice();
    void testNetworkConnection();
    // A device change while the applied kind is kept, otherwise a full apply.
    void requestDeviceSelectionChange();
    // After a refused device change: the listed interface of the applied configuration, or none, so the
    // refused choice is not asked for again.
    void selectAppliedFtDevice();

    gui::AppConfig draft;
    gui::AppConfig applied;
    bool appliedOnce = false;
    bool applyRequested = false;
    bool deviceChangeRequested = false;
    bool visibleThisFrame = false;
    std::string lastApplyError;
    std::vector<std::string> applyNotes;

    std::vector<std::string> frameSections;  // "title  summary" of every section header of this frame
    std::string recordDir = "./RecordFile";
    bool onlySelectedShard = false;

    std::vector<dsp::FtDeviceItem> ftDevices;
    bool ftScanned = false;
    bool ftAutoScanTried = false;
    std::string ftScanError;
    std::string ftScanNote;
    int32_t ftSelected = -1;
    std::string ftQuickText;
    bool ftQuickOk = false;

    std::vector<dsp::SerialPortEntry> serialPorts;
    bool serialScanned = false;
    std::string serialScanError;
    std::string serialScanNote;
    std::string serialQuickText;
    int32_t serialQuickKind = 0;  // 0 none, 1 success, 2 warning, 3 failure
    std::string serialQuickPort;  // the draft's port when the status line was written; another port drops it
    std::string serialPathEdit;   // the port-path field: the draft's port unless it is being edited
    bool serialPathActive = false;
    std::string netTestText;
    int32_t netTestKind = 0;
    // A text field of the device panel (host, port, typed port path) is being edited: a partial text is
    // no device to switch to, so the change is asked for when the edit ends.
    bool deviceTextEditing = false;

    float labelColumnWidth = 0;
    float narrowFieldWidth = 0;
    float stepFieldWidth = 0;
    float wideFieldWidth = 0;
    float nameFieldWidth = 0;
    float bodyIndent = 0;
    float columnLeft = 0;
    float columnWidth = 0;
    std::string currentSectionId;
    float headerBottom = 0;
    std::unordered_map<std::string, float> sectionHeights;

    // The status chip's text and role of the last frame drawn (-1: neutral).
    std::string chipText;
    int chipRole = -1;
    // Where controls were when last drawn, by name ("apply", "net-host", "analog-name-1", ...): the centres
    // in window coordinates, for pointing at them.
    struct Point {
        float x = 0, y = 0;
    };
    std::unordered_map<std::string, Point> itemCentres;
    void rememberItemCentre(const std::string& name);

    // The open-recording dialog; owned by main.
    gui::FileDialogs* dialogs = nullptr;
    // Where the serial panel lists ports; the system's lists when null (tests hand in trees of their own).
    platform::IPortLister* portLister = nullptr;

    // Set by the tab bar to bring the tab to the front in the next frame.
    bool selectRequested = false;
    // How long an apply waits for the engine's confirmation.
    uint32_t applySyncMs = kApplySyncMs;

private:
    void setSerialQuickLine(int32_t kind, const std::string& text);
    // One collapsing section header with its summary; true when the section is open.
    bool sectionHeader(const char* title, const char* id, const std::string& summary, bool openByDefault);
    void computeLayoutMetrics();
    void drawDataSourceSection(dsp::AcquisitionEngine& engine, SourceState& source);
    void pollRecordingDialog(dsp::AcquisitionEngine& engine, SourceState& source,
                             const std::vector<dsp::DerivedDef>& derivedApplied,
                             const std::vector<dsp::PowerGroup>& powerApplied);
    void drawCommSection();
    void drawChannelsSection();
    // `key` names the list ("digital", "analog"): the grids share one id scope.
    void drawNamesGrid(const char* key, std::vector<std::string>& names);
    void drawBufferSection(bool valid, const std::string& message, const dsp::CapacityPlan& plan);
    void drawWaveSection();
    void drawPowerSignal();
    void drawPeriodicWave();
    void drawDigitalAndNoise();
    void drawFt4222Block();
    void drawSerialBlock();
    void drawNetworkBlock();
    void drawStatusRow(const gui::ConfigDoc& doc, bool playback, const std::string& message);
    std::string waveSummary() const;

    std::string sectionToOpen_;
    bool recordingDialogOpen_ = false;
};
