#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/FileDialogs.h"

// What the configuration-file commands need of the configuration document (gui::ConfigDoc), the
// tab bar (MainTabBar) and its realtime tab; main lends one to the menu bar each frame.
class ConfigFileBackend {
public:
    virtual ~ConfigFileBackend() = default;
    // The current configuration-file path and whether the configuration in force came from a recording.
    virtual std::string currentPath() const = 0;
    virtual bool fromRecording() const = 0;
    // A recording shard's ".dat" path gives its ".json" description; other paths are returned unchanged.
    virtual std::string configSidecarFor(const std::string& path) const = 0;
    // Reads a configuration file or a recording's description into a profile kept for applyRead.
    virtual bool read(const std::string& path, std::string& error, std::string& notes, bool& fromRecording) = 0;
    // Applies the profile read last as one transaction.
    virtual bool applyRead(std::string& error, std::string& notes) = 0;
    // Collects the configuration in force and writes it whole to `path`.
    virtual bool writeCollected(const std::string& path, std::string& error) = 0;
    // Stores the flag and, when it is false, makes `path` the current configuration file.
    virtual void noteLoaded(const std::string& path, bool fromRecording) = 0;
    // The realtime tab's canvases and panels, for the log lines.
    virtual size_t canvasCount() const = 0;
    virtual size_t panelCount() const = 0;
};

// Loading, saving and saving-as of configuration files, with their outcome texts. A command
// that opens a dialog finishes in `poll` once the dialog has closed.
class ConfigFileCommands {
public:
    explicit ConfigFileCommands(gui::FileDialogs& dialogs) : dialogs_(dialogs) {}

    void startLoad(const ConfigFileBackend& backend);
    void save(ConfigFileBackend& backend);
    void startSaveAs(const ConfigFileBackend& backend);
    // Once per frame; finishes a command whose dialog closed.
    void poll(ConfigFileBackend& backend);

    bool busy() const { return pending_ != Pending::None; }
    const std::string& fileMessage() const { return fileMessage_; }
    const std::string& applyNotes() const { return applyNotes_; }

private:
    enum class Pending { None, Load, SaveAs };

    void finishLoad(ConfigFileBackend& backend, const std::vector<std::string>& chosen);
    void finishSaveAs(ConfigFileBackend& backend, const std::vector<std::string>& chosen);

    gui::FileDialogs& dialogs_;
    Pending pending_ = Pending::None;
    std::string fileMessage_;
    std::string applyNotes_;
};

// The folder a configuration dialog starts in: the current file's folder, or "." when there is
// none or it does not exist; made absolute.
std::string configDialogStartDir(const std::string& currentPath);
