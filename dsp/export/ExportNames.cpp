/*
 * Builds the names an export uses and asks the file system about them. sanitizeBase turns free
 * text into one path entry, candidateName numbers it, and candidateTaken and uniqueBase look for a
 * number that is still free under every suffix. The functions share no state. Finding a name free
 * reserves nothing, so ExportOutputs still creates its files exclusively and goes on to the next
 * number when something else took the name first.
 */
#include "dsp/export/ExportNames.h"

#include <filesystem>
#include <system_error>

#include "dsp/core/TranslationHook.h"
#include "dsp/export/ExportCore.h"

namespace dsp {

namespace fs = std::filesystem;

std::vector<uint32_t> selectedIndices(const std::vector<uint8_t>& flags) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) out.push_back(uint32_t(i));
    return out;
}

std::string sanitizeBase(std::string name) {
    for (char& c : name) {
        // UTF-8 bytes from 0x80 up are negative where char is signed; as unsigned values they stay
        // above 0x20 and pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            c = '_';
            continue;
        }
        switch (c) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '/':
            case '\\':
            case '|':
            case '?':
            case '*':
                c = '_';
                break;
            default:
                break;
        }
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    // Trimming comes after the replacements, so "a/b. " gives "a_b" and ".." gives "export"; the
    // result can never be "." or "..".
    return name.empty() ? "export" : name;
}

std::string candidateName(const std::string& base, uint32_t i) {
    return i <= 1 ? base : base + "_" + std::to_string(i);
}

bool candidateTaken(const std::string& dir, const std::string& name, const std::vector<std::string>& suffixes) {
    for (const std::string& suffix : suffixes) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link also counts as taken.
        if (fs::exists(fs::symlink_status(joinPath(dir, name + suffix), ec))) return true;
    }
    return false;
}

std::string uniqueBase(const std::string& dir, const std::string& base, const std::vector<std::string>& suffixes) {
    for (uint32_t i = 1; i <= kExportNameCandidates; ++i) {
        std::string candidate = candidateName(base, i);
        if (!candidateTaken(dir, candidate, suffixes)) return candidate;
    }
    return {};
}

std::string folderName(const std::string& dir) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec) resolved = fs::path(dir).lexically_normal();
    const std::string name = resolved.filename().string();
    // A path that ends in a slash has an empty last element, so "rec/" takes its name from the
    // parent path, "rec".
    return name.empty() ? resolved.parent_path().filename().string() : name;
}

std::string joinPath(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

bool ensureDir(const std::string& dir, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // create_directories also returns false when the directory was already there, so only the
    // error code tells a failure.
    if (!ec) return true;
    error = korvessan::trFmt("建不了输出目录「%s」：%s", dir.c_str(), ec.message().c_str());
    return false;
}

void removeQuiet(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::string channelName(const std::vector<std::string>& names, uint32_t index, const char* prefix) {
    const bool fromZero = prefix[0] == 'D';
    // Widened to 64 bits before the addition, so index 4294967295 gives 4294967296 instead of
    // wrapping to 0.
    std::string out = prefix + std::to_string(fromZero ? uint64_t(index) : uint64_t(index) + 1);
    if (index < names.size() && !names[index].empty()) out += " " + names[index];
    return out;
}

std::string csvField(const std::string& text, char separator) {
    if (text.find_first_of(std::string{separator, '\n', '\r', '"'}) == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string comtradeName(const std::string& name, const std::string& fallback) {
    if (name.empty()) return fallback;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // One unfit byte rejects the whole name. A comma would end the field early in a
        // comma-separated COMTRADE configuration line.
        if (byte < 0x20 || byte > 0x7E || c == ',') return fallback;
    }
    return name;
}

}  // namespace dsp
