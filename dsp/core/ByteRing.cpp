/*
 * Passes bytes from one writing thread to one reading thread through power-of-two storage. Both
 * positions count bytes since the last reset and are masked only to address the storage, so their
 * difference is the number of bytes held and a full ring is told from an empty one. Each side
 * moves only its own position.
 */
#include "dsp/core/ByteRing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dsp {

ByteRing::ByteRing(uint64_t requestedBytes)
    : size_(std::bit_ceil(std::max<uint64_t>(requestedBytes, 2))),
      mask_(size_ - 1),
      storage_(std::make_unique_for_overwrite<uint8_t[]>(size_)) {}  // untouched pages cost no memory

uint64_t ByteRing::readable() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

uint64_t ByteRing::writable() const { return size_ - readable(); }

ByteRing::View ByteRing::readView() const {
    const uint64_t write = write_.load(std::memory_order_acquire);
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t at = read & mask_;
    // With size 8, read at 6 and write at 11, five bytes are held but the view has length 2.
    return {storage_.get() + at, std::min(write - read, size_ - at)};
}

uint64_t ByteRing::copyOut(uint8_t* destination, uint64_t n) const {
    const uint64_t write = write_.load(std::memory_order_acquire);
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t count = std::min(n, write - read);
    if (count == 0) return 0;
    const uint64_t at = read & mask_;
    const uint64_t first = std::min(count, size_ - at);
    std::memcpy(destination, storage_.get() + at, first);
    std::memcpy(destination + first, storage_.get(), count - first);
    return count;
}

void ByteRing::advance(uint64_t n) {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t held = write_.load(std::memory_order_acquire) - read;
    // Release order: the producer sees the room only after the consumer's reads of it are done.
    read_.store(read + std::min(n, held), std::memory_order_release);
}

uint64_t ByteRing::write(const uint8_t* source, uint64_t n) {
    uint64_t done = 0;
    uint64_t write = write_.load(std::memory_order_relaxed);
    while (done < n) {
        const uint64_t free = size_ - (write - read_.load(std::memory_order_acquire));
        const uint64_t contiguous = size_ - (write & mask_);
        // A piece ends at the storage's end, so a wrapping write takes another round, which also
        // sees room freed meanwhile. A full ring gives 0 and a short count.
        const uint64_t piece = std::min({free, contiguous, n - done});
        if (piece == 0) break;
        std::memcpy(storage_.get() + (write & mask_), source + done, piece);
        write += piece;
        done += piece;
        write_.store(write, std::memory_order_release);
    }
    return done;
}

void ByteRing::reset() {
    write_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
}

}  // namespace dsp
