#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A file written from the start, unbuffered: every write reaches the system before it returns, so a
// process that dies keeps everything written. Errors are the system's text and its errno.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file or empties an existing one; a link at `path` is refused, not followed. Closes a
    // file still open first.
    bool create(const std::string& path, std::string& error, int& errorCode);
    // Creates the file only when nothing of that name exists (EEXIST otherwise, also for a link).
    bool createNew(const std::string& path, std::string& error, int& errorCode);
    // Writes every byte or fails.
    bool write(const void* data, size_t size, std::string& error);
    // Waits until the written bytes are on the disk.
    bool syncData(std::string& error);
    // Harmless when nothing is open.
    bool close(std::string& error);

    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }

private:
    bool openWith(const std::string& path, int flags, std::string& error, int& errorCode);

    int fd_ = -1;
    std::string path_;
    uint64_t size_ = 0;
};

}  // namespace platform
