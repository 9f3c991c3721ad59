#pragma once

#include <string>

namespace gui {

// The configuration document: which configuration file is current, and whether the configuration in
// force came from a recording's description. Reading and writing files comes with the document's own
// work; the tab bar and the hardware tab read these two fields.
struct ConfigDoc {
    static std::string defaultPath() { return "./ConfigFileFolder/DefaultCfg.json"; }

    std::string currentPath = defaultPath();
    bool fromRecording = false;
};

}  // namespace gui
