/*
 * Picks an installed dialog program, translates a request into that program's own arguments and
 * language environment, runs it and reads the chosen path from its output. The program name
 * selects the argument builder, so a further program needs an entry in both the search list and
 * the dispatch. Cancelling counts as success with nothing chosen, while false means that no dialog
 * could be run.
 */
#include "platform/DialogProgram.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Spawn.h"

namespace platform {

namespace {

std::string withSlash(const std::string& dir) {
    // The closing slash marks the path as a folder to open; without it the last part would be
    // taken as a file name inside the parent folder.
    if (dir.empty()) return "/";
    return dir.back() == '/' ? dir : dir + "/";
}

// The start folder, and in a save dialog the proposed name inside it.
std::string startPath(const DialogRequest& r) {
    return withSlash(r.startDir) + (r.save && !r.folder ? r.defaultName : std::string());
}

std::vector<std::string> zenityArguments(const DialogRequest& r) {
    std::vector<std::string> a{"zenity", "--file-selection", "--title=" + r.title, "--filename=" + startPath(r)};
    if (r.folder) {
        a.push_back("--directory");
        // Returning here keeps the save options and filters out of a folder dialog.
        return a;
    }
    if (r.save) {
        a.push_back("--save");
        a.push_back("--confirm-overwrite");
    }
    for (const DialogFilter& f : r.filters) a.push_back("--file-filter=" + f.name + " | " + f.pattern);
    return a;
}

std::vector<std::string> kdialogArguments(const DialogRequest& r) {
    if (r.folder) return {"kdialog", "--title", r.title, "--getexistingdirectory", withSlash(r.startDir)};
    std::string filters;
    for (const DialogFilter& f : r.filters) {
        // kdialog takes the filters as one argument with a line for each, such as "JSON (*.json)",
        // whereas zenity gets an option for each.
        if (!filters.empty()) filters += "\n";
        filters += f.name + " (" + f.pattern + ")";
    }
    return {"kdialog", "--title", r.title, r.save ? "--getsavefilename" : "--getopenfilename", startPath(r), filters};
}

}  // namespace

std::string nativeDialogProgram() {
    for (const char* name : {"zenity", "kdialog"})
        if (!findProgram(name).empty()) return name;
    return {};
}

std::vector<std::string> dialogEnvironment(const std::string& language, const char* (*current)(const char* name)) {
    if (language.empty()) return {};
    std::vector<std::string> out{"LANGUAGE=" + language};
    auto value = [current](const char* name) {
        const char* v = current(name);
        return std::string(v ? v : "");
    };
    auto untranslated = [](const std::string& locale) { return locale.empty() || locale == "C" || locale == "POSIX"; };
    // The lookup follows the locale precedence: LC_ALL overrides LC_MESSAGES, which overrides
    // LANG. While LC_ALL is set, an LC_MESSAGES entry would have no effect, so LC_ALL itself is
    // replaced.
    const std::string all = value("LC_ALL");
    if (!all.empty()) {
        if (untranslated(all)) out.push_back("LC_ALL=C.UTF-8");
        return out;
    }
    const std::string messages = value("LC_MESSAGES");
    // With LC_ALL and LC_MESSAGES unset, LANG=C adds the UTF-8 entry, while LANG=de_DE.UTF-8
    // leaves LANGUAGE as the sole entry.
    if (untranslated(messages.empty() ? value("LANG") : messages)) out.push_back("LC_MESSAGES=C.UTF-8");
    return out;
}

std::string nearestExistingFolder(const std::string& dir) {
    namespace fs = std::filesystem;
    if (dir.empty()) return dir;
    std::error_code ec;
    // If "/home/a/gone/sub" is missing up to "/home/a", the loop below stops there. The root has
    // no relative part, which ends the climb at the latest.
    fs::path at = fs::path(dir).lexically_normal();
    while (!fs::is_directory(at, ec) && at.has_relative_path()) at = at.parent_path();
    // A relative path with no existing folder shrinks to nothing, which stands for the current
    // folder.
    return at.empty() ? "." : at.string();
}

std::vector<std::string> dialogArguments(const std::string& program, const DialogRequest& request) {
    if (program == "zenity") return zenityArguments(request);
    if (program == "kdialog") return kdialogArguments(request);
    return {};
}

bool runDialogProgram(const std::string& program, const DialogRequest& request, std::vector<std::string>& chosen,
                      std::string& error) {
    chosen.clear();
    std::vector<std::string> argv = dialogArguments(program, request);
    if (argv.empty()) {
        error = "unknown dialog program: " + program;
        return false;
    }
    RunOptions options;
    options.environment =
        dialogEnvironment(request.language, [](const char* name) -> const char* { return std::getenv(name); });
    RunResult result;
    if (!runProgram(argv, options, result, error)) return false;
    if (result.exitCode != 0) return true;  // cancelled or closed
    // The path is printed with a line end. Just that is stripped, so blanks at the end of a file
    // name survive.
    std::string path = result.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty()) chosen.push_back(path);
    return true;
}

}  // namespace platform
