#pragma once

#include <cstdint>
#include <string>

namespace dsp {

enum class SampleType : uint8_t { Int16 = 0, Uint16 = 1, Int32 = 2, Uint32 = 3, Float32 = 4 };

// Name of a sample type; values outside the table read as "Int16".
const char* sampleTypeName(SampleType type);
// Case-insensitive (ASCII only, nothing trimmed); leaves `type` alone on a miss.
bool sampleTypeFromName(const std::string& text, SampleType& type);
double sampleTypeFullScale(SampleType type);
// 2 for the 16-bit types (and unknown values), 4 for the 32-bit ones.
uint32_t sampleTypeBytes(SampleType type);

constexpr uint32_t kDefaultSyncWord = 0x5A5A5A5Au;
constexpr uint64_t kMaxFrameBytes = 1048576;
constexpr uint32_t kNoDigitalBit = 64;

// One device frame: sync word, digital block, analog block.
struct FrameLayout {
    uint32_t syncWord = kDefaultSyncWord;
    uint32_t digitalBits = 0;
    uint32_t analogChannels = 0;
    SampleType sampleType = SampleType::Int16;
    bool bigEndian = false;
    bool msbFirst = false;
    uint32_t oversampleRatio = 1;
    bool interleaved = true;

    uint32_t digitalBytes() const { return digitalBits / 8; }
    uint32_t sampleBytes() const { return sampleTypeBytes(sampleType); }
    // Saturates instead of wrapping, so that no combination of counts comes out as a small size.
    uint64_t payloadBytes() const;
    uint64_t frameBytes() const { return 4 + payloadBytes(); }
    // Byte offset of the analog block inside a frame.
    uint64_t analogOffset() const { return 4 + uint64_t(oversampleRatio) * digitalBytes(); }

    bool isValid(std::string& error) const;
    // Bit position of digital channel i in the parser's 64-bit word; kNoDigitalBit when absent.
    uint32_t digitalBit(uint32_t channel) const;

    bool operator==(const FrameLayout&) const = default;
};

}  // namespace dsp
