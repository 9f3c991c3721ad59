/*
 * Carries out script commands against the export window: it writes the window's fields, aims the
 * pointer at its buttons, waits for an export and dumps the state as JSON. runExportVerb splits
 * the argument and answers at once except for await-export, which sets `again` so that the same
 * command comes back in a later frame. Between those calls the wait lives in a file-level
 * deadline, so one wait can run at a time. The read delay works apart from the window, through a
 * hook on file steps.
 */
#include "app/main/ExportScriptVerbs.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/main/CanvasScriptVerbs.h"
#include "platform/FileFaults.h"

namespace gui {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_readDelayMs{0};

// Sleeps only at the step that opens an input file; other steps pass straight through, and the
// result is 0 in both cases.
int delayReads(platform::FileStep step, const std::string&, uint64_t) {
    if (step == platform::FileStep::OpenInput)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_readDelayMs.load()));
    return 0;
}

// The running await's deadline; none between awaits.
Clock::time_point g_awaitUntil{};

// The first call fixes the deadline and later calls for the same wait keep it, so `ms` counts from
// the first frame and not from each repeat. Any word other than "progress" waits for the stored
// outcome.
bool await(const std::string& what, long ms, ExportWindow& window, bool& again) {
    if (g_awaitUntil == Clock::time_point{}) g_awaitUntil = Clock::now() + std::chrono::milliseconds(ms);
    const bool done = what == "progress" ? window.running.load() && window.framesDone.load() > 0
                                         : !window.running.load() && window.resultReady.load();
    // The deadline is cleared on success and on timeout alike; otherwise the next wait would
    // inherit an expired one and fail at once.
    if (done || Clock::now() > g_awaitUntil) {
        g_awaitUntil = Clock::time_point{};
        return done;
    }
    // Still waiting counts as success, since false would report the command as failed.
    again = true;
    return true;
}

std::string stateJson(ExportWindow& window) {
    dsp::ExportResult result;
    {
        // The outcome is copied under the lock and formatted after it, so the lock is not held
        // while the JSON is built.
        std::lock_guard<std::mutex> lock(window.resultMutex);
        result = window.lastResult;
    }
    const nlohmann::json state = {
        {"visible", window.visible},
        {"sourcePath", window.sourcePath},
        {"sourceError", window.sourceError},
        {"sourceOk", window.source.ok},
        {"runs", window.source.runs.size()},
        {"outputDir", window.outputDir},
        {"baseName", window.baseName},
        {"lastError", window.lastError},
        {"running", window.running.load()},
        {"resultReady", window.resultReady.load()},
        {"framesDone", window.framesDone.load()},
        {"framesTotal", window.framesTotal.load()},
        {"result",
         {{"ok", result.ok},
          {"cancelled", result.cancelled},
          {"error", result.error},
          {"frames", result.frames},
          {"outputPath", result.outputPath}}},
    };
    // Paths and error texts may hold bytes that are not UTF-8; the replace handler substitutes
    // them where the default one would throw.
    return state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const char* const* exportVerbs() {
    static const char* const verbs[] = {"export-menu", "export-set", "export-point", "await-export",
                                        "dump-export", "file-delay", nullptr};
    return verbs;
}

bool runExportVerb(MainMenuBar& menu, ExportWindow& window, const std::string& verb, const std::string& arg,
                   int windowX, int windowY, bool& again) {
    std::istringstream in(arg);
    if (verb == "export-menu") {
        menu.OpenExport();
        return true;
    }
    if (verb == "export-set") {
        std::string field, value;
        in >> field;
        // The rest of the line is the value, so a path may contain blanks: "outdir /tmp/my data"
        // gives "/tmp/my data".
        std::getline(in >> std::ws, value);
        if (field == "source")
            window.sourcePath = value;
        else if (field == "outdir")
            window.outputDir = value;
        else if (field == "base")
            window.baseName = value;
        else if (field == "format")
            window.format = std::stoi(value);
        else
            return false;
        return true;
    }
    if (verb == "export-point") {
        std::string button;
        in >> button;
        const auto it = window.buttonRects.find(button);
        if (it == window.buttonRects.end()) return false;
        // The rectangle holds two corners, so the middle is half their sum: {100, 40, 180, 60}
        // with the window at (10, 20) gives 150, 70.
        const auto& r = it->second;
        return xdotool({"mousemove", std::to_string(int((r[0] + r[2]) / 2) + windowX),
                        std::to_string(int((r[1] + r[3]) / 2) + windowY)});
    }
    if (verb == "await-export") {
        std::string what;
        long ms = 0;
        return (in >> what >> ms) && await(what, ms, window, again);
    }
    if (verb == "dump-export") {
        std::ofstream out(arg, std::ios::binary | std::ios::trunc);
        out << stateJson(window);
        return static_cast<bool>(out);
    }
    if (verb == "file-delay") {
        long ms = 0;
        if (!(in >> ms) || ms < 0) return false;
        // Stored before the hook is installed, so the first delayed open already sees the new
        // time. A delay of 0 removes the hook.
        g_readDelayMs.store(int(ms));
        platform::setFileFaultHook(ms > 0 ? delayReads : nullptr);
        return true;
    }
    return false;
}

}  // namespace gui
