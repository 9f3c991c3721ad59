/*
 * Builds the names of recording folders and shard files and claims a new folder on disk. A cleaned
 * prefix and a local time stamp form the folder name, and a numeric suffix separates recordings
 * that would otherwise share it. Shard names are written by one function and read back by another,
 * so both must keep to the same pattern.
 */
#include "dsp/recording/RecordingDir.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "dsp/core/TranslationHook.h"
#include "platform/AtomicReplace.h"

namespace dsp {

namespace {

// Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole. With slashes and dots replaced,
// a prefix cannot lead to another folder.
bool replacedInPrefix(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '"':
        case '*':
        case '.':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            return false;
    }
}

}  // namespace

// For example, "a/b. " turns into a_b__ and is trimmed to a_b, while a prefix of dots alone trims
// to nothing and gives record.
std::string sanitizeRecordingPrefix(const std::string& prefix) {
    std::string out = prefix;
    for (char& c : out)
        if (replacedInPrefix(static_cast<unsigned char>(c))) c = '_';
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "record" : out;
}

uint64_t microsSinceEpoch(std::chrono::system_clock::time_point when) {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count());
}

LocalTime localTimeOf(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    LocalTime local;
    ::localtime_r(&seconds, &local.calendar);
    // Times before 1970 leave a negative remainder: -250 becomes 750.
    local.millis = int(millis < 0 ? millis + 1000 : millis);
    return local;
}

std::string recordingStamp(std::chrono::system_clock::time_point when) {
    const LocalTime local = localTimeOf(when);
    const std::tm& t = local.calendar;
    char text[64];
    // Fixed widths with the largest unit first make names with the same prefix sort by local time.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, local.millis);
    return text;
}

std::string shardFileName(uint32_t shard, const char* extension) {
    char text[32];
    // The leading slash joins the name to a directory path. Three digits are a minimum: shard 7
    // gives /wave_007.dat, shard 1000 gives /wave_1000.dat.
    std::snprintf(text, sizeof text, "/wave_%03u%s", shard, extension);
    return text;
}

bool shardIndexOfFile(const std::string& name, uint32_t& shard) {
    constexpr std::string_view kPrefix = "wave_";
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    // Splitting at the first dot refuses wave_001.json.tmp, whose ending is then .json.tmp.
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    const std::string_view ending = std::string_view(name).substr(dot);
    if (ending != ".json" && ending != ".dat") return false;
    if (dot == kPrefix.size()) return false;
    uint64_t value = 0;
    for (size_t i = kPrefix.size(); i < dot; ++i) {
        const char c = name[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
        // Testing after each digit keeps value within 32 bits, so the next multiplication cannot
        // overflow 64.
        if (value > UINT32_MAX) return false;
    }
    shard = uint32_t(value);
    return true;
}

bool claimRecordingDir(const std::string& baseDir, const std::string& name, const std::string& displayPrefix,
                       std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    const std::string failed = korvessan::trText("建录波目录失败：");
    std::error_code ec;
    fs::create_directories(baseDir, ec);
    if (ec) {
        error = failed + ec.message();
        return false;
    }
    for (uint32_t k = 1; k <= kRecordingNameCandidates; ++k) {
        const std::string candidate = baseDir + "/" + name + (k == 1 ? std::string() : "-" + std::to_string(k));
        // Creating the folder is the claim: whoever creates it first owns it.
        if (fs::create_directory(candidate, ec)) {
            std::string ignored;
            platform::syncDirectory(baseDir, ignored);  // durability of the new entry only
            path = candidate;
            return true;
        }
        // A name already taken gives either no error or file_exists, and the loop tries the next
        // suffix; another error ends the search.
        if (ec && ec != std::errc::file_exists) {
            error = failed + ec.message();
            return false;
        }
    }
    error = korvessan::trFmt("建录波目录失败：「%s_时间戳」这个命名在同毫秒里已经排不下了", displayPrefix.c_str());
    return false;
}

}  // namespace dsp
