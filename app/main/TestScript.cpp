/*
 * Reads a test script into a queue of commands and runs them between frames of the live program.
 * load checks each verb against the known ones, so a misspelt command is refused before anything
 * runs. runDue is called once a frame and runs commands until one asks to yield; what has to last
 * beyond that frame, a count of frames, an idle deadline or a held key, is kept in pause_. Verbs
 * in kVerbs run here, and the others go through TestHooks to the page they belong to.
 */
#include "app/main/TestScript.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/FramePacing.h"
#include "app/main/CanvasScriptVerbs.h"
#include "app/main/ExportScriptVerbs.h"
#include "app/main/HwScriptVerbs.h"
#include "app/main/ShownTexts.h"
#include "app/main/SourceCfgScriptVerbs.h"

namespace {

using Clock = std::chrono::steady_clock;

// A path that cannot be opened leaves the stream failed, so the verb that asked for the file fails
// too.
bool writeText(const std::string& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
    return static_cast<bool>(out);
}

// Text without a leading number gives -1, which "frames" and "idle" treat like zero.
long number(const std::string& text) {
    try {
        return std::stol(text);
    } catch (const std::exception&) {
        return -1;
    }
}

// The first word of `arg` and the rest of it.
std::pair<std::string, std::string> split(const std::string& arg) {
    std::istringstream words(arg);
    std::string first, rest;
    words >> first;
    std::getline(words >> std::ws, rest);
    return {first, rest};
}

// User and system time of every thread, as the kernel accounts it in /proc/<pid>/stat.
double processCpuSeconds() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in brackets and may itself hold blanks or brackets, so counting
    // fields is only reliable after the last ')'.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name + 2));  // from field 3, the state
    std::string skip;
    // Skips fields 3 to 13, which leaves user time (14) and system time (15) as the next two; both
    // are in clock ticks. With 100 ticks a second, 250 and 50 give 3.0 seconds.
    for (int field = 3; field < 14; ++field) fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string windowLine(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    // A window stays known to Dear ImGui after it was last drawn; Active tells whether it was
    // begun in this frame.
    if (!w || !w->Active) return "-\n";
    char line[128];
    std::snprintf(line, sizeof line, "%.0f %.0f %.0f %.0f %.0f\n", w->Pos.x, w->Pos.y, w->Size.x, w->Size.y,
                  w->ScrollMax.y);
    return line;
}

using Pause = TestScript::Pause;
// Runs one command; false when it failed. Sets `yield` to let frames pass before the next one.
using Verb = bool (*)(TestHooks& hooks, Pause& pause, bool& yield, const std::string& arg);

// clang-format off
const std::map<std::string, Verb> kVerbs = {
    {"frames", [](TestHooks&, Pause& p, bool& yield, const std::string& arg) {
        // "frames 3" stores 2: the frame that runs the command and the two that runDue then lets
        // pass make three. Even "frames 0" ends this frame's commands, because it yields.
        p.frames = number(arg) > 0 ? number(arg) - 1 : 0;  // this frame is the first
        yield = true;
        return true;
    }},
    {"idle", [](TestHooks&, Pause& p, bool& yield, const std::string& arg) {
        p.idleEnd = Clock::now() + std::chrono::milliseconds(number(arg) > 0 ? number(arg) : 0);
        yield = true;
        return true;
    }},
    {"screenshot", [](TestHooks& h, Pause&, bool&, const std::string& arg) { return h.screenshot(arg); }},
    {"language", [](TestHooks& h, Pause&, bool&, const std::string& arg) {
        h.language(static_cast<int>(number(arg)));
        return true;
    }},
    {"theme", [](TestHooks& h, Pause&, bool&, const std::string& arg) {
        h.theme(static_cast<int>(number(arg)));
        return true;
    }},
    {"about", [](TestHooks& h, Pause&, bool&, const std::string&) {
        h.about();
        return true;
    }},
    {"expand-log", [](TestHooks& h, Pause&, bool&, const std::string&) {
        h.expandLog();
        return true;
    }},
    {"log-splitter-point", [](TestHooks& h, Pause&, bool& yield, const std::string&) {
        yield = true;  // the pointer event arrives with the next frame
        return h.pointLogSplitter();
    }},
    {"tab", [](TestHooks& h, Pause&, bool&, const std::string& arg) { return h.tab(arg); }},
    {"dump-tab", [](TestHooks& h, Pause&, bool&, const std::string& arg) { return writeText(arg, h.shownTab() + "\n"); }},
    {"key", [](TestHooks& h, Pause& p, bool& yield, const std::string& arg) {
        if (!h.key(arg, true)) return false;
        // Remembered so that runDue releases the key after the next frame has been drawn.
        p.keyDown = arg;
        yield = true;  // Dear ImGui sees a press only across a frame
        return true;
    }},
    {"mouse", [](TestHooks& h, Pause&, bool&, const std::string& arg) {
        std::istringstream xy(arg);
        double x = 0, y = 0;
        if (!(xy >> x >> y)) return false;
        h.mouse(x, y);
        return true;
    }},
    // Two clicks through xdotool can be further apart than Dear ImGui's double-click time on a
    // loaded machine; a script that double-clicks widens it first.
    {"double-click-time", [](TestHooks&, Pause&, bool&, const std::string& arg) {
        const double seconds = std::atof(arg.c_str());
        if (!(seconds > 0)) return false;
        ImGui::GetIO().MouseDoubleClickTime = float(seconds);
        return true;
    }},
    {"dump-menu", [](TestHooks& h, Pause&, bool&, const std::string& arg) {
        std::string text;
        for (const std::string& label : h.menuLabels()) text += label + "\n";
        return writeText(arg, text);
    }},
    {"dump-log", [](TestHooks& h, Pause&, bool&, const std::string& arg) { return writeText(arg, h.logText()); }},
    {"dump-texts", [](TestHooks&, Pause&, bool&, const std::string& arg) { return writeText(arg, gui::shownTexts()); }},
    {"point-text", [](TestHooks& h, Pause&, bool& yield, const std::string& arg) {
        float x = 0, y = 0;
        yield = true;  // the pointer's move arrives with the next frames
        return gui::findShownText(arg, x, y) && h.pointer(x, y);
    }},
    {"dump-window", [](TestHooks&, Pause&, bool&, const std::string& arg) {
        const auto [file, name] = split(arg);
        // The file comes first because a window's name may hold blanks; the name is the whole rest
        // of the line.
        return !name.empty() && writeText(file, windowLine(name.c_str()));
    }},
    {"cpu-time", [](TestHooks&, Pause&, bool&, const std::string& arg) {
        char line[64];
        std::snprintf(line, sizeof line, "%.3f %.3f\n", processCpuSeconds(),
                      std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
        // Appends, so that two calls on one file give two lines whose differences are the
        // processor time used and the time passed.
        return writeText(arg, line, std::ios::app);
    }},
    {"close", [](TestHooks& h, Pause&, bool&, const std::string&) {
        h.close();
        return true;
    }},
};
// clang-format on

bool listed(const char* const* verbs, const std::string& verb) {
    // The lists carry no length; each has to end in a null pointer.
    for (const char* const* v = verbs; *v; ++v)
        if (verb == *v) return true;
    return false;
}

// Has to cover the same lists as runVerb, which sends whatever it does not recognise to the canvas
// page without a further check.
bool knownVerb(const std::string& verb) {
    return kVerbs.count(verb) || listed(gui::canvasVerbs(), verb) || listed(gui::exportVerbs(), verb) ||
           listed(gui::hwVerbs(), verb) || listed(gui::sourceVerbs(), verb);
}

// `again`: the command runs once more in the next frame.
bool runVerb(TestHooks& hooks, Pause& pause, bool& yield, bool& again, const std::string& verb,
             const std::string& arg) {
    const auto row = kVerbs.find(verb);
    if (row != kVerbs.end()) return row->second(hooks, pause, yield, arg);
    // Pointer and key events arrive with the next frames.
    yield = verb == "point" || verb == "xdo" || verb == "export-point" || verb == "hw-point";
    if (listed(gui::hwVerbs(), verb)) return hooks.hwVerb(verb, arg);
    if (listed(gui::sourceVerbs(), verb)) return hooks.sourceVerb(verb, arg);
    if (listed(gui::exportVerbs(), verb)) {
        const bool ok = hooks.exportVerb(verb, arg, again);
        // A command that is to run again has to yield as well, or runDue would repeat it within
        // the same frame, where its condition could not change.
        yield = yield || again;
        return ok;
    }
    return hooks.canvasVerb(verb, arg);
}

}  // namespace

bool TestScript::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the test script " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        Command c;
        // A blank line yields no verb and is skipped like a comment.
        if (!(words >> c.verb) || c.verb[0] == '#') continue;
        std::getline(words >> std::ws, c.arg);
        if (c.verb == "trace") {
            // Kept apart from the queue, since main needs the path before the first frame.
            trace_ = c.arg;
        } else if (knownVerb(c.verb)) {
            commands_.push_back(c);
        } else {
            error = path + ":" + std::to_string(lineNo) + ": unknown command " + c.verb;
            return false;
        }
    }
    return true;
}

bool TestScript::runDue(TestHooks& hooks) {
    // Comes before the pauses, so a key is held for one frame even when a pause follows it.
    if (!pause_.keyDown.empty()) {
        hooks.key(pause_.keyDown, false);
        pause_.keyDown.clear();
    }
    if (pause_.frames > 0) {
        --pause_.frames;
        gui::requestContinuousFrames();
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (now < pause_.idleEnd) {
        // Asks for one frame at the deadline instead of a steady stream, so the program can idle
        // as it would for a waiting user.
        gui::requestFrameWithin(std::chrono::duration<double>(pause_.idleEnd - now).count());
        return true;
    }
    bool ok = true, yield = false;
    while (next_ < commands_.size() && !yield) {
        const Command& c = commands_[next_++];
        bool again = false;
        if (!runVerb(hooks, pause_, yield, again, c.verb, c.arg)) {
            // A failed command does not stop the script; later ones still run, and the failure
            // shows in this call's result.
            ok = false;
            std::fprintf(stderr, "test script: %s %s failed\n", c.verb.c_str(), c.arg.c_str());
        }
        // Steps back so that the next call takes the same command again.
        if (again) --next_;
    }
    // An idle deadline goes first: asking for continuous frames because commands remain would
    // spoil the quiet that "idle" is there to produce.
    if (pause_.idleEnd > Clock::now())
        gui::requestFrameWithin(std::chrono::duration<double>(pause_.idleEnd - Clock::now()).count());
    else if (next_ < commands_.size() || pause_.frames > 0 || !pause_.keyDown.empty())
        gui::requestContinuousFrames();
    return ok;
}
