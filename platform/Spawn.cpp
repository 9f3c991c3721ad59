/*
 * Starts other programs through posix_spawn in two ways. runProgram blocks: it reads the child's
 * output from a pipe until end of file and then collects the exit status, with one deadline over
 * both phases. ChildProgram returns at once and keeps just the process id, which finished() has to
 * collect before the same object can start another program. Both look up argv[0] through
 * findProgram first, since posix_spawn itself does not search PATH.
 */
#include "platform/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// stat follows symbolic links, so a link to a program passes. Directories usually carry execute
// permission too, so access alone would accept them; hence the regular-file test.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The pointers lead into the strings of argv, which must stay alive and unchanged while the result
// is used. The closing null ends the list for posix_spawn: two arguments give three pointers.
std::vector<char*> cArgs(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// The caller's environment with `changes` ("NAME=value") replacing the entries of their names.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    // An entry without '=' counts as all name, because substr takes npos as the rest of the
    // string.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = nameOf(entry);
        const bool replaced = std::any_of(changes.begin(), changes.end(),
                                          [&](const std::string& change) { return nameOf(change) == name; });
        if (!replaced) out.push_back(entry);
    }
    // With LANG=C among the changes, an inherited LANG=en_US.UTF-8 was skipped above and LANG=C is
    // appended here. A change whose name was not inherited is simply added.
    out.insert(out.end(), changes.begin(), changes.end());
    return out;
}

std::string systemError(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Resolves argv[0]; fills `error` when there is nothing to start.
bool resolve(const std::vector<std::string>& argv, std::string& path, std::string& error) {
    if (argv.empty() || argv[0].empty()) {
        error = "no program given";
        return false;
    }
    path = findProgram(argv[0]);
    if (path.empty()) {
        error = argv[0] + ": not found";
        return false;
    }
    return true;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Exec passes on the signal mask and the ignored signals, so a child could otherwise start with
// signals blocked or ignored as in the caller. The mask and the defaults set here take effect only
// through their flags.
class SpawnAttr {
public:
    explicit SpawnAttr(bool newSession = false) {
        posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                            (newSession ? POSIX_SPAWN_SETSID : 0)));
    }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// An exit status lies in 0..255, so -1 cannot be mistaken for one.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    // A name with a slash skips PATH; a relative one is tested against the working directory.
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) the entries span 0 to 8 and 9 to 13; start then becomes
    // 14 and the loop ends. The first match wins.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // An empty entry would mean the working directory; never start programs from there.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

ChildProgram::~ChildProgram() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, WNOHANG);  // collects it when it has ended already
}

// The source gives up the id, so that just one object collects the child.
ChildProgram::ChildProgram(ChildProgram&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProgram& ChildProgram::operator=(ChildProgram&& other) noexcept {
    if (this != &other) {
        this->~ChildProgram();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool ChildProgram::start(const std::vector<std::string>& argv, std::string& error) {
    error.clear();
    // running() merely tests pid_, so a program that has ended still counts as running until
    // finished() has collected it.
    if (running()) {
        error = "a program is running already";
        return false;
    }
    std::string path;
    if (!resolve(argv, path, error)) return false;
    std::vector<char*> args = cArgs(argv);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    SpawnAttr attr(true);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attr.get(), args.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) {
        error = systemError(argv[0].c_str(), rc);
        return false;
    }
    pid_ = pid;
    return true;
}

bool ChildProgram::finished(int& exitCode) {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // 0 means the child is still running; exitCode stays untouched.
    if (done == 0) return false;
    // Forget the id once the child is collected, because the system may give the same number to
    // another process. A failed waitpid also ends up here and reports -1.
    pid_ = -1;
    exitCode = done == pid_t(-1) ? -1 : exitCodeOf(status);
    return true;
}

bool runProgram(const std::vector<std::string>& argv, const RunOptions& options, RunResult& result,
                std::string& error) {
    error.clear();
    result = RunResult{};
    std::string path;
    if (!resolve(argv, path, error)) return false;
    std::vector<char*> args = cArgs(argv);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes as
    // its standard output does not carry the flag and survives.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = systemError("pipe", errno);
        return false;
    }
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out[1], 1);
    if (!options.keepStderr) posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.workDir.c_str());
    SpawnAttr attr;
    pid_t pid = 0;
    // Both vectors are declared outside the branch because env points into envp, and envp into
    // environment, until posix_spawn has returned.
    std::vector<std::string> environment;
    std::vector<char*> envp;
    char** env = environ;
    if (!options.environment.empty()) {
        environment = environmentWith(options.environment);
        envp = cArgs(environment);
        env = envp.data();
    }
    // Our write end is closed right after the spawn: while it stayed open, read would never report
    // end of file.
    const int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attr.get(), args.data(), env);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        error = systemError(argv[0].c_str(), rc);
        return false;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    // -1 makes poll wait without limit, 0 means the deadline has passed. Fractions are cut off, so
    // 0.4 ms left already counts as passed.
    auto remainingMs = [&]() -> int {
        if (options.timeoutMs <= 0) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    };
    bool open = true;
    char buffer[4096];
    while (open) {
        const int wait = remainingMs();
        if (wait == 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        // One read takes at most 4096 bytes, so 10000 bytes of output need three or more rounds. 0
        // means that no process holds the write end any longer.
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            open = false;
        }
    }
    ::close(out[0]);

    int status = 0;
    for (;;) {
        // Without a time-out this blocks until the child ends. With one it returns 0 while the
        // child runs, and the loop looks again every 5 ms.
        const pid_t done = ::waitpid(pid, &status, options.timeoutMs > 0 ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (done == 0) {
            if (remainingMs() == 0) {
                ::kill(pid, SIGKILL);
                result.timedOut = true;
                // SIGKILL cannot be caught, so this blocking wait is short; it also collects the
                // child so that no zombie remains.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    result.exitCode = exitCodeOf(status);
    return true;
}

}  // namespace platform
