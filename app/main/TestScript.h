#pragma once

#include <chrono>
#include <string>
#include <vector>

// Test-only (builds with KV_GUI_TESTS): drives the running program from a script given with
// "--test-script <file>", one command per line, so tests under a virtual display can act as a
// user would and see the result.
//
//   trace <file>               record main's start-up and shut-down steps (read when the script loads)
//   frames <n>                 let n frames pass before the next command, at the display's rate
//   idle <ms>                  let that much time pass without asking for frames, as a user who waits
//   screenshot <file>          save the frame just drawn as PNG
//   language <0|1>             choose a language as the Help menu does
//   theme <0..3>               choose a theme as the Help menu does
//   about                      open the about window as the Help menu does
//   expand-log                 open the operation log's header
//   log-splitter-point         move the pointer onto the splitter above the open log (lets a frame pass)
//   tab <name>                 bring a tab of the tab bar to the front in the next frame (hardware,
//                              source, display), as a click on it does
//   dump-tab <file>            write the name of the tab open in the last frame, with a line break
//   key <name>                 press a key for one frame (escape, space, r, f)
//   mouse <x> <y>              move the mouse pointer to a point of the window
//   dump-menu <file>           write the top-level menu labels of the last frame, one per line
//   dump-log <file>            write the log window's entries as its copy command does
//   dump-texts <file>          write the texts of the frame just drawn, a row a line after the name of
//                              the window that drew it and a tab (ShownTexts.h)
//   point-text <text>          move the real pointer (xdotool) to the middle of that text as the last
//                              frame shows it, in the window drawn last that shows it (not a tooltip)
//   dump-window <file> <name>  write "x y width height hidden-height" of the window named so in this
//                              frame ("-" when it is not shown); hidden-height is what it cannot show
//   cpu-time <file>            append "<cpu> <clock>": this process's processor time (all threads) and
//                              a monotonic clock, in seconds
//   close                      ask the window to close, as its close button does
//   and the canvas page's verbs listed in CanvasScriptVerbs.h (point and xdo let a frame pass, so
//   that the window takes the events; a read-back armed by png-rect or press-report is served
//   after the next frame is rendered, which a screenshot after "frames 1" shows), and the export
//   window's verbs listed in ExportScriptVerbs.h (export-point lets a frame pass; await-export runs
//   again each frame until its condition holds), and the hardware tab's verbs listed in HwScriptVerbs.h and the
//   source-configuration tab's verbs listed in SourceCfgScriptVerbs.h
//
// Blank lines and lines starting with '#' are skipped. A new verb is one row of the table in
// TestScript.cpp, with a hook below when it needs the program's objects.
class TestHooks {
public:
    virtual ~TestHooks() = default;
    virtual bool screenshot(const std::string& path) = 0;
    virtual void language(int lang) = 0;
    virtual void theme(int id) = 0;
    virtual void about() = 0;
    virtual void expandLog() = 0;
    // Moves the pointer onto the splitter above the log; false when the log is closed.
    virtual bool pointLogSplitter() = 0;
    // False for a tab name the program does not know.
    virtual bool tab(const std::string& name) = 0;
    virtual std::string shownTab() = 0;
    // False for a key name the program does not know.
    virtual bool key(const std::string& name, bool down) = 0;
    virtual void mouse(double x, double y) = 0;
    // Moves the real pointer to a point of the main window; false when it could not.
    virtual bool pointer(double x, double y) = 0;
    virtual std::vector<std::string> menuLabels() = 0;
    virtual std::string logText() = 0;
    virtual void close() = 0;
    // A verb of the canvas page; false when it failed.
    virtual bool canvasVerb(const std::string& verb, const std::string& arg) = 0;
    // A verb of the hardware tab; false when it failed.
    virtual bool hwVerb(const std::string& verb, const std::string& arg) = 0;
    // A verb of the source-configuration tab; false when it failed.
    virtual bool sourceVerb(const std::string& verb, const std::string& arg) = 0;
    // A verb of the export window; false when it failed, `again` to run it again in the next frame.
    virtual bool exportVerb(const std::string& verb, const std::string& arg, bool& again) = 0;
};

class TestScript {
public:
    // False with a sentence for an unreadable file or an unknown command.
    bool load(const std::string& path, std::string& error);
    const std::string& tracePath() const { return trace_; }

    // Called once per frame after drawing: runs the commands that are due; false when one of
    // them failed (the failure is written to standard error). Asks for the frames it needs.
    bool runDue(TestHooks& hooks);

    // What a running command may change (the verbs' table uses it).
    struct Pause {
        long frames = 0;                                // frames still to let pass
        std::chrono::steady_clock::time_point idleEnd;  // no command before this time
        std::string keyDown;                            // a key to release after the next frame
    };

private:
    struct Command {
        std::string verb;
        std::string arg;
    };
    std::vector<Command> commands_;
    size_t next_ = 0;
    Pause pause_;
    std::string trace_;
};
