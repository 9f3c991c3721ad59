#include <gtest/gtest.h>

#include <filesystem>

#include "app/Fonts.h"

namespace {

TEST(Fonts, InstalledSimplifiedChineseFaceServesBothSizes) {
    ImFontAtlas atlas;
    gui::InterfaceFonts fonts;
    ASSERT_TRUE(gui::loadInterfaceFonts(atlas, fonts));
    EXPECT_EQ(std::filesystem::path(fonts.file).filename(), "NotoSansCJK-Regular.ttc");
    EXPECT_EQ(fonts.face, 2);
    ASSERT_NE(fonts.text, nullptr);
    ASSERT_NE(fonts.bigDigits, nullptr);
    EXPECT_EQ(atlas.Fonts.Size, 2);
    EXPECT_EQ(atlas.Fonts[0], fonts.text);
    EXPECT_FLOAT_EQ(fonts.text->FontSize, 14);
    EXPECT_FLOAT_EQ(fonts.bigDigits->FontSize, 30);
    for (ImWchar c : {u'中', u'龥', u'「', u'：', u'A'}) EXPECT_NE(fonts.text->FindGlyphNoFallback(c), nullptr) << c;
    EXPECT_NE(fonts.bigDigits->FindGlyphNoFallback(u'8'), nullptr);
    EXPECT_NE(fonts.bigDigits->FindGlyphNoFallback(0x2014), nullptr) << "the dash of a cell without a value";
    EXPECT_EQ(fonts.bigDigits->FindGlyphNoFallback(u'中'), nullptr);
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_GT(fonts.buildMs, 0);
}

}  // namespace
