#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dsp {

// Side-channel messages carried in one analog channel's sample slots:
// F0 F0, 16-bit payload length in the frame's byte order, payload, 00 00, optional zero padding.
constexpr uint32_t kInfoMaxPayload = 65535;

// One message, padded with zeros to a multiple of `alignment` (none for 0 or 1). Empty when the
// payload is longer than kInfoMaxPayload.
std::vector<uint8_t> encodeInfoFrame(const uint8_t* payload, size_t size, bool bigEndian, size_t alignment);

// Recovers messages from the side-channel byte stream. Corrupt input only counts and re-hunts.
class InfoByteStreamParser {
public:
    enum State : int32_t { Hunt = 0, Length = 1, Payload = 2, Trailer = 3 };

    // Appends every complete payload to `out`, in order. State carries over between calls.
    void feed(const uint8_t* bytes, size_t count, std::vector<std::vector<uint8_t>>& out);

    // Both reset the parser when they take effect.
    void setBigEndian(bool bigEndian);
    void setMaxLength(uint32_t maxLength);  // 0 means kInfoMaxPayload

    // Back to the hunt with nothing half-read; also clears the counters.
    void reset();
    // The same, keeping the counters.
    void resetFrame();

    State state() const { return state_; }
    bool bigEndian() const { return bigEndian_; }
    uint32_t maxLength() const { return maxLength_; }
    uint64_t badMessages() const { return badMessages_; }
    uint64_t resyncs() const { return resyncs_; }

private:
    void reject(uint8_t rehuntByte);

    State state_ = Hunt;
    bool bigEndian_ = false;
    uint32_t maxLength_ = kInfoMaxPayload;
    bool havePrevious_ = false;
    uint8_t previous_ = 0;
    uint8_t lengthBytes_[2] = {0, 0};
    int32_t lengthReceived_ = 0;
    uint32_t payloadLength_ = 0;
    std::vector<uint8_t> payload_;
    uint8_t trailerBytes_[2] = {0, 0};
    int32_t trailerReceived_ = 0;
    uint64_t badMessages_ = 0;
    uint64_t resyncs_ = 0;
};

}  // namespace dsp
