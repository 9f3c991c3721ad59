/*
 * Checks an address or a folder and, if it passes, starts xdg-open with it as a single argument. A
 * refusal sets the error text and starts nothing.
 */
#include "platform/DesktopOpen.h"

#include <filesystem>
#include <system_error>

#include "platform/Spawn.h"

namespace platform {

namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool hasControlOrBlank(const std::string& text) {
    // As unsigned values, UTF-8 bytes from 0x80 up stay above the blank limit; as signed char they
    // would be negative and count as blanks.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

bool openUrlInBrowser(const std::string& url, ChildProgram& opener, std::string& error) {
    error.clear();
    if (!(startsWithNoCase(url, "https://") || startsWithNoCase(url, "http://")) || hasControlOrBlank(url)) {
        error = "not an http or https address: " + url;
        return false;
    }
    return opener.start({"xdg-open", url}, error);
}

bool openFolder(const std::string& path, ChildProgram& opener, std::string& error) {
    error.clear();
    std::error_code ec;
    // An absolute path begins with a slash, so a folder named "-x" cannot be read as an option.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (path.empty() || ec || !std::filesystem::is_directory(absolute, ec)) {
        error = "not a folder: " + path;
        return false;
    }
    return opener.start({"xdg-open", absolute.lexically_normal().string()}, error);
}

}  // namespace platform
