#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dsp {

// One chunk of received bytes as the data terminal takes it.
struct TerminalRawChunk {
    uint64_t timeUs = 0;  // system clock, microseconds since the epoch
    std::vector<uint8_t> bytes;
    bool fromInfo = false;  // a decoded info-channel message, not raw bytes
};

constexpr size_t kTerminalQueueBytes = 1048576;
constexpr size_t kTerminalQueueChunks = 4096;

// Locked ring of received chunks between the parser thread and the data-terminal panel. It
// never waits for space: the oldest chunks are overwritten and their bytes counted as dropped.
class TerminalRawQueue {
public:
    // At least 4096 bytes and 2 chunk records.
    TerminalRawQueue(size_t byteCapacity, size_t chunkCapacity);

    void push(const uint8_t* bytes, size_t count, uint64_t timeUs, bool fromInfo);
    // Removes the oldest chunk into `out`; false (and `out` untouched) when empty.
    bool take(TerminalRawChunk& out);
    // Empties the queue and zeroes every counter.
    void clear();

    uint64_t droppedBytes() const;
    uint64_t receivedBytes() const;
    uint64_t bufferedBytes() const;

private:
    struct Record {
        uint64_t start = 0;
        uint32_t length = 0;
        uint64_t timeUs = 0;
        bool fromInfo = false;
    };

    void dropOldest();  // lock held

    mutable std::mutex mutex_;
    std::vector<uint8_t> ring_;
    std::vector<Record> records_;
    uint64_t head_ = 0;
    uint64_t tail_ = 0;
    uint64_t queued_ = 0;
    uint64_t written_ = 0;
    uint64_t consumed_ = 0;
    uint64_t dropped_ = 0;
    uint64_t received_ = 0;
};

}  // namespace dsp
