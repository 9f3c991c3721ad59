/*
 * Moves files durably in a fixed order: flush the source's data, change the name, then flush the
 * target's folder. The two public functions differ only in the middle step, which either replaces
 * the target or refuses to.
 */
#include "platform/FsyncRename.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>

#include "platform/FileFaults.h"

namespace platform {

namespace {

int fsyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Taken before close, which may overwrite errno.
    const int why = rc == 0 ? 0 : errno;
    ::close(fd);
    return why;
}

void fsyncFolderOf(const std::string& target) {
    const std::string folder = std::filesystem::path(target).parent_path().string();
    // A bare name such as "data.bin" has an empty parent path, which stands for the current
    // directory.
    fsyncPath(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY);
}

// renameat2 with RENAME_NOREPLACE; EINVAL or ENOSYS where the file system or the kernel lacks it.
int renameNoReplace(const std::string& source, const std::string& target) {
    if (const int injected = injectedFileFault(FileStep::MoveNoReplace, target)) return injected;
    return ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

int fsyncRename(const std::string& source, const std::string& target) {
    // Flushing after the rename would leave a moment in which a crash could put incomplete data
    // under the target's name.
    if (const int why = fsyncPath(source, O_RDONLY)) return why;
    if (::rename(source.c_str(), target.c_str()) != 0) return errno;
    fsyncFolderOf(target);
    return 0;
}

int fsyncRenameNoReplace(const std::string& source, const std::string& target) {
    if (const int why = fsyncPath(source, O_RDONLY)) return why;
    int why = renameNoReplace(source, target);
    if (why == EINVAL || why == ENOSYS) {
        // link also fails with EEXIST in one atomic step. Until the unlink both names lead to the
        // same file, so a crash in between loses no data.
        if (::link(source.c_str(), target.c_str()) != 0) return errno;
        ::unlink(source.c_str());
        why = 0;
    }
    if (why != 0) return why;
    fsyncFolderOf(target);
    return 0;
}

}  // namespace platform
