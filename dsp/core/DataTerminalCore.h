#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace dsp {

enum class TerminalLineEnding : uint8_t { None = 0, Cr = 1, Lf = 2, CrLf = 3 };

// Local time of day of the instant, "hh:mm:ss.mmm".
std::string terminalTimestampText(uint64_t timeUs);

// Upper-case hexadecimal bytes separated by one blank.
std::string terminalHexText(const uint8_t* bytes, size_t count);

// Reads hexadecimal digit pairs, skipping blanks, TAB, CR, LF, commas, semicolons and "0x".
// On failure `bytes` is empty and `error` holds a user-facing sentence.
bool terminalParseHex(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);

void terminalAppendLineEnding(std::vector<uint8_t>& bytes, TerminalLineEnding ending);

// Displayable UTF-8: control bytes become ".", broken sequences U+FFFD.
std::string terminalUtf8Display(const uint8_t* bytes, size_t count);

// Drops the oldest lines until `totalBytes` (each line counted with its line break) is within
// `limit`; trims `joined` (the lines joined by line breaks) alike when given. Returns the lines removed.
size_t terminalTrimDisplay(std::deque<std::string>& lines, uint64_t& totalBytes, uint64_t limit,
                           std::string* joined = nullptr);

}  // namespace dsp
