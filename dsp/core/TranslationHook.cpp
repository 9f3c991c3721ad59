#include "dsp/core/TranslationHook.h"

#include <cstdarg>
#include <cstdio>

namespace korvessan {

Translator g_translator = nullptr;

std::string trFmt(const char* format, ...) {
    const char* translated = trText(format);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::vsnprintf(nullptr, 0, translated, args);
    std::string out;
    if (length >= 1) {
        out.resize(static_cast<size_t>(length));
        std::vsnprintf(out.data(), out.size() + 1, translated, again);
    }
#pragma GCC diagnostic pop
    va_end(again);
    va_end(args);
    return out;
}

}  // namespace korvessan
