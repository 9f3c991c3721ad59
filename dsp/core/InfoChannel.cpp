/*
 * Frames byte messages for the side channel and recovers them from a stream that may be cut
 * anywhere. The encoder writes a complete message at once; the parser is a state machine that
 * moves from the start pair through length and payload to the trailer, keeping its place between
 * feed calls. A payload is delivered only once its trailer has checked out, and a bad length or
 * trailer sends the parser back to hunting.
 */
#include "dsp/core/InfoChannel.h"

#include <algorithm>

namespace dsp {

namespace {
constexpr uint8_t kStartByte = 0xF0;
// A corrupted length field must not make the parser reserve 64 KiB up front.
constexpr size_t kPayloadReserveCap = 8192;
}  // namespace

std::vector<uint8_t> encodeInfoFrame(const uint8_t* payload, size_t size, bool bigEndian, size_t alignment) {
    if (size > kInfoMaxPayload) return {};
    const auto high = static_cast<uint8_t>(size >> 8);
    const auto low = static_cast<uint8_t>(size & 0xFF);
    std::vector<uint8_t> out;
    // Two start bytes, two length bytes and two trailer bytes. A 5-byte payload makes 11, which
    // alignment 4 rounds up to 12.
    size_t total = size + 6;
    if (alignment > 1) total = (total + alignment - 1) / alignment * alignment;
    out.reserve(total);
    out.push_back(kStartByte);
    out.push_back(kStartByte);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
    if (size) out.insert(out.end(), payload, payload + size);
    out.resize(total, 0);  // trailer 00 00, then the padding
    return out;
}

void InfoByteStreamParser::feed(const uint8_t* bytes, size_t count, std::vector<std::vector<uint8_t>>& out) {
    if (!bytes) return;
    size_t i = 0;
    while (i < count) {
        const uint8_t b = bytes[i];
        switch (state_) {
            case Hunt:
                // The pair may straddle two feed calls, which is why the previous byte is a
                // member. In F0 F0 F0 the first two match and the third is already a length byte.
                if (havePrevious_ && previous_ == kStartByte && b == kStartByte) {
                    state_ = Length;
                    lengthReceived_ = 0;
                    havePrevious_ = false;
                } else {
                    previous_ = b;
                    havePrevious_ = true;
                }
                ++i;
                break;
            case Length:
                lengthBytes_[lengthReceived_++] = b;
                ++i;
                if (lengthReceived_ < 2) break;
                // Bytes 01 2C mean 300 in big endian and 11265 in little endian.
                payloadLength_ =
                    bigEndian_ ? lengthBytes_[0] * 256u + lengthBytes_[1] : lengthBytes_[0] + lengthBytes_[1] * 256u;
                // A zero length goes straight back to the hunt: nothing is delivered and nothing
                // is counted as bad.
                if (payloadLength_ == 0) {
                    state_ = Hunt;
                    havePrevious_ = false;
                    payload_.clear();
                } else if (payloadLength_ > maxLength_) {
                    // The second length byte may itself be the first F0 of a real start pair, so
                    // the hunt resumes with it.
                    reject(lengthBytes_[1]);
                } else {
                    payload_.clear();
                    payload_.reserve(std::min<size_t>(payloadLength_, kPayloadReserveCap));
                    state_ = Payload;
                }
                break;
            case Payload: {
                // Copy the run that belongs to the payload in one go.
                const size_t take = std::min<size_t>(payloadLength_ - payload_.size(), count - i);
                payload_.insert(payload_.end(), bytes + i, bytes + i + take);
                i += take;
                if (payload_.size() == payloadLength_) {
                    state_ = Trailer;
                    trailerReceived_ = 0;
                }
                break;
            }
            case Trailer:
                trailerBytes_[trailerReceived_++] = b;
                ++i;
                if (trailerReceived_ < 2) break;
                if (trailerBytes_[0] == 0 && trailerBytes_[1] == 0) {
                    out.push_back(std::move(payload_));
                    // A moved-from vector has no specified content, so it is replaced by an empty
                    // one before the next message.
                    payload_ = {};
                    state_ = Hunt;
                    havePrevious_ = false;
                } else {
                    reject(trailerBytes_[1]);
                }
                break;
        }
    }
}

// Only the byte passed in is looked at again; earlier bytes of the failed message are not
// rescanned.
void InfoByteStreamParser::reject(uint8_t rehuntByte) {
    ++badMessages_;
    ++resyncs_;
    state_ = Hunt;
    previous_ = rehuntByte;
    havePrevious_ = true;
    payload_.clear();
}

void InfoByteStreamParser::setBigEndian(bool bigEndian) {
    // Setting the same order again leaves a half-read message and the counters alone.
    if (bigEndian == bigEndian_) return;
    bigEndian_ = bigEndian;
    reset();
}

// Unlike setBigEndian, this resets even when the limit is unchanged.
void InfoByteStreamParser::setMaxLength(uint32_t maxLength) {
    maxLength_ = maxLength ? maxLength : kInfoMaxPayload;
    reset();
}

void InfoByteStreamParser::reset() {
    resetFrame();
    badMessages_ = 0;
    resyncs_ = 0;
}

void InfoByteStreamParser::resetFrame() {
    state_ = Hunt;
    havePrevious_ = false;
    previous_ = 0;
    payload_.clear();
    lengthBytes_[0] = lengthBytes_[1] = 0;
    lengthReceived_ = 0;
    payloadLength_ = 0;
    trailerBytes_[0] = trailerBytes_[1] = 0;
    trailerReceived_ = 0;
}

}  // namespace dsp
