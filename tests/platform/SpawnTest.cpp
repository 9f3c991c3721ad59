/*
 * Checks program lookup, runs that wait for the end and collect output, and children that are
 * started and then polled. Small shell scripts in a temporary folder at the front of PATH serve as
 * the programs. runProgram returns false only when a program could not be run in these tests; a
 * non-zero exit or a time-out is part of the result. ChildProgram goes from start through finished
 * to idle and gives its exit code once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/Spawn.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using kvtest::FakeProgramDir;

TEST(Spawn, FindsProgramsOnPathOnly) {
    FakeProgramDir fakes;
    fakes.add("kv-probe", "exit 0");
    EXPECT_EQ(platform::findProgram("kv-probe"), fakes.dir() + "/kv-probe");
    // A full path is returned as it is, without a search.
    EXPECT_EQ(platform::findProgram("/bin/sh"), "/bin/sh");
    EXPECT_EQ(platform::findProgram("kv-no-such-program"), "");
    EXPECT_EQ(platform::findProgram(""), "");

    // An empty PATH entry would mean the working directory: never used.
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", ":/nonexistent", 1);
    const auto cwd = std::filesystem::current_path();
    // The working directory now holds kv-probe, so a search that honoured the empty entry before
    // the colon would find it. The directory must be restored before fakes removes the folder.
    std::filesystem::current_path(fakes.dir());
    EXPECT_EQ(platform::findProgram("kv-probe"), "");
    std::filesystem::current_path(cwd);
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(Spawn, RunPassesArgumentsVerbatimAndCollectsOutput) {
    FakeProgramDir fakes;
    const std::string marker = fakes.dir() + "/touched";
    platform::RunResult result;
    std::string error;
    // Nothing in an argument is interpreted: no substitution, no second command.
    ASSERT_TRUE(
        platform::runProgram({"printf", "%s|", "a b", "$(touch " + marker + ")", "; exit 3"}, {}, result, error))
        << error;
    // printf repeats its format until the arguments are used up, so three arguments give three
    // pieces, each ended by a bar.
    EXPECT_EQ(result.output, "a b|$(touch " + marker + ")|; exit 3|");
    EXPECT_EQ(result.exitCode, 0);
    // The file would exist if a shell had expanded the substitution.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Spawn, RunChangesOnlyTheNamedEntriesOfTheEnvironment) {
    FakeProgramDir fakes;
    fakes.add("kv-env", "printf '%s|%s|%s' \"$KV_SPAWN_A\" \"$KV_SPAWN_B\" \"$PATH\"");
    ::setenv("KV_SPAWN_A", "caller", 1);
    ::setenv("KV_SPAWN_B", "kept", 1);
    platform::RunOptions options;
    // Only the first equals sign separates name from value, so the value is "changed=twice".
    options.environment = {"KV_SPAWN_A=changed=twice"};
    platform::RunResult result;
    std::string error;
    ASSERT_TRUE(platform::runProgram({"kv-env"}, options, result, error)) << error;
    EXPECT_EQ(result.output, std::string("changed=twice|kept|") + std::getenv("PATH"));
    ::unsetenv("KV_SPAWN_A");
    ::unsetenv("KV_SPAWN_B");
}

TEST(Spawn, RunReportsExitCodeWorkDirAndTimeOut) {
    FakeProgramDir fakes;
    fakes.add("kv-where", "pwd; exit 4");
    // exec replaces the shell with sleep, so there is one process to stop and no child of the
    // shell that could outlive it.
    fakes.add("kv-sleep", "exec sleep 30");
    platform::RunResult result;
    std::string error;
    platform::RunOptions options;
    options.workDir = fakes.dir();
    ASSERT_TRUE(platform::runProgram({"kv-where"}, options, result, error)) << error;
    // The newline that pwd prints is kept; output is not trimmed.
    EXPECT_EQ(result.output, fakes.dir() + "\n");
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_FALSE(result.timedOut);

    // Also clears the work folder, so the next run differs from the defaults only in its time-out.
    options = {};
    options.timeoutMs = 200;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::runProgram({"kv-sleep"}, options, result, error)) << error;
    EXPECT_TRUE(result.timedOut);
    // A program stopped at the time-out has no exit code of its own, and -1 marks that.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Spawn, MissingOrUnusableProgramsAreRefused) {
    FakeProgramDir fakes;
    const std::string notExecutable = fakes.dir() + "/plain.txt";
    // A file made this way has no execute permission.
    std::ofstream(notExecutable) << "text";
    platform::RunResult result;
    std::string error;
    EXPECT_FALSE(platform::runProgram({"kv-no-such-program"}, {}, result, error));
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
    EXPECT_FALSE(platform::runProgram({notExecutable}, {}, result, error));
    // An empty argument list has no program name and is refused like a missing program.
    EXPECT_FALSE(platform::runProgram({}, {}, result, error));
    platform::ChildProgram child;
    EXPECT_FALSE(child.start({"kv-no-such-program"}, error));
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.start({notExecutable}, error));
}

TEST(Spawn, ChildProgramIsPolledToItsExitInASessionOfItsOwn) {
    FakeProgramDir fakes;
    // The script writes to a temporary name and then renames it, so waitForFile cannot see half of
    // the record. The other file is the signal that lets the script end. Field 6 of its stat entry
    // is the session id; counting fields by spaces works because the program name contains none.
    const std::string out = fakes.dir() + "/args.txt", go = fakes.dir() + "/go";
    // Records its arguments, its process id and its session, then waits for a file and exits with 3.
    fakes.add("kv-record", "{ printf '%s\\n' \"$@\"; echo $$; cut -d' ' -f6 /proc/$$/stat; } > " + out + ".tmp; mv " +
                               out + ".tmp " + out + "; while [ ! -e " + go + " ]; do sleep 0.01; done; exit 3");
    platform::ChildProgram child;
    std::string error;
    ASSERT_TRUE(child.start({"kv-record", "one two", "-x", "$HOME"}, error)) << error;
    EXPECT_FALSE(child.start({"kv-record"}, error)) << "one program at a time";
    std::istringstream recorded(FakeProgramDir::waitForFile(out));
    std::vector<std::string> lines;
    for (std::string line; std::getline(recorded, line);) lines.push_back(line);
    // Three arguments, the process id and the session id. "one two" stays on one line, which shows
    // that it was not split.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"one two", "-x", "$HOME"}));
    // A process whose session id equals its process id is the leader of that session.
    EXPECT_EQ(lines[4], lines[3]) << "it leads a session of its own";
    EXPECT_NE(lines[4], std::to_string(::getsid(0)));

    int code = 0;
    EXPECT_FALSE(child.finished(code)) << "still running: the poll does not wait";
    EXPECT_TRUE(child.running());
    // Creating the file ends the script's loop, and only then can it exit.
    std::ofstream(go) << "";
    bool ended = false;
    // The result is kept in ended because the exit is reported only once; asking again after the
    // loop would give false. The limit is 500 waits of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !(ended = child.finished(code)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.finished(code)) << "reported once";
}

}  // namespace
