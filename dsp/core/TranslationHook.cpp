/*
 * The format is translated first, then measured and printed into a string of that length; trFmtCut
 * shortens the finished text.
 */
#include "dsp/core/TranslationHook.h"

#include <cstdarg>
#include <cstdio>

namespace korvessan {

Translator g_translator = nullptr;

namespace {

std::string formatTranslated(const char* format, va_list args) {
    const char* translated = trText(format);
    va_list again;
    // The measuring pass consumes args, so the printing pass needs its own copy.
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::vsnprintf(nullptr, 0, translated, args);
    std::string out;
    // A negative length (a formatting error) or 0 leaves the result empty.
    if (length >= 1) {
        out.resize(static_cast<size_t>(length));
        std::vsnprintf(out.data(), out.size() + 1, translated, again);
    }
#pragma GCC diagnostic pop
    va_end(again);
    return out;
}

}  // namespace

std::string trFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = formatTranslated(format, args);
    va_end(args);
    return out;
}

std::string trFmtCut(size_t bufferBytes, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = formatTranslated(format, args);
    va_end(args);
    const size_t limit = bufferBytes > 0 ? bufferBytes - 1 : 0;
    if (out.size() > limit) {
        // out[cut] is the first byte dropped: with bufferBytes 5 and two three-byte characters,
        // cut goes from 4 to 3, keeping one whole.
        size_t cut = limit;
        // A continuation byte (10xxxxxx) at the cut belongs to a character that began before it.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

}  // namespace korvessan
