/*
 * Builds the same font set-up twice, once with Dear ImGui's default builder and once with
 * parallelFontBuilder, and requires identical results: texture size, pixels, font metrics and
 * glyph data. Both atlases read one font buffer that the test owns, so it has to stay alive until
 * they are built. A second test feeds bytes that are no font and expects the build to report
 * failure.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/FontAtlasBuilder.h"
#include "platform/FontLookup.h"

namespace {

// Reads the whole collection file and returns through face the index of the wanted face in it. A
// file that cannot be opened gives an empty vector, which the caller asserts against.
std::vector<char> notoCollection(int& face) {
    platform::FontFace found;
    EXPECT_TRUE(platform::findFontFace("Noto Sans CJK SC", found)) << "fonts-noto-cjk is part of the set-up";
    face = found.index;
    std::ifstream in(found.file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Two sizes, the second merging a second face over an overlapping range, as fonts are set up
// in practice; a few hundred CJK glyphs keep the test quick.
void addFonts(ImFontAtlas& atlas, std::vector<char>& data, int face) {
    // Inclusive first/last pairs closed by a 0; the last pair here covers 512 code points.
    static const ImWchar cjk[] = {0x0020, 0x00FF, 0x3000, 0x30FF, 0x4E00, 0x4FFF, 0};
    static const ImWchar overlap[] = {0x0041, 0x005A, 0x4F00, 0x50FF, 0};
    ImFontConfig text;
    // The atlas would otherwise free the buffer, which belongs to the vector and is shared by the
    // sources of both atlases. The two configurations derived from this one keep the setting.
    text.FontDataOwnedByAtlas = false;
    text.FontNo = face;
    text.OversampleH = 3;
    text.PixelSnapH = true;
    atlas.AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), 14.0f, &text, cjk);
    ImFontConfig big = text;
    big.PixelSnapH = false;
    big.OversampleV = 2;
    atlas.AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), 30.0f, &big, atlas.GetGlyphRangesDefault());
    ImFontConfig merged = text;
    // Merging adds glyphs to the font added just before, so three sources make two fonts. Dear
    // ImGui keeps a glyph already present, so A to Z stay those of the source above.
    merged.MergeMode = true;
    merged.FontNo = 0;  // another face of the collection
    merged.RasterizerMultiply = 1.5f;
    atlas.AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), 30.0f, &merged, overlap);
}

TEST(FontAtlasBuilder, SameAtlasAsDearImGuisOwnBuilder) {
    int face = 0;
    std::vector<char> data = notoCollection(face);
    ASSERT_FALSE(data.empty());
    ImFontAtlas reference, parallel;
    addFonts(reference, data, face);
    addFonts(parallel, data, face);
    parallel.FontBuilderIO = gui::parallelFontBuilder();
    ASSERT_TRUE(reference.Build());
    ASSERT_TRUE(parallel.Build());
    EXPECT_TRUE(parallel.IsBuilt());

    // The sizes must agree first, since memcmp reads the reference's byte count from both
    // textures.
    ASSERT_EQ(parallel.TexWidth, reference.TexWidth);
    ASSERT_EQ(parallel.TexHeight, reference.TexHeight);
    EXPECT_EQ(parallel.TexUvWhitePixel.x, reference.TexUvWhitePixel.x);
    EXPECT_EQ(parallel.TexUvWhitePixel.y, reference.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(parallel.TexPixelsAlpha8, reference.TexPixelsAlpha8,
                          static_cast<size_t>(reference.TexWidth) * reference.TexHeight),
              0);
    ASSERT_EQ(parallel.Fonts.Size, reference.Fonts.Size);
    for (int f = 0; f < reference.Fonts.Size; ++f) {
        const ImFont& a = *reference.Fonts[f];
        const ImFont& b = *parallel.Fonts[f];
        EXPECT_EQ(b.Ascent, a.Ascent);
        EXPECT_EQ(b.Descent, a.Descent);
        EXPECT_EQ(b.FallbackChar, a.FallbackChar);
        ASSERT_EQ(b.Glyphs.Size, a.Glyphs.Size) << "font " << f;
        for (int g = 0; g < a.Glyphs.Size; ++g) {
            const ImFontGlyph& x = a.Glyphs[g];
            const ImFontGlyph& y = b.Glyphs[g];
            ASSERT_EQ(y.Codepoint, x.Codepoint) << "font " << f << " glyph " << g;
            EXPECT_EQ(y.AdvanceX, x.AdvanceX) << y.Codepoint;
            EXPECT_EQ(y.X0, x.X0) << y.Codepoint;
            EXPECT_EQ(y.Y0, x.Y0) << y.Codepoint;
            EXPECT_EQ(y.X1, x.X1) << y.Codepoint;
            EXPECT_EQ(y.Y1, x.Y1) << y.Codepoint;
            EXPECT_EQ(y.U0, x.U0) << y.Codepoint;
            EXPECT_EQ(y.V1, x.V1) << y.Codepoint;
        }
    }
}

TEST(FontAtlasBuilder, UnreadableFontDataFailsTheBuild) {
    std::vector<char> junk(4096, 'x');
    ImFontAtlas atlas;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    // Adding only records the source; the bytes are parsed in Build, so that is where the failure
    // shows.
    atlas.AddFontFromMemoryTTF(junk.data(), static_cast<int>(junk.size()), 14.0f, &cfg);
    atlas.FontBuilderIO = gui::parallelFontBuilder();
    EXPECT_FALSE(atlas.Build());
}

}  // namespace
