#pragma once

// A folder of a fuzz target's own for the files it hands to the code under test: on tmpfs where there
// is one (writing files there is cheap), removed when the run ends.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvfuzz {

inline const std::filesystem::path& scratchDir(const char* tag) {
    namespace fs = std::filesystem;
    struct Scratch {
        fs::path dir;
        explicit Scratch(const char* name)
            : dir((fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                  (std::string("kv-fuzz-") + name + "-" + std::to_string(::getpid()))) {
            fs::create_directories(dir);
        }
        ~Scratch() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    };
    static const Scratch scratch(tag);
    return scratch.dir;
}

}  // namespace kvfuzz
