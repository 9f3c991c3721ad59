/*
 * Translates analysis scope codes to the tags a layout stores and back through one table, so both
 * directions agree, and joins the panel kind tags for use in messages.
 */
#include "gui/config/LayoutTags.h"

#include "gui/canvas/PanelKind.h"

namespace gui {

namespace {

constexpr const char* kScopeTags[] = {"screen", "tail_ms", "cursor_ab", "anchor"};
constexpr int32_t kScopeCount = sizeof(kScopeTags) / sizeof(kScopeTags[0]);

}  // namespace

// Codes such as -1 and 4 fail the range test and give "screen", so the table is not indexed
// outside its four entries.
const char* analysisScopeTag(int32_t code) { return code > 0 && code < kScopeCount ? kScopeTags[code] : kScopeTags[0]; }

bool analysisScopeFromTag(const std::string& tag, AnalysisScope& scope) {
    for (int32_t code = 0; code < kScopeCount; ++code) {
        if (tag == kScopeTags[code]) {
            scope = static_cast<AnalysisScope>(code);
            return true;
        }
    }
    return false;
}

std::string knownKindTags() {
    std::string joined;
    for (const char* tag : kPanelKindTags) {
        if (!joined.empty()) joined += " / ";
        joined += tag;
    }
    return joined;
}

}  // namespace gui
