#pragma once

// A small disk for tests of a full disk: a tmpfs of 256 KiB mounted on a folder where mounting is
// allowed, else the file writers' fault hook failing writes once that many bytes were written.
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/FileFaults.h"

namespace kvtest {

constexpr uint64_t kSmallDiskBytes = 256 * 1024;

class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : path_(path) {
        std::filesystem::create_directory(path);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
        if (!mounted_) {
            used().store(0);
            platform::setFileFaultHook(fill);
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        } else {
            platform::setFileFaultHook(nullptr);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

private:
    static std::atomic<uint64_t>& used() {
        static std::atomic<uint64_t> bytes{0};
        return bytes;
    }
    static int fill(platform::FileStep step, const std::string&, uint64_t bytes) {
        if (step != platform::FileStep::WriteOutput && step != platform::FileStep::WriteTemp) return 0;
        return used().fetch_add(bytes) + bytes > kSmallDiskBytes ? ENOSPC : 0;
    }

    std::string path_;
    bool mounted_ = false;
};

}  // namespace kvtest
