/*
 * Holds received byte chunks in a byte ring, with a second ring of records giving each chunk's
 * start, length and stamp. push() evicts the oldest chunks until the new one fits, and take()
 * copies the oldest one out. written_ and consumed_ are running totals, reduced modulo the ring
 * size just to find an address, so their difference is the bytes buffered. The mutex guards all of
 * this, and dropOldest() relies on push() already holding it.
 */
#include "dsp/engine/TerminalRawQueue.h"

#include <algorithm>
#include <cstring>

namespace dsp {

TerminalRawQueue::TerminalRawQueue(size_t byteCapacity, size_t chunkCapacity)
    : ring_(std::max<size_t>(byteCapacity, 4096)), records_(std::max<size_t>(chunkCapacity, 2)) {}

void TerminalRawQueue::dropOldest() {
    const Record& oldest = records_[tail_];
    dropped_ += oldest.length;
    consumed_ += oldest.length;
    tail_ = (tail_ + 1) % records_.size();
    if (--queued_ == 0) consumed_ = written_;
}

// Either limit can force evictions: all records in use, or too few free bytes. With a 4096-byte
// ring holding 4000 bytes, a push of 200 finds 96 free and drops oldest chunks until 200 fit.
void TerminalRawQueue::push(const uint8_t* bytes, size_t count, uint64_t timeUs, bool fromInfo) {
    if (!bytes || count == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t size = ring_.size();
    received_ += count;
    if (count > size) {
        // Larger than the whole ring: everything queued goes, and so does the head of this chunk.
        while (queued_ > 0) dropOldest();
        dropped_ += count - size;
        bytes += count - size;
        count = size;
    } else {
        while (queued_ > 0 && (queued_ == records_.size() || size - (written_ - consumed_) < count)) dropOldest();
    }
    const size_t at = written_ % size;
    // A chunk may wrap: at position 4090 of 4096, ten bytes split into six at the end and four at
    // the start.
    const size_t first = std::min(count, size - at);
    std::memcpy(ring_.data() + at, bytes, first);
    std::memcpy(ring_.data(), bytes + first, count - first);
    records_[head_] = {written_, uint32_t(count), timeUs, fromInfo};
    written_ += count;
    ++queued_;
    head_ = (head_ + 1) % records_.size();
}

bool TerminalRawQueue::take(TerminalRawChunk& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ == 0) return false;
    const Record& record = records_[tail_];
    const size_t size = ring_.size();
    out.timeUs = record.timeUs;
    out.fromInfo = record.fromInfo;
    out.bytes.resize(record.length);
    const size_t at = record.start % size;
    const size_t first = std::min<size_t>(record.length, size - at);
    std::memcpy(out.bytes.data(), ring_.data() + at, first);
    std::memcpy(out.bytes.data() + first, ring_.data(), record.length - first);
    consumed_ += record.length;
    tail_ = (tail_ + 1) % records_.size();
    if (--queued_ == 0) consumed_ = written_;
    return true;
}

void TerminalRawQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = tail_ = queued_ = 0;
    written_ = consumed_ = dropped_ = received_ = 0;
}

uint64_t TerminalRawQueue::droppedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

uint64_t TerminalRawQueue::receivedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

uint64_t TerminalRawQueue::bufferedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_ - consumed_;
}

}  // namespace dsp
