#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

// Writes RGB pixels (3 bytes each: red, green, blue; rows from the top; stride width x 3) as an
// 8-bit RGB PNG file at `path`, in place. Clears `error`; on failure it holds an interface
// sentence. Callable from any thread.
bool writePngRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error);

}  // namespace gui
