#pragma once

#include <string>

namespace platform {

// Reads a whole file. Returns 0 with the bytes, ENOENT when the file does not exist, or the
// errno of any other failure (no permission, a folder, a read error), leaving `bytes` empty.
// A caller can so tell a file that is not there from one it must not take as empty.
int readFileBytes(const std::string& path, std::string& bytes);

}  // namespace platform
