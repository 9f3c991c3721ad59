#include "platform/FsyncRename.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>

namespace platform {

namespace {

int fsyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const int why = rc == 0 ? 0 : errno;
    ::close(fd);
    return why;
}

}  // namespace

int fsyncRename(const std::string& source, const std::string& target) {
    if (const int why = fsyncPath(source, O_RDONLY)) return why;
    if (::rename(source.c_str(), target.c_str()) != 0) return errno;
    const std::string folder = std::filesystem::path(target).parent_path().string();
    fsyncPath(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY);
    return 0;
}

}  // namespace platform
