#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace dsp {

// Every JSON document of the program is parsed and written through these two, so that outside text
// can neither exhaust the stack nor end the program with an exception.

// Deeper values are refused: copying or writing a parsed value recurses once per level.
constexpr size_t kJsonMaxDepth = 64;
// Longer texts are refused before parsing; readers of files read no more than this (plus one byte,
// to tell a text at the limit from a longer one).
constexpr uint64_t kJsonMaxTextBytes = 64ull << 20;

// What may follow the value.
enum class JsonTrailing : uint8_t {
    Refuse,  // only white space
    Ignore,  // anything; the text after the first complete value is not examined
};

// Parses one JSON value; comments are errors, strings must be valid UTF-8. On failure `out` is left
// alone and `error` holds a sentence.
bool parseJson(std::string_view text, nlohmann::json& out, std::string& error,
               JsonTrailing trailing = JsonTrailing::Refuse);

// What a text that is not valid UTF-8 does to a dump.
enum class JsonBadUtf8 : uint8_t {
    Refuse,   // the dump fails
    Replace,  // each bad byte is written as U+FFFD (for texts taken from outside, such as folder names)
};

// Writes a value with `indent` blanks per level (negative: compact, on one line), keys in byte order
// (the library's objects keep them sorted), non-ASCII text as raw UTF-8 and no final line break. A text
// that is not valid UTF-8 gives false and a sentence instead of an exception (or, with Replace, U+FFFD);
// `out` is then left alone.
bool dumpJson(const nlohmann::json& value, int indent, std::string& out, std::string& error,
              JsonBadUtf8 badUtf8 = JsonBadUtf8::Refuse);

}  // namespace dsp
