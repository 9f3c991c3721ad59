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
    FakeProgramDir() {
        char pattern[] = "/tmp/kv-fake-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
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
