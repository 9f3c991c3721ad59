/*
 * Looks up font families by name in the fonts installed on the machine, so the result depends on
 * its set-up, and expects an unknown family to fail.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FontLookup.h"

namespace {

TEST(FontLookup, FindsTheSimplifiedChineseFaceOfTheInstalledCollection) {
    platform::FontFace face;
    ASSERT_TRUE(platform::findFontFace("Noto Sans CJK SC", face)) << "fonts-noto-cjk is part of the set-up";
    EXPECT_TRUE(std::filesystem::is_regular_file(face.file)) << face.file;
    EXPECT_EQ(std::filesystem::path(face.file).filename(), "NotoSansCJK-Regular.ttc");
    // The collection keeps several faces in one file, so the path alone does not identify the
    // face.
    EXPECT_EQ(face.index, 2);
}

TEST(FontLookup, NoSubstituteForAMissingFamily) {
    platform::FontFace face;
    EXPECT_FALSE(platform::findFontFace("Korvessan No Such Family", face));
    EXPECT_TRUE(face.file.empty());
}

}  // namespace
