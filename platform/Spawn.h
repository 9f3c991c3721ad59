#pragma once

#include <string>
#include <vector>

// Starting other programs by argument vector; no shell is ever involved, so nothing in an
// argument is interpreted. Error texts are short technical details for the caller's sentence.
namespace platform {

// The full path of `name` on PATH, or `name` itself when it holds a '/' and is executable;
// empty when there is none.
std::string findProgram(const std::string& name);

// A program started as a child whose end is polled, never waited for, so an interface frame goes
// on while it runs (a desktop opener). It runs in a session of its own with its standard streams
// on /dev/null, so a Ctrl+C in our terminal does not reach what it starts.
class ChildProgram {
public:
    ChildProgram() = default;
    // A program still running is left to run.
    ~ChildProgram();
    ChildProgram(ChildProgram&& other) noexcept;
    ChildProgram& operator=(ChildProgram&& other) noexcept;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // argv[0] is looked up on PATH. False when it cannot be started (or one is running already).
    bool start(const std::vector<std::string>& argv, std::string& error);
    // Never blocks: true once the program has ended, with its exit status in `exitCode` (-1 when
    // it ended by a signal); after that the object is empty again.
    bool finished(int& exitCode);
    bool running() const { return pid_ > 0; }

private:
    int pid_ = -1;
};

struct RunOptions {
    std::string workDir;      // empty: the caller's working directory
    int timeoutMs = 0;        // 0: as long as it runs; otherwise it is killed after this long
    bool keepStderr = false;  // false: the program's error output is discarded
    // "NAME=value" entries that replace or add to the caller's environment for the program.
    std::vector<std::string> environment;
};

struct RunResult {
    std::string output;     // everything the program wrote to its standard output
    int exitCode = -1;      // its exit status; -1 when it ended by a signal
    bool timedOut = false;  // it was killed because the time-out passed
};

// Runs a program to its end with standard input from /dev/null and collects its standard output.
// Returns false only when it could not be started; a program that fails still returns true.
bool runProgram(const std::vector<std::string>& argv, const RunOptions& options, RunResult& result, std::string& error);

}  // namespace platform
