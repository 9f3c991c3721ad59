#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// How report transactions name directories and files; shared by the transaction and its tests.
namespace report {

// The path made absolute and lexically normal, without a trailing separator: two paths name the
// same file or directory exactly when their keys are equal byte for byte.
std::string pathKey(const std::filesystem::path& path);

// MurmurHash64A (seed 0xc70f6907) of the bytes: the same in every process of the program.
uint64_t reportPathHash(const std::string& bytes);

// The hash of the directory's key in lower-case hex without leading zeros: the part of the
// lock file and stage directory names that every process computes alike.
std::string reportDirHash(const std::filesystem::path& dir);

// ".report-lock-" + reportDirHash + ".lock", in the parent of the report directory.
std::filesystem::path reportLockPath(const std::filesystem::path& dir);

}  // namespace report
