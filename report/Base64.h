#pragma once

#include <cstdint>
#include <string>

namespace report {

// Standard base64 with "=" padding and no line breaks; empty for no bytes.
std::string reportBase64Encode(const uint8_t* data, uint64_t length);

}  // namespace report
