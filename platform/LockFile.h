#pragma once

#include <string>

namespace platform {

// An exclusive advisory lock (flock) on a file that is created when missing and never written.
// flock belongs to the open file description, so closing another descriptor of the same file
// keeps it, and the descriptor is opened close-on-exec so a started program cannot inherit it.
// The lock ends with the object, or with the process, however it ends.
class LockFile {
public:
    enum class Outcome { Locked, Busy, Failed };

    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Never waits: Busy when another open description holds the lock. `error` is the errno of
    // a failure (0 otherwise).
    Outcome tryLock(const std::string& path, int& error);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform
