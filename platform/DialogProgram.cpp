#include "platform/DialogProgram.h"

#include "platform/Spawn.h"

namespace platform {

namespace {

std::string withSlash(const std::string& dir) {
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
    RunResult result;
    if (!runProgram(argv, RunOptions{}, result, error)) return false;
    if (result.exitCode != 0) return true;  // cancelled or closed
    std::string path = result.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty()) chosen.push_back(path);
    return true;
}

}  // namespace platform
