/*
 * Takes a non-blocking flock on a freshly opened descriptor and keeps that descriptor as the sign
 * of holding the lock.
 */
#include "platform/LockFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

LockFile::~LockFile() { release(); }

LockFile::Outcome LockFile::tryLock(const std::string& path, int& error) {
    // A second open description of the same file would conflict with our own lock and report Busy,
    // so the old one goes first.
    release();
    error = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return Outcome::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) return Outcome::Busy;
        error = why;
        return Outcome::Failed;
    }
    // Set only once the lock is ours, which is what held relies on.
    fd_ = fd;
    return Outcome::Locked;
}

void LockFile::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the only descriptor of the description drops the lock
    fd_ = -1;
}

}  // namespace platform
