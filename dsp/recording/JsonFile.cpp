/*
 * Reads, writes and merges whole JSON files, turning each outcome into a small result code.
 * Writing goes through one path that serialises the document completely before the target is
 * replaced. Merging reads and parses the old file first, so a file that cannot be read or parsed
 * is left untouched.
 */
#include "dsp/recording/JsonFile.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "dsp/core/JsonText.h"
#include "platform/AtomicReplace.h"

namespace dsp {

namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0;
constexpr int kMissing = 1;
constexpr int kCreated = 2;
constexpr int kFailed = 3;
constexpr int kIndent = 4;

// The folder part of `path` exists as a folder afterwards.
bool ensureParent(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has no folder part and needs nothing created.
    if (parent.empty()) return true;
    std::error_code ec;
    const fs::file_status status = fs::status(parent, ec);
    if (fs::is_directory(status)) return true;
    if (status.type() != fs::file_type::not_found) return false;  // another type, or the check failed
    fs::create_directories(parent, ec);
    return !ec && fs::is_directory(parent, ec);
}

int replaceWith(const std::string& path, const nlohmann::json& document) {
    std::string text;
    std::string error;
    if (!dumpJson(document, kIndent, text, error)) return kFailed;
    std::error_code ec;
    // Has to be asked before the replace, after which the path exists either way. The link itself
    // is examined, so a dangling link counts as existing.
    const bool existed = fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
    if (!platform::replaceFileAtomically(path, text, error)) return kFailed;
    return existed ? kDone : kCreated;
}

// Copies `source` into `target`: objects member by member, everything else whole.
void overwrite_merge(nlohmann::json& target, const nlohmann::json& source) {
    if (!target.is_object() || !source.is_object()) {
        target = source;
        return;
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        auto existing = target.find(it.key());
        if (existing != target.end() && existing->is_object() && it->is_object()) {
            overwrite_merge(*existing, *it);
        } else {
            target[it.key()] = *it;
        }
    }
}

// Reads a regular file of at most the bounded parse's size limit.
int readText(const std::string& path, std::string& text) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before `ec`, because a missing path may set the error code too and would then be
    // reported as a failure.
    if (status.type() == fs::file_type::not_found) return kMissing;
    if (ec || !fs::is_regular_file(status)) return kFailed;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kJsonMaxTextBytes) return kFailed;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kFailed;
    text.resize(size_t(size));
    in.read(text.data(), std::streamsize(text.size()));
    if (in.bad()) return kFailed;
    // If the file shrank after its size was taken, the text is cut to the bytes that really
    // arrived.
    text.resize(size_t(in.gcount()));
    return kDone;
}

}  // namespace

int JsonFile::write_atomic(const std::string& path, const nlohmann::json& document) {
    if (!ensureParent(path)) return kFailed;
    return replaceWith(path, document);
}

int JsonFile::read_file(const std::string& path, nlohmann::json& document) {
    std::string text;
    const int read = readText(path, text);
    if (read != kDone) return read;
    nlohmann::json parsed;
    std::string error;
    if (!parseJson(text, parsed, error, JsonTrailing::Ignore)) return kFailed;
    document = std::move(parsed);
    return kDone;
}

int JsonFile::check_or_overwrite_file(const std::string& path, const nlohmann::json& values) {
    if (!ensureParent(path)) return kFailed;
    std::string text;
    const int read = readText(path, text);
    // The file was missing when read, so the result is "created" whatever replaceWith finds a
    // moment later.
    if (read == kMissing) return replaceWith(path, values) == kFailed ? kFailed : kCreated;
    if (read != kDone) return kFailed;
    nlohmann::json merged;
    std::string error;
    if (!parseJson(text, merged, error)) return kFailed;
    overwrite_merge(merged, values);
    return replaceWith(path, merged) == kFailed ? kFailed : kDone;
}

}  // namespace dsp
