/*
 * Writes the new content to a temporary file beside the target, syncs it, renames it over the
 * target and then syncs the folder, in that order. File steps pass through a test hook that can
 * make them fail with a chosen errno. Helpers report failure through errno, which is turned into
 * text before cleanup can change it.
 */
#include "platform/AtomicReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/FileFaults.h"
#include "platform/SystemError.h"

namespace platform {

namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Runs `call` unless the test hook fails the step; false with errno set on failure.
template <typename Call>
bool step(FileStep which, const std::string& path, uint64_t bytes, Call call) {
    if (const int injected = injectedFileFault(which, path, bytes)) {
        errno = injected;
        return false;
    }
    return call();
}

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // One write may take fewer bytes than asked, so the loop goes on from the count already
        // written; a call interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool fail(std::string& error) {
    error = systemErrorText(errno);
    return false;
}

}  // namespace

bool syncDirectory(const std::string& dir, std::string& error) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error);
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: the file system cannot sync folders
    // close may change errno, and the message must describe the fsync failure.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok || fail(error);
}

bool replaceFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
    // The temporary file shares the target's folder because rename cannot move a file between file
    // systems.
    const std::string temp = path + ".tmp";
    // A leftover of an earlier crash, or something planted: removed, never opened (a link stays unfollowed).
    if (!step(FileStep::RemoveLeftover, temp, 0, [&] { return ::unlink(temp.c_str()) == 0 || errno == ENOENT; }))
        return fail(error);

    int fd = -1;
    if (!step(FileStep::CreateTemp, temp, 0, [&] {
            // If the name reappears after the unlink, O_EXCL makes this open fail instead of
            // writing into that file.
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            return fd >= 0;
        }))
        return fail(error);

    const auto abandon = [&] {
        // Read errno first, since close and unlink may overwrite it.
        error = systemErrorText(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (!step(FileStep::WriteTemp, temp, bytes.size(), [&] { return writeAll(fd, bytes); })) return abandon();
    // Without this sync before the rename, a crash could leave the new name pointing at data that
    // never reached the disk.
    if (!step(FileStep::SyncTemp, temp, 0, [&] { return ::fsync(fd) == 0; })) return abandon();
    const int closed = ::close(fd);
    // Cleared before the result is checked, so that abandon does not close the descriptor twice;
    // its number may already belong to another file.
    fd = -1;
    if (closed != 0) return abandon();
    if (!step(FileStep::Rename, path, 0, [&] { return ::rename(temp.c_str(), path.c_str()) == 0; })) return abandon();

    const std::string folder = folderOf(path);
    if (const int injected = injectedFileFault(FileStep::SyncFolder, folder)) {
        errno = injected;
        return fail(error);
    }
    return syncDirectory(folder, error);
}

}  // namespace platform
