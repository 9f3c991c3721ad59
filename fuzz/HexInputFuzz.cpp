// Parses the input as typed hexadecimal text; what parses must come back unchanged from its
// own hexadecimal text, and a refusal must leave no bytes and give a reason.
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/core/DataTerminalCore.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!dsp::terminalParseHex(text, bytes, error)) {
        require(bytes.empty() && !error.empty());
        return 0;
    }
    require(error.empty() && !bytes.empty() && bytes.size() <= size / 2);
    const std::string hex = dsp::terminalHexText(bytes.data(), bytes.size());
    require(hex.size() == bytes.size() * 3 - 1);
    std::vector<uint8_t> again;
    require(dsp::terminalParseHex(hex, again, error) && again == bytes);
    return 0;
}
