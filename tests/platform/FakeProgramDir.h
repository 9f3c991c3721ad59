#pragma once

// A temporary folder put in front of PATH, holding shell scripts that stand in for programs
// such as xdg-open or zenity.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kvtest {

class FakeProgramDir {
public:
    // `alone`: the folder is the whole PATH, so only the programs added or linked into it are found.
    explicit FakeProgramDir(bool alone = false) {
        char pattern[] = "/tmp/kv-fake-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (alone ? dir_ : dir_ + ":" + oldPath_).c_str(), 1);
    }
    ~FakeProgramDir() {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    const std::string& dir() const { return dir_; }

    // A program `name` running `body` under /bin/sh.
    void add(const std::string& name, const std::string& body) const {
        const std::string file = dir_ + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        ::chmod(file.c_str(), 0755);
    }

    // The real program `name`, as the PATH before this folder finds it.
    void link(const std::string& name) const {
        std::stringstream dirs(oldPath_);
        for (std::string d; std::getline(dirs, d, ':');) {
            const std::string real = d + "/" + name;
            if (!d.empty() && ::access(real.c_str(), X_OK) == 0) {
                std::error_code ec;
                std::filesystem::create_symlink(real, dir_ + "/" + name, ec);
                return;
            }
        }
    }

    // Waits up to five seconds for a file to appear with content, then returns it.
    static std::string waitForFile(const std::string& file) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            if (in && !text.str().empty()) return text.str();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    std::string dir_;
    std::string oldPath_;
};

}  // namespace kvtest
