/*
 * Reads a file to its end in 64 KiB pieces with plain system calls and hands back either all its
 * bytes or an errno.
 */
#include "platform/FileBytes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int readFileBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    // The size is only a hint for the allocation: files under /proc report 0, so the loop goes on
    // until read returns 0.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    int why = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            why = errno;
            break;
        }
    }
    ::close(fd);
    if (why) bytes.clear();
    return why;
}

}  // namespace platform
