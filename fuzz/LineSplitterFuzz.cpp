// Feeds the input in pieces to the line splitter and compares with a byte-at-a-time splitter;
// every line must also display as well-formed UTF-8 without control bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/core/DataTerminalCore.h"
#include "dsp/core/TerminalLineSplitter.h"

namespace {

// Aborts itself where assert would vanish under NDEBUG, so a broken check always stops the run.
void require(bool condition) {
    if (!condition) std::abort();
}

void checkDisplayable(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte's high bits give the sequence length; a stray continuation byte such as
        // 0x80 gives 0 and fails the next check.
        size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        require(length != 0 && i + length <= text.size());
        require(lead >= 0x20 || lead == 0x09);
        // Strips the length marker: for the three-byte lead 0xE4 the mask is 0x7F >> 3 = 0x0F,
        // leaving 4.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            require((next & 0xC0) == 0x80);
            code = code << 6 | (next & 0x3F);
        }
        require(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF));
        i += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint64_t maxLine = data[0] % 48;  // 0 means the default
    const uint64_t limit = maxLine == 0 ? dsp::kDefaultTerminalLineBytes : maxLine;
    const uint8_t pieceSeed = data[1];
    data += 2;
    size -= 2;

    dsp::TerminalLineSplitter splitter(maxLine);
    std::vector<std::string> lines, expected;
    std::string pending;
    size_t pos = 0, piece = 0;
    while (pos < size) {
        // Pieces run from 1 to 61 bytes: seed 60 gives 61, then 1 + 67 % 61 = 7. A piece is never
        // empty, so the loop ends.
        const size_t n = std::min<size_t>(size - pos, 1 + (pieceSeed + 7 * piece++) % 61);
        splitter.feed(data + pos, n, lines);
        for (size_t i = pos; i < pos + n; ++i) {
            if (data[i] != '\n') {
                pending += static_cast<char>(data[i]);
                continue;
            }
            // A carriage return goes only when a newline follows it, even one from a later piece,
            // as `pending` carries over.
            if (!pending.empty() && pending.back() == '\r') pending.pop_back();
            expected.push_back(pending);
            pending.clear();
        }
        // Cutting waits until the piece is used up, so a line ended within the piece stays whole
        // however long. With limit 4, ten pending bytes give two lines of 4 and leave 2; exactly 4
        // stay pending.
        while (pending.size() > limit) {
            expected.push_back(pending.substr(0, limit));
            pending.erase(0, limit);
        }
        pos += n;
        require(lines == expected);
        require(splitter.pending() == pending);
    }
    for (const std::string& line : lines) {
        checkDisplayable(dsp::terminalUtf8Display(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    }
    std::string rest;
    // flush must run first, as it fills `rest`; && keeps that order.
    require(splitter.flush(rest) == !pending.empty() && rest == pending);
    return 0;
}
