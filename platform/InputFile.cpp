/*
 * Reads at explicit offsets through one descriptor; pread leaves the file position alone, so no
 * read depends on an earlier one.
 */
#include "platform/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileFaults.h"

namespace platform {

InputFile::~InputFile() { close(); }

int InputFile::open(const std::string& path) {
    close();
    // The old file is already closed here, so after any failure fd_ is -1 and readAt returns 0.
    if (const int injected = injectedFileFault(FileStep::OpenInput, path)) return injected;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ < 0 ? errno : 0;
}

size_t InputFile::readAt(uint64_t offset, void* data, size_t size) {
    if (fd_ < 0) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        // pread may deliver less than asked, so the loop continues behind what has arrived.
        const ssize_t n = ::pread(fd_, bytes + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

void InputFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
