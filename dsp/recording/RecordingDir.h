#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace dsp {

// Candidates tried per name: the plain name, then "-2" up to "-1000".
constexpr uint32_t kRecordingNameCandidates = 1000;

// The prefix of a recording directory's name: separators, dots, quotes, wildcards, blanks, line breaks and
// NUL become "_" (so the name stays one entry inside the base folder), trailing "_" go; "record" when
// nothing is left. Every other byte stays, UTF-8 text included.
std::string sanitizeRecordingPrefix(const std::string& prefix);

// Wall-clock time in microseconds since 1970-01-01 UTC.
uint64_t microsSinceEpoch(std::chrono::system_clock::time_point when);

// Local calendar time and the millisecond of its second.
struct LocalTime {
    std::tm calendar{};
    int millis = 0;
};
LocalTime localTimeOf(std::chrono::system_clock::time_point when);

// Local time as "2026-12-17_09-05-03.042".
std::string recordingStamp(std::chrono::system_clock::time_point when);

// "/wave_000.dat", "/wave_1000.json": the shard files appended to a recording directory.
std::string shardFileName(uint32_t shard, const char* extension);

// The shard number of a file name "wave_<digits>.json" or "wave_<digits>.dat" (any number of digits,
// leading zeros allowed, case kept); false for every other name and for numbers beyond 32 bits.
bool shardIndexOfFile(const std::string& name, uint32_t& shard);

// Creates the missing folders of `baseDir`, then claims the first free name of `name`, `name`-2 …
// `name`-1000 by creating it: a name someone else created first, even in the same millisecond, is
// never shared. False with the sentence to show ("建录波目录失败：…"); `displayPrefix` is the
// prefix as configured, for the sentence when every name is taken.
bool claimRecordingDir(const std::string& baseDir, const std::string& name, const std::string& displayPrefix,
                       std::string& path, std::string& error);

}  // namespace dsp
