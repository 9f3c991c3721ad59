#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace dsp {

// Single-producer single-consumer byte ring without a lock. One thread writes, one thread reads;
// construction, reset and destruction happen while neither uses it.
class ByteRing {
public:
    struct View {
        const uint8_t* data;
        uint64_t length;
    };

    // Capacity: the smallest power of two that holds the request, at least 2.
    explicit ByteRing(uint64_t requestedBytes);
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    uint64_t size() const { return size_; }
    uint64_t readable() const;
    uint64_t writable() const;

    // Consumer: the contiguous readable bytes from the read position up to the storage's end.
    View readView() const;
    // Consumer: copies up to n readable bytes, across the wrap, without consuming them.
    uint64_t copyOut(uint8_t* destination, uint64_t n) const;
    // Consumer: consumes n bytes (never more than readable).
    void advance(uint64_t n);

    // Producer: copies as many bytes as fit and returns the count.
    uint64_t write(const uint8_t* source, uint64_t n);

    void reset();

private:
    uint64_t size_;
    uint64_t mask_;
    std::unique_ptr<uint8_t[]> storage_;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

}  // namespace dsp
