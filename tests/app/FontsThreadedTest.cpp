#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/Fonts.h"
#include "app/GlyphRanges.h"
#include "app/services/LangCatalog.h"
#include "tests/support/SourceLiterals.h"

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

// Code points of UTF-8 text, decoded apart from Dear ImGui; 0 stands for a broken sequence.
std::vector<uint32_t> codepoints(const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = byte < 0x80 ? 1 : byte >> 5 == 6 ? 2 : byte >> 4 == 14 ? 3 : byte >> 3 == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out.push_back(0);
            ++i;
            continue;
        }
        uint32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

bool inRanges(uint32_t c, const ImWchar* ranges) {
    for (const ImWchar* r = ranges; r[0]; r += 2)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

// The font the program uses, loaded once for the glyph checks.
class InterfaceGlyphs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        atlas = new ImFontAtlas;
        loaded = gui::loadInterfaceFonts(*atlas, fonts);
    }
    static void TearDownTestSuite() { delete atlas; }

    // Whether a text belongs to those the glyph ranges are built from, which lie inside them by
    // construction; for those only the font's glyphs are in question.
    enum class Ranges { BuiltFrom, Checked };

    // Every code point of the text that the 14 px font would not draw, with why.
    static std::string missing(const std::string& text, Ranges ranges) {
        std::string why;
        for (const uint32_t c : codepoints(text)) {
            if (c < 0x20 || c == 0x7F) continue;  // line feeds and tabs are layout, not glyphs
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", c);
            if (c == 0 || c > IM_UNICODE_CODEPOINT_MAX)
                why += std::string(" ") + code + " is no code point the font can hold;";
            else if (ranges == Ranges::Checked && !inRanges(c, gui::interfaceGlyphRanges()))
                why += std::string(" ") + code + " is outside the glyph ranges;";
            else if (!fonts.text->FindGlyphNoFallback(ImWchar(c)))
                why += std::string(" ") + code + " is not in the font;";
        }
        return why;
    }

    static ImFontAtlas* atlas;
    static gui::InterfaceFonts fonts;
    static bool loaded;
};

ImFontAtlas* InterfaceGlyphs::atlas = nullptr;
gui::InterfaceFonts InterfaceGlyphs::fonts;
bool InterfaceGlyphs::loaded = false;

TEST_F(InterfaceGlyphs, EveryCatalogTextIsDrawnWithItsOwnGlyphs) {
    ASSERT_TRUE(loaded);
    size_t count = 0;
    const gui::LangRow* rows = gui::langRows(count);
    ASSERT_GT(count, 1000u);
    for (size_t i = 0; i < count; ++i)
        for (const char* text : {rows[i].zh, rows[i].en}) EXPECT_EQ(missing(text, Ranges::BuiltFrom), "") << text;
    EXPECT_EQ(missing(gui::kSignsBesideTheCatalog, Ranges::BuiltFrom), "");
    // Signs the Chinese face lacks come from the second face; a glyph missing anywhere shows as
    // U+FFFD, never as a question mark that reads like data.
    EXPECT_EQ(missing("峰值 ÷ √2 · Ua ×0.50 ∠0° · Uca = −(Uab + Ubc) · ● 录波中 · \xEF\xBF\xBD", Ranges::Checked), "");
    EXPECT_EQ(std::filesystem::path(fonts.fallbackFile).filename(), "DejaVuSans.ttf");
    EXPECT_EQ(fonts.text->FallbackChar, 0xFFFD);
}

// Texts drawn without a catalog row (signs on buttons, log lines, names the program makes up)
// need glyphs too: every literal of the interface (what the engine says reaches it through the
// catalog).
TEST_F(InterfaceGlyphs, EveryLiteralOfTheSourcesIsDrawnWithItsOwnGlyphs) {
    ASSERT_TRUE(loaded);
    size_t literals = 0;
    for (const auto& path : kvtest::sourceFiles(KV_SOURCE_DIR, {"app", "gui"})) {
        const std::string where = std::filesystem::relative(path, KV_SOURCE_DIR).string();
        kvtest::forEachLiteral(kvtest::fileText(path), [&](const std::string& text, size_t line) {
            ++literals;
            if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                EXPECT_EQ(missing(text, Ranges::Checked), "") << where << ":" << line << ": " << text;
        });
    }
    EXPECT_GT(literals, 5000u);
}

}  // namespace
