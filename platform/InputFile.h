#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A file opened for reading at chosen offsets, closed with the object. Nothing is buffered: every read
// lands straight in the caller's memory.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // 0, or the errno of the failure. Closes a file still open first.
    int open(const std::string& path);
    // Reads up to `size` bytes at `offset`; returns the count read, short at the end of the file or on
    // a read error.
    size_t readAt(uint64_t offset, void* data, size_t size);
    void close();

private:
    int fd_ = -1;
};

}  // namespace platform
