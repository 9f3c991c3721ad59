#pragma once

#include <string>
#include <vector>

// Starting other programs by argument vector; no shell is ever involved, so nothing in an
// argument is interpreted. Error texts are short technical details for the caller's sentence.
namespace platform {

// The full path of `name` on PATH, or `name` itself when it holds a '/' and is executable;
// empty when there is none.
std::string findProgram(const std::string& name);

// Starts a program that is neither waited for nor kept as a child (a desktop opener).
// argv[0] is looked up on PATH. Returns false when it cannot be started.
bool spawnDetached(const std::vector<std::string>& argv, std::string& error);

struct RunOptions {
    std::string workDir;      // empty: the caller's working directory
    int timeoutMs = 0;        // 0: as long as it runs; otherwise it is killed after this long
    bool keepStderr = false;  // false: the program's error output is discarded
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
