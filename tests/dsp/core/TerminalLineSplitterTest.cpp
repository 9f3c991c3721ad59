/*
 * Feeds text to TerminalLineSplitter in pieces and checks which lines come out and what stays
 * pending. Completed lines are appended to the caller's list, while an unfinished tail is carried
 * from one feed to the next until a line feed, a cut, flush or clear removes it.
 */
#include <gtest/gtest.h>

#include "dsp/core/TerminalLineSplitter.h"

namespace {

using Lines = std::vector<std::string>;

void feed(dsp::TerminalLineSplitter& splitter, const std::string& text, Lines& lines) {
    splitter.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), lines);
}

TEST(TerminalLineSplitter, SplitsAtLineFeeds) {
    struct Case {
        std::vector<std::string> feeds;
        Lines lines;
        std::string pending;
    };
    const Case cases[] = {
        {{"ab\r\ncd\n"}, {"ab", "cd"}, ""}, {{"ab\r", "\ncd"}, {"ab"}, "cd"},
        {{"a\rb\n"}, {"a\rb"}, ""},  // a lone CR stays in the line
        {{"\n\r\n"}, {"", ""}, ""},         {{"\r", "\n"}, {""}, ""},
        {{"x", "y", "z"}, {}, "xyz"},
    };
    for (const Case& c : cases) {
        // A fresh splitter for each case, because pending text would otherwise run into the next
        // one.
        dsp::TerminalLineSplitter splitter;
        Lines lines;
        for (const std::string& f : c.feeds) feed(splitter, f, lines);
        EXPECT_EQ(lines, c.lines) << c.feeds[0];
        EXPECT_EQ(splitter.pending(), c.pending) << c.feeds[0];
    }
}

TEST(TerminalLineSplitter, CutsOverlongLines) {
    dsp::TerminalLineSplitter splitter;
    Lines lines;
    // 20000 = 2 * 8192 + 3616, so two full cuts leave the rest pending.
    feed(splitter, std::string(20000, 'q'), lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 8192u);
    EXPECT_EQ(lines[1].size(), 8192u);
    EXPECT_EQ(splitter.pending().size(), 3616u);

    dsp::TerminalLineSplitter small(4);
    lines.clear();
    feed(small, "abcd", lines);  // exactly the maximum stays pending
    EXPECT_TRUE(lines.empty());
    // The ten characters before the line feed come out whole despite the maximum of 4: a line
    // completed within the feed is not cut.
    feed(small, "efghij\nk", lines);
    EXPECT_EQ(lines, (Lines{"abcdefghij"}));
    EXPECT_EQ(small.pending(), "k");
    // No line feed arrives this time, so the seven characters "klmnopq" are cut after four.
    feed(small, "lmnopq", lines);
    EXPECT_EQ(lines.back(), "klmn");
    EXPECT_EQ(small.pending(), "opq");
}

TEST(TerminalLineSplitter, FlushAndClear) {
    dsp::TerminalLineSplitter splitter;
    Lines lines;
    std::string out = "old";
    EXPECT_FALSE(splitter.flush(out));
    EXPECT_EQ(out, "old");
    // A null pointer adds nothing even with a length of 3, as the flush below yields "tail" alone.
    splitter.feed(nullptr, 3, lines);
    feed(splitter, "tail", lines);
    EXPECT_TRUE(splitter.flush(out));
    EXPECT_EQ(out, "tail");
    EXPECT_FALSE(splitter.flush(out));
    feed(splitter, "more", lines);
    splitter.clear();
    EXPECT_FALSE(splitter.flush(out));
    EXPECT_TRUE(lines.empty());
}

}  // namespace
