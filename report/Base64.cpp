#include "report/Base64.h"

#include <cstring>

namespace report {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: one lookup per half of a three-byte group.
struct PairTable {
    char pairs[4096][2];
    PairTable() {
        for (int v = 0; v < 4096; ++v) {
            pairs[v][0] = kAlphabet[v >> 6];
            pairs[v][1] = kAlphabet[v & 63];
        }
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
    for (uint64_t g = 0; g < groups; ++g, p += 3, o += 4) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        std::memcpy(o, table.pairs[v >> 12], 2);
        std::memcpy(o + 2, table.pairs[v & 4095], 2);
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
