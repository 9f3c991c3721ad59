#pragma once

#include <string>
#include <vector>

// Test-only: drives the running program from a script given with "--test-script <file>", one
// command per line, so tests under a virtual display can act as a user would and see the result.
//
//   trace <file>        record main's start-up and shut-down steps (read when the script loads)
//   frames <n>          let n frames pass before the next command
//   screenshot <file>   save the frame just drawn as PNG
//   language <0|1>      choose a language as the Help menu does
//   theme <0..3>        choose a theme as the Help menu does
//   about               open the about window as the Help menu does
//   expand-log          open the operation log's header
//   dump-menu <file>    write the top-level menu labels of the last frame, one per line
//   dump-log <file>     write the log window's entries as its copy command does
//   close               ask the window to close, as its close button does
//
// Blank lines and lines starting with '#' are skipped.
class TestHooks {
public:
    virtual ~TestHooks() = default;
    virtual bool screenshot(const std::string& path) = 0;
    virtual void language(int lang) = 0;
    virtual void theme(int id) = 0;
    virtual void about() = 0;
    virtual void expandLog() = 0;
    virtual std::vector<std::string> menuLabels() = 0;
    virtual std::string logText() = 0;
    virtual void close() = 0;
};

class TestScript {
public:
    // False with a sentence for an unreadable file or an unknown command.
    bool load(const std::string& path, std::string& error);
    const std::string& tracePath() const { return trace_; }

    // Called once per frame after drawing: runs the commands that are due; false when one of
    // them failed (the failure is written to standard error).
    bool runDue(TestHooks& hooks);

private:
    struct Command {
        std::string verb;
        std::string arg;
    };
    std::vector<Command> commands_;
    size_t next_ = 0;
    long waitFrames_ = 0;
    std::string trace_;
};
