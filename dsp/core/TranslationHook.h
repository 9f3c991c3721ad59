#pragma once

#include <string>

namespace korvessan {

// Set once by the interface (to gui::tr) before the engine starts; read from any thread.
// Until then, and in programs that never set it, messages stay in Chinese.
using Translator = const char* (*)(const char* text);
extern Translator g_translator;

// The translation of a fixed text, or the text itself when no hook is set.
inline const char* trText(const char* text) { return g_translator ? g_translator(text) : text; }

// Marks a literal that is translated later through a variable; returns it unchanged.
constexpr const char* trKey(const char* text) { return text; }

// Translates a printf-style format through the hook, then formats the arguments into it.
// Text arguments are not translated: callers translate them first where needed.
std::string trFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// trFmt into a buffer of `bufferBytes` bytes: a longer text is cut to at most bufferBytes - 1 bytes,
// back to the start of the character the limit falls in, so the result stays valid UTF-8.
std::string trFmtCut(size_t bufferBytes, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace korvessan
