#pragma once

#include <string>

// The update check's pure parts, which need no window: the manifest reader, version texts and
// address joining.
namespace dsp::update {

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// The manifest's version text, or false with `error` set.
bool parseLatestVersion(const std::string& body, std::string& version, std::string& error);
bool parseVersion(const std::string& text, Version& out);
// -1 when a is older than b, 1 when newer, 0 when equal.
int compareVersion(const Version& a, const Version& b);

// A copy without leading and trailing white space (blank, tab, line feed, vertical tab, form feed,
// carriage return).
std::string trim(const std::string& s);

std::string joinUrl(const std::string& base, const std::string& path);
std::string latestManifestUrl(const std::string& base);
std::string downloadPageUrl(const std::string& base);

}  // namespace dsp::update
