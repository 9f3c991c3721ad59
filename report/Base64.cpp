#include "report/Base64.h"

namespace report {

std::string reportBase64Encode(const uint8_t* data, uint64_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint64_t groups = length / 3;
    const uint64_t rest = length % 3;
    std::string out(static_cast<size_t>(4 * (groups + (rest ? 1 : 0))), '=');
    char* o = out.data();
    const uint8_t* p = data;
    for (uint64_t g = 0; g < groups; ++g, p += 3, o += 4) {
        const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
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
