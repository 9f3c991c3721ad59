#pragma once

#include <cstddef>
#include <string>

#include "app/ConfigFileCommands.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "gui/config/ConfigDoc.h"
#include "gui/config/Profile.h"
#include "gui/tabs/MainTabBar.h"

// The configuration-file commands over the configuration document and the tab bar: a file is read into a
// profile kept here, applied by the tab bar as one transaction, and the configuration in force is
// collected and written whole.
class TabBarConfigBackend : public ConfigFileBackend {
public:
    TabBarConfigBackend(gui::ConfigDoc& doc, MainTabBar& tabBar, dsp::AcquisitionEngine& engine)
        : doc_(doc), tabBar_(tabBar), engine_(engine) {}

    std::string currentPath() const override { return doc_.currentPath; }
    bool fromRecording() const override { return doc_.fromRecording; }
    std::string configSidecarFor(const std::string& path) const override;
    bool read(const std::string& path, std::string& error, std::string& notes, bool& fromRecording) override;
    bool applyRead(std::string& error, std::string& notes) override;
    bool writeCollected(const std::string& path, std::string& error) override;
    void noteLoaded(const std::string& path, bool fromRecording) override { doc_.noteLoaded(path, fromRecording); }
    size_t canvasCount() const override;
    size_t panelCount() const override;

    // The profile of the last successful read.
    const gui::Profile& readProfile() const { return read_; }

private:
    gui::ConfigDoc& doc_;
    MainTabBar& tabBar_;
    dsp::AcquisitionEngine& engine_;
    gui::Profile read_;
};

// The start-up step: reads the document's current file and applies it through the tab bar, logging the
// outcome; the document's path stays whatever happens.
void applyDefaultConfiguration(const gui::ConfigDoc& doc, MainTabBar& tabBar, dsp::AcquisitionEngine& engine);
