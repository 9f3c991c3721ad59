#include "app/Fonts.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/FontAtlasBuilder.h"
#include "platform/FontLookup.h"

namespace gui {

namespace {

constexpr char kShippedFont[] = "./resources/fonts/SourceHanSansSC-Regular.otf";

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

// The Chinese ranges and the signs the interface draws beyond them: Greek letters (ΔX), arrows
// (↑ ↓ ← →) and the triangles of fold buttons (▶ ▼).
const ImWchar* interfaceGlyphRanges(ImFontAtlas& atlas) {
    static ImVector<ImWchar> ranges;
    if (ranges.empty()) {
        static const ImWchar extra[] = {0x0391, 0x03C9, 0x2190, 0x2193, 0x2248, 0x2248, 0x25B2, 0x25C0, 0};
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesChineseFull());
        builder.AddRanges(extra);
        builder.BuildRanges(&ranges);
    }
    return ranges.Data;
}

// Latin digits and signs, and the dash a meter cell shows without a value.
const ImWchar* bigDigitGlyphRanges(ImFontAtlas& atlas) {
    static ImVector<ImWchar> ranges;
    if (ranges.empty()) {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesDefault());
        builder.AddChar(0x2014);
        builder.BuildRanges(&ranges);
    }
    return ranges.Data;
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
        fonts.text = atlas.AddFontFromMemoryTTF(data, size, 14.0f, &text, interfaceGlyphRanges(atlas));
        ImFontConfig digits = text;
        digits.FontDataOwnedByAtlas = false;  // the same bytes, freed with the first font
        digits.PixelSnapH = false;
        fonts.bigDigits = atlas.AddFontFromMemoryTTF(data, size, 30.0f, &digits, bigDigitGlyphRanges(atlas));
    }
    if (!fonts.text || !atlas.Build()) {
        atlas.Clear();
        fonts.file.clear();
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
