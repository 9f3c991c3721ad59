#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/OutputFile.h"

namespace dsp {

// Bytes a TextOut collects before it writes them out: a little under 1 MiB, so that a record more makes
// one write of about 1 MiB.
constexpr size_t kTextOutFlushBytes = 0xFFFFF;

// A preallocated buffer in front of an unbuffered output file, so that the file sees few large writes:
// callers take room for one record at a time and the buffer is written out once it holds more than
// `flushAt` bytes.
class TextOut {
public:
    // `recordBound`: the most bytes one record can take.
    TextOut(platform::OutputFile& file, size_t flushAt, size_t recordBound)
        : file_(file), flushAt_(flushAt), capacity_(flushAt + recordBound + 1), buffer_(new char[capacity_]) {}

    // Room for one record; commit() says where it ended.
    char* room() { return buffer_.get() + used_; }
    // False when a full buffer could not be written.
    bool commit(char* end) {
        used_ = size_t(end - buffer_.get());
        return used_ <= flushAt_ || flush();
    }
    bool put(const std::string& text) {
        if (used_ + text.size() <= flushAt_) {
            std::memcpy(room(), text.data(), text.size());
            used_ += text.size();
            return true;
        }
        return flush() && write(text.data(), text.size());
    }
    bool flush() {
        const bool ok = write(buffer_.get(), used_);
        used_ = 0;
        return ok;
    }

private:
    bool write(const char* data, size_t size) {
        std::string ignored;
        return size == 0 || file_.write(data, size, ignored);
    }

    platform::OutputFile& file_;
    size_t flushAt_;
    size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

}  // namespace dsp
