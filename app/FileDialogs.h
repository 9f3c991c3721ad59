#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/DialogProgram.h"

namespace gui {

// Open and save dialogs for files. A native dialog finishes inside `open` (the frame waits for
// it); an in-window dialog is drawn by `poll` over the following frames.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Starts a dialog; the request's start folder is made absolute by the caller.
    virtual void open(const platform::DialogRequest& request) = 0;
    // Called once per frame; true once when the dialog has closed, with the chosen paths
    // (empty when the user cancelled).
    virtual bool poll(std::vector<std::string>& chosen) = 0;
};

// The desktop's dialog program when one is installed, the in-window dialog otherwise (and
// whenever the program cannot be started).
std::unique_ptr<FileDialogs> makeDesktopFileDialogs();

// Whether a file name matches a pattern such as "*.json" (the extension compared without
// regard to ASCII case) or "*" (everything).
bool matchesPattern(const std::string& name, const std::string& pattern);

// The path a name typed into the in-window dialog means: an absolute name as it is, a relative
// one inside `folder`.
std::string resolveTypedPath(const std::string& folder, const std::string& typed);

}  // namespace gui
