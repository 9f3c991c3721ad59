#include "app/Fonts.h"

#include <stb_truetype.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/FontAtlasBuilder.h"
#include "app/GlyphRanges.h"
#include "platform/FontLookup.h"

namespace gui {

namespace {

constexpr char kShippedFont[] = "./resources/fonts/SourceHanSansSC-Regular.otf";
// Has the signs the Chinese faces lack, such as U+FFFD.
constexpr char kFallbackFamily[] = "DejaVu Sans";

// The whole file in memory allocated for the atlas, which frees it; null when unreadable.
void* readForAtlas(const std::string& path, int& size) {
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return nullptr;
    const long length = std::ftell(f.get());
    if (length <= 0 || length > (1L << 30) || std::fseek(f.get(), 0, SEEK_SET) != 0) return nullptr;
    void* data = IM_ALLOC(static_cast<size_t>(length));
    if (std::fread(data, 1, static_cast<size_t>(length), f.get()) != static_cast<size_t>(length)) {
        IM_FREE(data);
        return nullptr;
    }
    size = static_cast<int>(length);
    return data;
}

// Whether the face lacks a glyph that the interface's own texts use.
bool lacksInterfaceGlyphs(const void* data, int face) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int offset = stbtt_GetFontOffsetForIndex(bytes, face);
    stbtt_fontinfo info{};
    if (offset < 0 || !stbtt_InitFont(&info, bytes, offset)) return false;  // the atlas build says no
    for (const ImWchar* r = interfaceTextGlyphRanges(); r[0]; r += 2)
        for (unsigned c = r[0]; c <= r[1]; ++c)
            if (!stbtt_FindGlyphIndex(&info, int(c))) return true;
    return false;
}

}  // namespace

bool loadInterfaceFonts(ImFontAtlas& atlas, InterfaceFonts& fonts) {
    fonts = InterfaceFonts{};
    int size = 0;
    void* data = readForAtlas(kShippedFont, size);
    if (data) {
        fonts.file = kShippedFont;
    } else {
        platform::FontFace face;
        if (platform::findFontFace("Noto Sans CJK SC", face) && (data = readForAtlas(face.file, size))) {
            fonts.file = face.file;
            fonts.face = face.index;
        }
    }
    if (!atlas.FontBuilderIO) atlas.FontBuilderIO = parallelFontBuilder();
    const auto start = std::chrono::steady_clock::now();
    if (data) {
        ImFontConfig text;
        text.FontDataOwnedByAtlas = true;  // the atlas frees the file's bytes
        text.FontNo = fonts.face;
        text.OversampleH = 3;
        text.OversampleV = 1;
        text.PixelSnapH = true;
        fonts.text = atlas.AddFontFromMemoryTTF(data, size, 14.0f, &text, interfaceGlyphRanges());
        platform::FontFace fallback;
        int fallbackSize = 0;
        void* fallbackData = nullptr;
        if (fonts.text && lacksInterfaceGlyphs(data, fonts.face) && platform::findFontFace(kFallbackFamily, fallback) &&
            (fallbackData = readForAtlas(fallback.file, fallbackSize))) {
            // Merged into the text font, it gives only what the first face has not.
            ImFontConfig merged = text;
            merged.MergeMode = true;
            merged.FontNo = fallback.index;
            atlas.AddFontFromMemoryTTF(fallbackData, fallbackSize, 14.0f, &merged, interfaceTextGlyphRanges());
            fonts.fallbackFile = fallback.file;
        }
        ImFontConfig digits = text;
        digits.FontDataOwnedByAtlas = false;  // the same bytes, freed with the first font
        digits.PixelSnapH = false;
        fonts.bigDigits = atlas.AddFontFromMemoryTTF(data, size, 30.0f, &digits, bigDigitGlyphRanges());
    }
    if (!fonts.text || !atlas.Build()) {
        atlas.Clear();
        fonts.file.clear();
        fonts.fallbackFile.clear();
        fonts.text = atlas.AddFontDefault();
        ImFontConfig digits;
        digits.SizePixels = 30.0f;
        fonts.bigDigits = atlas.AddFontDefault(&digits);
        atlas.Build();
    }
    fonts.buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return !fonts.file.empty();
}

}  // namespace gui
