// Configuration files come from other machines: parsed with the bounded parse and read by the document
// reader, a text never crashes, throws or grows without bound; a refusal gives a sentence and leaves the
// profile alone, and an accepted profile is written, read back and settles on one text.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dsp/core/JsonText.h"
#include "gui/config/ConfigDoc.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

gui::Profile untouched() {
    gui::Profile profile;
    profile.hardware.analogCount = 77;
    profile.trigger.namePrefix = "untouched";
    return profile;
}

std::string textOf(const gui::Profile& profile) {
    nlohmann::json document;
    gui::ConfigDoc::toJson(profile, document);
    std::string text, error;
    require(dsp::dumpJson(document, 2, text, error));
    return text;
}

// The profile of a text this target wrote itself, which must be accepted.
gui::Profile reread(const std::string& text) {
    nlohmann::json document;
    std::string error, notes;
    require(dsp::parseJson(text, document, error));
    gui::Profile profile = untouched();
    require(gui::ConfigDoc::fromJson(document, profile, error, notes));
    return profile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json document;
    std::string error;
    if (!dsp::parseJson(text, document, error)) return 0;
    gui::Profile profile = untouched();
    std::string notes;
    if (!gui::ConfigDoc::fromJson(document, profile, error, notes)) {
        require(!error.empty());
        require(textOf(profile) == textOf(untouched()));
        return 0;
    }
    // Strings of the file are valid UTF-8 (the parse checks), so the profile always dumps and reads again.
    // The first cycle may still settle a value (an absent hardware section's name lists are fitted
    // when read back); from then on the text stays the same.
    const std::string settled = textOf(reread(textOf(profile)));
    require(textOf(reread(settled)) == settled);
    return 0;
}
