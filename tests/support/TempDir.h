#pragma once

// A fresh folder under /tmp, removed with everything in it when the test ends.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kvtest {

class TempDir {
public:
    explicit TempDir(const std::string& tag = "kv") {
        std::string pattern = "/tmp/" + tag + "-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kvtest
