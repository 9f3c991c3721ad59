/*
 * Turns a report directory's path into one text key, hashes that key, and builds the lock file's
 * path from both. Hash and lock path start from the same key, so differing spellings of one
 * directory meet at one lock.
 */
#include "report/ReportPathKey.h"

#include <cstdio>

namespace report {

std::string pathKey(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    // Purely textual: "/a/b/../c/" becomes "/a/c/", and the loop below cuts it to "/a/c", while a
    // lone "/" stays.
    std::string key = absolute.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

uint64_t reportPathHash(const std::string& bytes) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    const size_t len = bytes.size();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    uint64_t h = 0xc70f6907ULL ^ (static_cast<uint64_t>(len) * m);
    const size_t blocks = len / 8;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t k = 0;
        for (int b = 7; b >= 0; --b) k = (k << 8) | data[i * 8 + static_cast<size_t>(b)];
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const unsigned char* tail = data + blocks * 8;
    const size_t rest = len & 7;
    if (rest) {
        for (size_t b = rest; b-- > 0;) h ^= static_cast<uint64_t>(tail[b]) << (8 * b);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

std::string reportDirHash(const std::filesystem::path& dir) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(reportPathHash(pathKey(dir))));
    return hex;
}

std::filesystem::path reportLockPath(const std::filesystem::path& dir) {
    // With a trailing slash, parent_path would return the directory itself, so the key's stripped
    // form matters here.
    return std::filesystem::path(pathKey(dir)).parent_path() / (".report-lock-" + reportDirHash(dir) + ".lock");
}

}  // namespace report
