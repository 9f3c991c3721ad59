/*
 * Reads the version out of the update manifest, compares versions and builds addresses from a
 * base. None of it does network access or keeps state; parseLatestVersion takes a body already
 * fetched.
 */
#include "app/services/UpdateManifest.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace dsp::update {

std::string trim(const std::string& s) {
    const char* blanks = " \t\n\v\f\r";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // A non-blank character exists here, so the second search succeeds too: " ab " gives first 1,
    // last 2, length 2.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool parseLatestVersion(const std::string& body, std::string& version, std::string& error) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    if (!doc.is_object()) {
        error = "latest.json is not a JSON object";
        return false;
    }
    const auto it = doc.find("version");
    if (it == doc.end() || !it->is_string()) {
        error = "latest.json has no version string";
        return false;
    }
    // Assigned before validation, so after an invalid version the caller's string holds the
    // rejected text, untrimmed.
    version = it->get<std::string>();
    Version parsed;
    if (!parseVersion(version, parsed)) {
        error = "latest.json version is invalid";
        return false;
    }
    return true;
}

// Needs exactly three non-negative numbers; one too large for int fails the extraction. out is
// written only on success.
bool parseVersion(const std::string& text, Version& out) {
    std::istringstream in(trim(text));
    Version v;
    char dot1 = 0, dot2 = 0;
    if (!(in >> v.major) || v.major < 0 || !in.get(dot1) || dot1 != '.') return false;
    if (!(in >> v.minor) || v.minor < 0 || !in.get(dot2) || dot2 != '.') return false;
    if (!(in >> v.patch) || v.patch < 0) return false;
    // Refuses anything after the patch number, such as "1.2.3-beta".
    if (in.peek() != std::char_traits<char>::eof()) return false;
    out = v;
    return true;
}

// Numeric, first difference decides: 1.10.0 is newer than 1.9.9, which comparing the texts would
// reverse.
int compareVersion(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return 0;
}

// Leaves one slash at the joint: "a/" with "/b", "a" with "/b" and "a" with "b" all give "a/b". If
// one side is blank, the other is returned alone.
std::string joinUrl(const std::string& base, const std::string& path) {
    const std::string b = trim(base), p = trim(path);
    if (b.empty()) return p;
    if (p.empty()) return b;
    const bool slashB = b.back() == '/', slashP = p.front() == '/';
    if (slashB && slashP) return b + p.substr(1);
    if (slashB || slashP) return b + p;
    return b + "/" + p;
}

std::string latestManifestUrl(const std::string& base) { return joinUrl(base, "downloads/latest.json"); }

std::string downloadPageUrl(const std::string& base) { return joinUrl(base, "download/"); }

}  // namespace dsp::update
