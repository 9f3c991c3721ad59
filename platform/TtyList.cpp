/*
 * Finds serial terminals from two directories: the kernel's tty class, filtered down to entries
 * with hardware behind them, and the persistent links, each resolved to its device node. Both
 * listings go through listDirectory and keep only paths that are character devices at that moment.
 */
#include "platform/TtyList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Empty when the path does not exist or a link in it leads nowhere; callers use that as the test
// for existence.
std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// A file that cannot be opened gives an empty line, the same as an empty file.
std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Entry names of a directory, without "." and "..".
bool listDirectory(const std::string& dir, std::vector<std::string>& names, int& errorCode) {
    names.clear();
    DirHandle handle(::opendir(dir.c_str()));
    if (!handle) {
        errorCode = errno;
        return false;
    }
    while (const dirent* entry = ::readdir(handle.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // readdir has no fixed order. The sort is by text, so ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

SystemPortLister::SystemPortLister(std::string ttyClassDir, std::string linkDir)
    : ttyClassDir_(std::move(ttyClassDir)), linkDir_(std::move(linkDir)) {}

bool SystemPortLister::kernelTerminals(std::vector<std::string>& devices, int& errorCode) {
    devices.clear();
    std::vector<std::string> names;
    if (!listDirectory(ttyClassDir_, names, errorCode)) return false;
    for (const std::string& name : names) {
        const std::string entry = ttyClassDir_ + "/" + name;
        // Virtual consoles and pseudo-terminals have no device behind them.
        const std::string device = resolvedPath(entry + "/device");
        if (device.empty()) continue;
        // Serial-core ports without a UART behind them (the 8250 driver's placeholders) read type 0.
        if (readFirstLine(entry + "/type") == "0") continue;
        // An entry named "a!b0" becomes "/dev/a/b0".
        std::string node = name;
        std::replace(node.begin(), node.end(), '!', '/');  // sysfs writes '/' in device names as '!'
        node = "/dev/" + node;
        if (isCharacterDevice(node)) devices.push_back(node);
    }
    return true;
}

bool SystemPortLister::namedTerminals(std::vector<NamedTerminal>& terminals, int& errorCode) {
    terminals.clear();
    std::vector<std::string> names;
    if (!listDirectory(linkDir_, names, errorCode)) {
        // Only a missing directory counts as an empty list; other errors, such as denied access,
        // are passed on.
        if (errorCode != ENOENT) return false;
        errorCode = 0;  // udev removes the directory when no such device is attached
        return true;
    }
    for (const std::string& name : names) {
        const std::string link = linkDir_ + "/" + name;
        // Following the link gives the real node, in the same /dev form that kernelTerminals
        // builds, so the two lists can be matched.
        const std::string device = resolvedPath(link);
        if (!device.empty() && isCharacterDevice(device)) terminals.push_back({device, name, link});
    }
    return true;
}

bool SystemPortLister::isCharacterDevice(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a character device also passes.
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace platform
