#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtest {

// Frames as a device sends them: the sync word 5A 5A 5A 5A, then a running counter as payload.
inline std::vector<uint8_t> makeFrames(size_t frames, size_t frameBytes) {
    std::vector<uint8_t> bytes;
    bytes.reserve(frames * frameBytes);
    for (size_t f = 0; f < frames; ++f) {
        for (int i = 0; i < 4; ++i) bytes.push_back(0x5A);
        for (size_t i = 4; i < frameBytes; ++i) bytes.push_back(static_cast<uint8_t>(f * 7 + i));
    }
    return bytes;
}

}  // namespace kvtest
