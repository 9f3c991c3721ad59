#pragma once

#include <string>
#include <vector>

// The desktop's own file dialogs, run as a separate dialog program (zenity or kdialog).
namespace platform {

struct DialogFilter {
    std::string name;     // shown to the user
    std::string pattern;  // such as "*.json"
};

struct DialogRequest {
    bool save = false;    // a save dialog; otherwise an open dialog for one file
    bool folder = false;  // a dialog that chooses a folder (then `save` and the filters do not apply)
    std::string title;
    std::string startDir;     // absolute folder the dialog starts in
    std::string defaultName;  // a save dialog's proposed file name inside startDir; may be empty
    std::vector<DialogFilter> filters;
    std::string language;  // the interface's language as LANGUAGE names it ("zh_CN:zh"); empty: the caller's
};

// The installed dialog program ("zenity" or "kdialog"), empty when neither is installed.
std::string nativeDialogProgram();

// The argument vector that asks `program` for the dialog; empty for an unknown program.
std::vector<std::string> dialogArguments(const std::string& program, const DialogRequest& request);

// The environment entries ("NAME=value") under which the program's own texts come in `language`:
// LANGUAGE, and a UTF-8 messages locale where the one in force is "C", "POSIX" or unset, since
// gettext then ignores LANGUAGE. `current` reads the caller's environment (null or empty: unset).
std::vector<std::string> dialogEnvironment(const std::string& language, const char* (*current)(const char* name));

// `dir` when it is a folder, else the nearest folder above it; `dir` itself when it is empty.
std::string nearestExistingFolder(const std::string& dir);

// Shows the dialog and waits until it closes. `chosen` is empty when the user cancelled.
// False when the program could not be run.
bool runDialogProgram(const std::string& program, const DialogRequest& request, std::vector<std::string>& chosen,
                      std::string& error);

}  // namespace platform
