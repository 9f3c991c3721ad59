/*
 * Converts between raw bytes and the text a data terminal shows or takes as input, and keeps the
 * stored display lines within a byte limit. The functions hold no state between calls: results go
 * into the returned value or the caller's containers. Parsing reports failure through its return
 * value and a translated message, while the display conversion never fails and marks undecodable
 * input in its output instead.
 */
#include "dsp/core/DataTerminalCore.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "dsp/core/TranslationHook.h"

namespace dsp {

std::string terminalTimestampText(uint64_t timeUs) {
    const auto seconds = static_cast<time_t>(timeUs / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // The milliseconds are truncated, not rounded: 1234567 us gives second 1 and ".234".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03u", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<unsigned>((timeUs / 1000) % 1000));
    return text;
}

std::string terminalHexText(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (!bytes || count == 0) return text;
    // Two digits per byte and a blank between bytes, so 3 bytes take 8 characters. The zero check
    // above keeps the unsigned subtraction from wrapping.
    text.reserve(count * 3 - 1);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHexSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';'; }

}  // namespace

// Digits pair up across separators, since those leave the pending half alone: "1 F" reads as 0x1F.
bool terminalParseHex(const std::string& text, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    error.clear();
    int pending = -1;  // high half of the byte being read
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isHexSeparator(c)) continue;
        // A prefix is accepted only between bytes. In "10x" the 0 completes the byte 0x10 and the
        // x is then rejected.
        if (pending < 0 && c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        const int value = hexDigitValue(c);
        if (value < 0) {
            // The reported position counts bytes from 1.
            error = korvessan::trFmt("发送内容里有一个不是十六进制的字符「%c」（位置 %zu）", c, i + 1);
            bytes.clear();
            return false;
        }
        ++digits;
        if (pending < 0) {
            pending = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(pending * 16 + value));
            pending = -1;
        }
    }
    // Counts digits, not characters, so separators or a lone "0x" also end up here.
    if (digits == 0) {
        error = korvessan::trText("发送内容是空的（HEX 模式下请填字节，例如 01 03 00 00）");
        return false;
    }
    if (pending >= 0) {
        error = korvessan::trText("十六进制位数为奇数：最后半个字节不完整");
        bytes.clear();
        return false;
    }
    return true;
}

void terminalAppendLineEnding(std::vector<uint8_t>& bytes, TerminalLineEnding ending) {
    switch (ending) {
        case TerminalLineEnding::Cr:
            bytes.push_back(0x0D);
            break;
        case TerminalLineEnding::Lf:
            bytes.push_back(0x0A);
            break;
        case TerminalLineEnding::CrLf:
            bytes.push_back(0x0D);
            bytes.push_back(0x0A);
            break;
        // None adds nothing.
        default:
            break;
    }
}

std::string terminalUtf8Display(const uint8_t* bytes, size_t count) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string text;
    if (!bytes) return text;
    text.reserve(count);
    size_t i = 0;
    while (i < count) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            // TAB stays as it is; line breaks become "." like other bytes below 0x20, so the
            // result holds no line break.
            text += lead >= 0x20 || lead == 0x09 ? static_cast<char>(lead) : '.';
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            // The lead byte gives the sequence length and the top bits of the code point. For E4
            // BD A0 the bits 4, 3D and 20 combine to U+4F60.
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            text += kReplacement;  // stray continuation byte, or F8..FF
            ++i;
            continue;
        }
        bool continued = true;
        // Limits the look-ahead to the bytes present, so a cut sequence is never read past the
        // end.
        const size_t available = std::min(length, count - i);
        for (size_t k = 1; k < available; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                continued = false;
                break;
            }
            code = code << 6 | (bytes[i + k] & 0x3F);
        }
        if (continued && available < length) {
            // A sequence cut by the end of the input: one mark for the whole tail.
            text += kReplacement;
            break;
        }
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        if (!continued || surrogate || code > 0x10FFFF) {
            text += kReplacement;
            // Steps over the lead byte alone, so the bytes after it are examined afresh: C3 41
            // gives one mark and then "A".
            ++i;
            continue;
        }
        text.append(reinterpret_cast<const char*>(bytes + i), length);
        i += length;
    }
    return text;
}

// Works on whole lines, so a single line longer than the limit is removed too. With lines "abc"
// and "de", a total of 7 and a limit of 4, the first line goes and 3 remains.
size_t terminalTrimDisplay(std::deque<std::string>& lines, uint64_t& totalBytes, uint64_t limit, std::string* joined) {
    size_t removed = 0;
    while (!lines.empty() && totalBytes > limit) {
        const uint64_t span = lines.front().size() + 1;  // the line and its line break
        totalBytes = totalBytes > span ? totalBytes - span : 0;
        if (joined) {
            // The joined text has no break after its last line, so for that line the span exceeds
            // the text and the text is cleared.
            if (joined->size() > span) {
                joined->erase(0, span);
            } else {
                joined->clear();
            }
        }
        lines.pop_front();
        ++removed;
    }
    // With no line left, a remaining count belongs to nothing and is dropped.
    if (lines.empty() && totalBytes > limit) totalBytes = 0;
    return removed;
}

}  // namespace dsp
