/*
 * Writes a file through a bare descriptor. Both creating functions go through openWith with
 * different flags; write, syncData and close then work on fd_, where -1 means nothing is open.
 * Errors pass through fail, which turns an errno into text.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileFaults.h"
#include "platform/SystemError.h"

namespace platform {

namespace {

bool fail(int code, std::string& error) {
    error = systemErrorText(code);
    return false;
}

}  // namespace

OutputFile::~OutputFile() {
    // A destructor cannot report an error, so callers who need the result of closing must call
    // close themselves.
    std::string ignored;
    close(ignored);
}

bool OutputFile::create(const std::string& path, std::string& error, int& errorCode) {
    return openWith(path, O_TRUNC | O_NOFOLLOW, error, errorCode);
}

bool OutputFile::createNew(const std::string& path, std::string& error, int& errorCode) {
    // Together with O_CREAT, O_EXCL makes the check and the creation one atomic step.
    return openWith(path, O_EXCL, error, errorCode);
}

bool OutputFile::openWith(const std::string& path, int flags, std::string& error, int& errorCode) {
    std::string ignored;
    close(ignored);
    errorCode = injectedFileFault(FileStep::CreateOutput, path);
    if (errorCode == 0) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
        if (fd_ < 0) errorCode = errno;
    }
    if (errorCode != 0) return fail(errorCode, error);
    // Kept only to name the file to the fault hook in later steps.
    path_ = path;
    size_ = 0;
    return true;
}

bool OutputFile::write(const void* data, size_t size, std::string& error) {
    if (fd_ < 0) return fail(EBADF, error);
    if (const int injected = injectedFileFault(FileStep::WriteOutput, path_, size)) return fail(injected, error);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Counts what reached the file before the failure: if 4096 of 8192 bytes went out and
            // the disk is then full, size grows by 4096.
            size_ += done;
            return fail(errno, error);
        }
        done += size_t(n);
    }
    size_ += done;
    return true;
}

bool OutputFile::syncData(std::string& error) {
    if (fd_ < 0) return fail(EBADF, error);
    if (const int injected = injectedFileFault(FileStep::SyncOutput, path_)) return fail(injected, error);
    // EINVAL means the descriptor refers to something that cannot be synced, such as a pipe, and
    // counts as success.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) return fail(errno, error);
    return true;
}

bool OutputFile::close(std::string& error) {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    // Given up even when close fails: Linux has released the number by then, and closing it again
    // could hit a file opened since.
    fd_ = -1;
    return result == 0 || fail(errno, error);
}

}  // namespace platform
