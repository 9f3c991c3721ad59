/*
 * Builds glyph range lists for the fonts, each once on first call. A builder collects characters
 * from tables and catalog texts, `rangesOf` turns them into zero-terminated pairs, and a
 * function-local static keeps the storage, because a font atlas holds the pointer until it is
 * built.
 */
#include "app/GlyphRanges.h"

#include "app/services/LangCatalog.h"

namespace gui {

// The header's `extern` gives this constant external linkage; the escaped bytes are U+FFFD in
// UTF-8.
const char kSignsBesideTheCatalog[] = "▶▼↑↓\xEF\xBF\xBD";

namespace {

// One inclusive pair, capital alpha to small omega, then the end mark.
constexpr ImWchar kGreek[] = {0x0391, 0x03C9, 0};
constexpr ImWchar kEmDash = 0x2014;

ImVector<ImWchar> rangesOf(ImFontGlyphRangesBuilder& builder) {
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);
    return ranges;
}

void addInterfaceTexts(ImFontGlyphRangesBuilder& builder) {
    size_t count = 0;
    const LangRow* rows = langRows(count);
    for (size_t i = 0; i < count; ++i) {
        builder.AddText(rows[i].zh);
        builder.AddText(rows[i].en);
    }
    builder.AddText(kSignsBesideTheCatalog);
}

}  // namespace

const ImWchar* interfaceTextGlyphRanges() {
    static const ImVector<ImWchar> ranges = [] {
        ImFontGlyphRangesBuilder builder;
        addInterfaceTexts(builder);
        return rangesOf(builder);
    }();
    return ranges.Data;
}

const ImWchar* interfaceGlyphRanges() {
    static const ImVector<ImWchar> ranges = [] {
        ImFontAtlas atlas;  // only for its static range tables
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesChineseFull());
        builder.AddRanges(kGreek);
        addInterfaceTexts(builder);
        return rangesOf(builder);
    }();
    return ranges.Data;
}

const ImWchar* bigDigitGlyphRanges() {
    static const ImVector<ImWchar> ranges = [] {
        ImFontAtlas atlas;
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesDefault());
        builder.AddChar(kEmDash);
        return rangesOf(builder);
    }();
    return ranges.Data;
}

}  // namespace gui
