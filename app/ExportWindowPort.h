#pragma once

#include <functional>
#include <memory>
#include <string>

// What the menu bar needs of the export window (gui::ExportWindow), which lives in a library above
// app/: main makes the window and hands it over, and the menu bar owns it.
class ExportWindowPort {
public:
    virtual ~ExportWindowPort() = default;
    // Shows the window, proposing a recording (empty: none) and an output folder; choices the user
    // already made stay.
    virtual void open(const std::string& sourcePath, const std::string& outputDir) = 0;
    // Once per frame after the menu bar: `recording` while a normal recording writes into `recordingDir`.
    virtual void draw(bool recording, const std::string& recordingDir) = 0;
};

// The export window with what its menu entry proposes. main fills the two getters from the tab bar's
// data source and the configuration document as those become part of the program.
struct ExportHookup {
    std::unique_ptr<ExportWindowPort> window;
    std::function<std::string()> playbackRecording;  // the recording open for playback; empty while live
    std::function<std::string()> configFile;         // the current configuration file; empty when none
};

// The output folder proposed for a configuration file: its folder, "." when there is none.
std::string exportFolderOf(const std::string& configFile);
