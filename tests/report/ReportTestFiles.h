#pragma once

// Temporary report folders, whole-file reads and writes, and children that run a piece of a
// test in another process (optionally without root's right to read every file).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace kvtest {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class TempDir {
public:
    TempDir() {
        static std::atomic<int> serial{0};
        path_ = fs::temp_directory_path() /
                ("kv-report-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Names of the entries of a folder, sorted, as one text "a b c".
inline std::string entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// The uid a child switches to when the test runs as root, so file permissions bind it.
constexpr uid_t kUnprivileged = 65534;

// Gives `tree` to the unprivileged user when running as root (a child switched to it may then write there).
inline void handToUnprivileged(const fs::path& tree) {
    if (::geteuid() != 0) return;
    if (::chown(tree.c_str(), kUnprivileged, kUnprivileged) != 0) return;
    for (const auto& e : fs::recursive_directory_iterator(tree))
        if (::lchown(e.path().c_str(), kUnprivileged, kUnprivileged) != 0) return;
}

// Runs `body` in a forked child and returns its exit code (its return value), or -1 when it did
// not end normally. With `unprivileged` a child of root first drops to kUnprivileged.
inline int runInChild(const std::function<int()>& body, bool unprivileged = false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (unprivileged && ::geteuid() == 0 && (::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0))
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A child forked now that runs `body` only when told to: forked before the parent takes a
// lock, it shares none of the parent's locked state.
class WaitingChild {
public:
    explicit WaitingChild(const std::function<int()>& body) {
        if (::pipe(go_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go_[1]);
            char c = 0;
            ::_exit(::read(go_[0], &c, 1) == 1 ? body() : 101);
        }
        ::close(go_[0]);
    }
    ~WaitingChild() { wait(); }
    // Lets the body run and returns its exit code (-1 when it did not end normally).
    int run() {
        if (pid_ <= 0) return -1;
        if (::write(go_[1], "g", 1) != 1) return -1;
        return wait();
    }

private:
    int wait() {
        if (pid_ <= 0) return code_;
        ::close(go_[1]);
        int status = 0;
        code_ = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = 0;
        return code_;
    }
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
    int code_ = -1;
};

}  // namespace kvtest
