/*
 * Checks where wrapLines breaks mixed Chinese and ASCII text. Widths come from units() instead of
 * a font, so each expected line can be counted by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TextWrap.h"

namespace {

// Every byte of ASCII one unit wide, every other character two: as a font of fixed widths measures.
float units(std::string_view s) {
    float w = 0;
    // In UTF-8 the first byte of a longer character counts 2 and its continuation bytes count 0,
    // so a three-byte Chinese character is 2 wide.
    for (unsigned char c : s) w += c < 0x80 ? 1.0f : (c & 0xC0) == 0x80 ? 0.0f : 2.0f;
    return w;
}

std::vector<std::string> wrapped(const std::string& text, float width) {
    std::vector<std::string> out;
    // Each line is a byte range of the original text; a blank or line break at which it was split
    // belongs to no line.
    for (const gui::TextLine& l : gui::wrapLines(text, width, units))
        out.push_back(text.substr(l.begin, l.end - l.begin));
    return out;
}

using Lines = std::vector<std::string>;

// For example, three characters fill the width of 6 in "一二三，四五", but the comma may not start a
// line, so 三 moves down with it: "一二", then "三，四".
TEST(TextWrap, LinesBreakAtBlanksAndBetweenChineseCharactersButNeverInsideANumber) {
    const struct {
        const char* name;
        std::string text;
        float width;
        Lines lines;
    } cases[] = {
        {"fits", "abc def", 20, {"abc def"}},
        {"at a blank, which goes", "abc def ghi", 8, {"abc def", "ghi"}},
        {"a decimal stays whole", "最多可装 10.00 s", 12, {"最多可装", "10.00 s"}},
        {"a decimal at the end of the width",
         "已载入 1.000 s（最多可装 10.00 s）",
         16,
         {"已载入 1.000 s", "（最多可装 10.00", "s）"}},
        {"between Chinese characters", "一二三四五六", 8, {"一二三四", "五六"}},
        {"closing punctuation stays with what it closes", "一二三，四五", 6, {"一二", "三，四", "五"}},
        {"opening punctuation stays with what it opens", "一二（三四", 6, {"一二", "（三四"}},
        {"a number beside Chinese characters", "共12345帧", 6, {"共", "12345", "帧"}},
        {"a word wider than the width is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"an explicit break", "ab\ncd", 20, {"ab", "cd"}},
        {"an empty line between breaks", "ab\n\ncd", 20, {"ab", "", "cd"}},
        {"empty", "", 10, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapped(c.text, c.width), c.lines) << c.name;
}

}  // namespace
