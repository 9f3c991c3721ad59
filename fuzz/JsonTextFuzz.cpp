// The bounded JSON parse on arbitrary bytes: it never throws or recurses without bound, a refusal leaves
// the value alone with a sentence, an accepted value nests at most kJsonMaxDepth deep, and it is written
// and read back unchanged.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dsp/core/JsonText.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

size_t depthOf(const nlohmann::json& value) {
    size_t deepest = 0;
    if (value.is_structured())
        for (const nlohmann::json& child : value) deepest = std::max(deepest, depthOf(child));
    return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json strict = "untouched";
    std::string error;
    const bool accepted = dsp::parseJson(text, strict, error);
    if (!accepted) require(!error.empty() && strict == "untouched");

    nlohmann::json lenient;
    const bool leading = dsp::parseJson(text, lenient, error, dsp::JsonTrailing::Ignore);
    if (accepted) require(leading && lenient == strict);
    if (!leading) return 0;

    require(depthOf(lenient) <= dsp::kJsonMaxDepth);
    for (const int indent : {-1, 4}) {
        std::string written;
        require(dsp::dumpJson(lenient, indent, written, error));
        nlohmann::json again;
        require(dsp::parseJson(written, again, error));
        require(again == lenient);
    }
    return 0;
}
