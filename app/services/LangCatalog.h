#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gui {

enum class Lang : int { Chinese = 0, English = 1 };

struct LangRow {
    const char* zh;  // the literal used in the code; the key
    const char* en;
};

// The whole catalog; sets `count` to its number of rows.
const LangRow* langRows(size_t& count);

Lang currentLang();
void setLang(Lang lang);

// Translation into the current language; a miss is counted and returns the argument.
const char* tr(const char* text);
// Like tr for the given language; misses are not counted.
const char* trIn(Lang lang, const char* text);
// Like tr for data texts (names, tags) that may have no row; misses are not counted.
const char* trData(const char* text);
// Translates the part of a widget label before "##" and keeps the identifier.
std::string trLabel(const std::string& label);

uint64_t missCount();
void resetMissCount();

}  // namespace gui
