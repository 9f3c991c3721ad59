#pragma once

#include <cstdint>
#include <string>

#include "gui/canvas/AnalysisPanels.h"

// The tags a layout writes for codes it holds as numbers, and the list of kind tags its messages name.
namespace gui {

// 1 "tail_ms", 2 "cursor_ab", 3 "anchor"; 0 and any other code "screen".
const char* analysisScopeTag(int32_t code);
// Exact, case-sensitive; `scope` is untouched on a miss.
bool analysisScopeFromTag(const std::string& tag, AnalysisScope& scope);

// The panel kinds' tags in kind order, joined by " / ".
std::string knownKindTags();

}  // namespace gui
