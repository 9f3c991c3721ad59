/*
 * Checks the text and byte conversions of a data terminal: timestamps, hex output and input, line
 * endings, display of UTF-8 bytes, and trimming of old lines. The functions are called directly
 * with small inputs and keep no state between tests. Results that come back through reference
 * arguments are checked along with the return value.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "dsp/core/DataTerminalCore.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DataTerminalCore, TimestampIsTheLocalTimeOfDay) {
    std::tm midnight{};
    midnight.tm_year = 2024 - 1900;
    midnight.tm_mon = 2;
    midnight.tm_mday = 14;
    // A negative value lets mktime work out whether daylight saving applies. Building midnight
    // from local time makes the test independent of the machine's time zone.
    midnight.tm_isdst = -1;
    const time_t base = std::mktime(&midnight);
    const uint64_t us = uint64_t(base) * 1000000;
    // Microseconds are cut, not rounded: 1500 gives 1 ms, and 999999 in the next check gives 999
    // ms instead of carrying into the next second.
    EXPECT_EQ(dsp::terminalTimestampText(us + 1500), "00:00:00.001");
    EXPECT_EQ(dsp::terminalTimestampText(us + (13 * 3600 + 5 * 60 + 9) * 1000000ull + 999999), "13:05:09.999");
}

TEST(DataTerminalCore, HexText) {
    const Bytes bytes = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(dsp::terminalHexText(bytes.data(), 2), "0A FF");
    EXPECT_EQ(dsp::terminalHexText(bytes.data(), 3), "0A FF 00");
    EXPECT_EQ(dsp::terminalHexText(bytes.data(), 0), "");
}

TEST(DataTerminalCore, ParsesHexInput) {
    struct Case {
        const char* text;
        bool ok;
        Bytes bytes;
        const char* error;
    };
    // Separators are skipped even between the two digits of a byte, so "1 2" is 0x12. Positions in
    // messages count from 1: the G in "12 G4" has index 3 and is reported as 4. A lone "0x" holds
    // no digits and counts as empty input.
    const Case cases[] = {
        {"01 03,0x0A;ff", true, {0x01, 0x03, 0x0A, 0xFF}, ""},
        {"1 2", true, {0x12}, ""},
        {"\t0X7f\r\n0xab", true, {0x7F, 0xAB}, ""},
        {"00", true, {0x00}, ""},
        {"0x", false, {}, "发送内容是空的（HEX 模式下请填字节，例如 01 03 00 00）"},
        {"", false, {}, "发送内容是空的（HEX 模式下请填字节，例如 01 03 00 00）"},
        {" ,; ", false, {}, "发送内容是空的（HEX 模式下请填字节，例如 01 03 00 00）"},
        {"123", false, {}, "十六进制位数为奇数：最后半个字节不完整"},
        {"12 G4", false, {}, "发送内容里有一个不是十六进制的字符「G」（位置 4）"},
        // A prefix only counts between bytes: here "0" is the second digit and "x" is refused.
        {"10x1", false, {}, "发送内容里有一个不是十六进制的字符「x」（位置 3）"},
    };
    for (const Case& c : cases) {
        // Both outputs start with leftovers, so the parser must overwrite or clear them on success
        // as well as on failure.
        Bytes bytes = {0xEE};
        std::string error = "stale";
        EXPECT_EQ(dsp::terminalParseHex(c.text, bytes, error), c.ok) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(DataTerminalCore, AppendsLineEndings) {
    // The value 9 matches no named ending and must leave the bytes unchanged.
    const std::pair<dsp::TerminalLineEnding, Bytes> cases[] = {
        {dsp::TerminalLineEnding::None, {0x41}},           {dsp::TerminalLineEnding::Cr, {0x41, 0x0D}},
        {dsp::TerminalLineEnding::Lf, {0x41, 0x0A}},       {dsp::TerminalLineEnding::CrLf, {0x41, 0x0D, 0x0A}},
        {static_cast<dsp::TerminalLineEnding>(9), {0x41}},
    };
    for (const auto& [ending, expected] : cases) {
        Bytes bytes = {0x41};
        dsp::terminalAppendLineEnding(bytes, ending);
        EXPECT_EQ(bytes, expected) << int(ending);
    }
}

TEST(DataTerminalCore, Utf8DisplayMarksWhatCannotBeShown) {
    // The UTF-8 encoding of U+FFFD, the replacement character.
    const std::string mark = "\xEF\xBF\xBD";
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // Carriage return, line feed and the other control bytes below 0x20 tested here become dots,
    // while tab and 0x7F pass through. A sequence cut off by the end of the input gives one mark
    // in total, but a refused complete sequence gives one per byte, as the surrogate shows.
    const Case cases[] = {
        {{0x41, 0x0D, 0x0A, 0x42}, "A..B"},
        {{0x09, 0x7F, 0x00, 0x1F}, "\t\x7F.."},
        {{0xE4, 0xB8, 0xAD}, "\xE4\xB8\xAD"},
        {{0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, "\xC3\xA9\xF0\x9F\x98\x80"},
        {{0xE4, 0xB8}, mark},
        {{0x41, 0xF0, 0x9F, 0x98}, "A" + mark},
        // A surrogate: one mark for the sequence, one per stray continuation byte.
        {{0xED, 0xA0, 0x80}, mark + mark + mark},
        // Above U+10FFFF.
        {{0xF4, 0x90, 0x80, 0x80}, mark + mark + mark + mark},
        {{0x80, 0xF8, 0xFF, 0x41}, mark + mark + mark + "A"},
        // A lead byte followed by a plain byte: the plain byte is still shown.
        {{0xE4, 0x41, 0x42}, mark + "AB"},
        {{0xE4, 0x41}, mark + "A"},
        // Overlong forms are let through.
        {{0xC0, 0x80}, "\xC0\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::terminalUtf8Display(c.bytes.data(), c.bytes.size()), c.text) << c.bytes.size();
    }
}

TEST(DataTerminalCore, TrimsTheOldestLines) {
    std::deque<std::string> lines = {std::string(10, 'a'), std::string(20, 'b'), std::string(30, 'c')};
    std::string joined = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
    // Each line counts its length plus one for the newline: 11 + 21 + 31 = 63. Dropping the first
    // leaves 52, still above the limit of 40, and dropping the second leaves 31. The joined text
    // must lose the same lines.
    uint64_t total = 63;
    EXPECT_EQ(dsp::terminalTrimDisplay(lines, total, 40, &joined), 2u);
    EXPECT_EQ(total, 31u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(joined, std::string(30, 'c') + "\n");

    EXPECT_EQ(dsp::terminalTrimDisplay(lines, total, 40), 0u);
    // A total out of step with the lines ends at 0 once the lines are gone.
    total = 500;
    // Removing the 31 of the last line from 500 leaves 469, still above the limit with no lines
    // left to drop.
    EXPECT_EQ(dsp::terminalTrimDisplay(lines, total, 40, &joined), 1u);
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(joined.empty());
}

}  // namespace
