/*
 * Checks the conversions between layout tags and their codes, in both directions for the analysis
 * scopes and as one joined list for the panel kinds.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/config/LayoutTags.h"

namespace {

using gui::AnalysisScope;

TEST(LayoutTags, AnalysisScopesReadOnlyTheirExactTags) {
    const std::pair<const char*, AnalysisScope> tags[] = {{"screen", AnalysisScope::Screen},
                                                          {"tail_ms", AnalysisScope::TailMs},
                                                          {"cursor_ab", AnalysisScope::CursorAB},
                                                          {"anchor", AnalysisScope::Anchor}};
    for (const auto& [tag, scope] : tags) {
        // Starts from a scope other than the expected one, so a reader that returned true without
        // storing anything would fail.
        AnalysisScope read = scope == AnalysisScope::Screen ? AnalysisScope::Anchor : AnalysisScope::Screen;
        EXPECT_TRUE(gui::analysisScopeFromTag(tag, read)) << tag;
        EXPECT_EQ(read, scope) << tag;
        EXPECT_STREQ(gui::analysisScopeTag(static_cast<int32_t>(scope)), tag);
    }
    // Case, a shortened word, a trailing space and a seventh byte of NUL after "anchor" each spoil
    // the match, and a refusal must leave the caller's value alone.
    for (const std::string& tag : {std::string(""), std::string("Screen"), std::string("tail"), std::string("anchor "),
                                   std::string("anchor\0", 7)}) {
        AnalysisScope read = AnalysisScope::CursorAB;
        EXPECT_FALSE(gui::analysisScopeFromTag(tag, read)) << tag;
        EXPECT_EQ(read, AnalysisScope::CursorAB) << tag;
    }
}

TEST(LayoutTags, KnownKindsAreListedInKindOrder) {
    EXPECT_EQ(gui::knownKindTags(), "plot / meter_row / spectro / measure / data_terminal / trend / histogram / xy");
}

}  // namespace
