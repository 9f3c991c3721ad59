#include "report/Base64.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the character pairs are stored in memory order");

namespace report {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: one lookup per half of a three-byte group.
struct PairTable {
    uint16_t pairs[4096];  // first character in the low byte: the order in memory
    PairTable() {
        for (int v = 0; v < 4096; ++v)
            pairs[v] = static_cast<uint16_t>(uint8_t(kAlphabet[v >> 6]) | (uint8_t(kAlphabet[v & 63]) << 8));
    }
};

}  // namespace

std::string reportBase64Encode(const uint8_t* data, uint64_t length) {
    static const PairTable table;
    const uint64_t groups = length / 3;
    const uint64_t rest = length % 3;
    std::string out(static_cast<size_t>(4 * (groups + (rest ? 1 : 0))), '=');
    char* o = out.data();
    const uint8_t* p = data;
    uint64_t g = 0;
    // Two groups (six bytes) per step from one eight-byte load, while eight bytes are there.
    for (; g + 2 < groups; g += 2, p += 6, o += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w = __builtin_bswap64(w) >> 16;  // the six bytes in reading order, 48 bits
        const uint64_t chars =
            uint64_t(table.pairs[(w >> 36) & 4095]) | (uint64_t(table.pairs[(w >> 24) & 4095]) << 16) |
            (uint64_t(table.pairs[(w >> 12) & 4095]) << 32) | (uint64_t(table.pairs[w & 4095]) << 48);
        std::memcpy(o, &chars, 8);
    }
    for (; g < groups; ++g, p += 3, o += 4) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        const uint32_t chars = uint32_t(table.pairs[v >> 12]) | (uint32_t(table.pairs[v & 4095]) << 16);
        std::memcpy(o, &chars, 4);
    }
    if (rest) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (rest == 2 ? uint32_t(p[1]) << 8 : 0);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace report
