/*
 * Checks how the data terminal's state turns received chunks, sent bytes and notices into display
 * lines, and how the send box becomes a payload. No engine or window takes part: chunks, send
 * counters and times are handed in, so the waiting rules can be tested to the microsecond.
 * Received text passes through a pending buffer until a line end, a flush or the length limit
 * releases it. The line list, the joined display text and its byte count describe the same content
 * and have to stay in step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/panels/DataTerminalViewModel.h"

namespace {

dsp::TerminalRawChunk chunkOf(const std::string& bytes, uint64_t timeUs, bool fromInfo = false) {
    dsp::TerminalRawChunk chunk;
    chunk.bytes.assign(bytes.begin(), bytes.end());
    chunk.timeUs = timeUs;
    chunk.fromInfo = fromInfo;
    return chunk;
}

// Without time stamps the received lines can be compared with fixed text.
gui::DataTerminalState unstamped() {
    gui::DataTerminalState state;
    state.rxTimestamp = false;
    return state;
}

std::vector<std::string> linesOf(const gui::DataTerminalState& state) {
    return {state.lines.begin(), state.lines.end()};
}

constexpr uint64_t kT = 1'700'000'000'000'000;  // a time stamp, µs

TEST(DataTerminalLines, ReceivedTextBecomesLinesAndTheRestWaits) {
    gui::DataTerminalState state = unstamped();
    gui::takeTerminalChunk(state, chunkOf("abc\r\ndef", kT));
    EXPECT_EQ(linesOf(state), std::vector<std::string>{"RX abc"});
    EXPECT_EQ(state.pending.pending(), "def");
    EXPECT_EQ(state.pendingSinceUs, kT);

    // While chunks keep coming, the partial line waits up to 100 ms from its first byte.
    gui::takeTerminalChunk(state, chunkOf("g", kT + 60000));
    // The flag says that this frame brought a chunk. Only 90 ms have passed since "def" arrived at
    // kT, so the partial line is still held.
    gui::flushTerminalPending(state, true, kT + 90000);
    EXPECT_EQ(state.lines.size(), 1u);
    gui::takeTerminalChunk(state, chunkOf("h", kT + 100000));
    // The wait counts from the first pending byte, not from the "h" that came 1 µs ago. Otherwise
    // a steady trickle of chunks could hold back a partial line for ever.
    gui::flushTerminalPending(state, true, kT + 100001);
    EXPECT_EQ(linesOf(state), (std::vector<std::string>{"RX abc", "RX defgh"}));
    // Zero means that nothing is pending.
    EXPECT_EQ(state.pendingSinceUs, 0u);

    // A frame without a chunk shows it at once.
    gui::takeTerminalChunk(state, chunkOf("ij", kT + 110000));
    gui::flushTerminalPending(state, true, kT + 110000);
    EXPECT_EQ(state.lines.size(), 2u);
    gui::flushTerminalPending(state, false, kT + 110001);
    EXPECT_EQ(state.lines.back(), "RX ij");
    EXPECT_EQ(state.displayText, "RX abc\nRX defgh\nRX ij\n");
    EXPECT_EQ(state.displayBytes, state.displayText.size());
}

TEST(DataTerminalLines, AFlushedPartialLineIsShownLikeEveryOtherLine) {
    gui::DataTerminalState state = unstamped();
    // NUL, ESC and the first two bytes of a three-byte sequence.
    gui::takeTerminalChunk(state, chunkOf(std::string("ok\0x\x1b[\xe4\xb8", 8), kT));
    gui::flushTerminalPending(state, false, kT);
    gui::takeTerminalChunk(state, chunkOf("next\n", kT + 1));
    ASSERT_EQ(state.lines.size(), 2u);
    // NUL and ESC each become a dot while the printable "[" stays. The two bytes of the cut
    // sequence become one U+FFFD, so the line is valid UTF-8.
    EXPECT_EQ(state.lines[0], "RX ok.x.[\xEF\xBF\xBD");
    // The flush used up the cut sequence too, so none of its bytes run into the next line.
    EXPECT_EQ(state.lines[1], "RX next");
    EXPECT_EQ(state.displayText.find('\0'), std::string::npos);
    EXPECT_EQ(state.displayText, "RX ok.x.[\xEF\xBF\xBD\nRX next\n");
}

TEST(DataTerminalLines, LongTextIsCutAt8192BytesAndInfoSegmentsEndTheirLine) {
    gui::DataTerminalState state = unstamped();
    gui::takeTerminalChunk(state, chunkOf(std::string(10000, 'x'), kT));
    ASSERT_EQ(state.lines.size(), 1u);
    // The 3 bytes are the "RX " tag, which does not count towards the limit. The other 10000 -
    // 8192 = 1808 bytes stay pending.
    EXPECT_EQ(state.lines[0].size(), 3 + 8192u);
    EXPECT_EQ(state.pending.pending().size(), 1808u);

    gui::DataTerminalState info = unstamped();
    gui::takeTerminalChunk(info, chunkOf("status ok", kT, true));
    gui::takeTerminalChunk(info, chunkOf("a\nb", kT + 5, true));
    // The end of an information chunk ends the line as a newline would, so "b" is shown without a
    // flush and nothing stays pending.
    EXPECT_EQ(linesOf(info), (std::vector<std::string>{"RX status ok", "RX a", "RX b"}));
    EXPECT_TRUE(info.pending.pending().empty());
}

TEST(DataTerminalLines, HexLinesFollowTheChunksAndSwitchingDropsAPartialTextLine) {
    gui::DataTerminalState state = unstamped();
    gui::takeTerminalChunk(state, chunkOf("abc", kT));
    state.rxHex = true;
    gui::dropPendingText(state);  // what the encoding combo does
    gui::takeTerminalChunk(state, chunkOf(std::string("\x01\n\xff", 3), kT));
    gui::flushTerminalPending(state, false, kT + 1);
    // In hex a newline is just the byte 0A and does not split the line. The "abc" received as text
    // before the switch does not turn up.
    EXPECT_EQ(linesOf(state), std::vector<std::string>{"RX 01 0A FF"});

    gui::takeTerminalChunk(state, chunkOf(std::string(5000, 'A'), kT));
    ASSERT_EQ(state.lines.size(), 4u) << "2048 bytes a line";
    // A byte takes two digits and a space, except that the last has no space: 2048 bytes make 6143
    // characters after the tag. 5000 bytes split into 2048, 2048 and 904, which with the earlier
    // line gives four lines.
    EXPECT_EQ(state.lines[1].size(), 3 + 2048 * 3 - 1u);
    EXPECT_EQ(state.lines[3].size(), 3 + 904 * 3 - 1u);
}

TEST(DataTerminalLines, StampsTagsAndEchoes) {
    EXPECT_EQ(gui::withStamp(false, kT, "RX", "x"), "RX x");
    EXPECT_EQ(gui::withStamp(true, kT, "TX", "x"), "[" + dsp::terminalTimestampText(kT) + "] TX x");

    gui::DataTerminalState state = unstamped();
    gui::echoTerminalTx(state, {'h', 'i', '\r', '\n'}, false);
    state.txHex = true;
    gui::echoTerminalTx(state, {0x01, 0xAB}, true);
    // The CR and LF of the echo become dots, so one send stays on one line. The true flag adds the
    // note that the virtual hardware discarded the bytes.
    EXPECT_EQ(linesOf(state), (std::vector<std::string>{"TX hi..", "TX 01 AB（虚拟硬件已丢弃）"}));
    // Counts payload bytes, 4 + 2, including the discarded ones, and not the characters shown.
    EXPECT_EQ(state.txBytes, 6u);
}

TEST(DataTerminalLines, TwentyPeriodicEchoesAFrameAndANoticeForTheRest) {
    gui::DataTerminalState state = unstamped();
    state.periodicPayload = {'p'};
    dsp::TerminalPeriodicStatus status;
    status.enabled = true;
    status.writesSent = 25;
    gui::echoPeriodicSends(state, status);
    ASSERT_EQ(state.lines.size(), 21u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(state.lines[i], "TX p");
    // 25 sends less the 20 echoed leave 5 for the notice, which comes after the echoes.
    EXPECT_EQ(state.lines[20], "…另有 5 条定时发送未回显（只补最近 20 条）");
    // The sends that were only counted in the notice are settled as well, so the next call echoes
    // just 27 - 25 = 2.
    EXPECT_EQ(state.periodicEchoed, 25u);

    status.writesSent = 27;
    gui::echoPeriodicSends(state, status);
    EXPECT_EQ(state.lines.size(), 23u);
    status.enabled = false;
    gui::echoPeriodicSends(state, status);
    // Once sending is off the count returns to zero, and no line is added for it.
    EXPECT_EQ(state.periodicEchoed, 0u);
    EXPECT_EQ(state.lines.size(), 23u);
}

TEST(DataTerminalLines, ClearingDuringPeriodicSendingEchoesNoEarlierSend) {
    gui::DataTerminalState state = unstamped();
    state.periodicPayload = {'p'};
    gui::takeTerminalChunk(state, chunkOf("part", kT));
    state.follow = false;
    // The 40 is the number of sends already made and becomes the new starting point, so a count of
    // 41 afterwards echoes one line instead of the newest 20.
    gui::clearDataTerminalDisplay(state, 40);
    EXPECT_TRUE(state.lines.empty() && state.displayText.empty() && state.pending.pending().empty());
    EXPECT_EQ(state.displayBytes, 0u);
    EXPECT_TRUE(state.follow);
    dsp::TerminalPeriodicStatus status;
    status.enabled = true;
    status.writesSent = 41;
    gui::echoPeriodicSends(state, status);
    EXPECT_EQ(linesOf(state), std::vector<std::string>{"TX p"});
}

TEST(DataTerminalLines, TheDisplayKeepsItsCapAndSaysWhatItDropped) {
    gui::DataTerminalState state = unstamped();
    state.maxKb = 8;
    for (int i = 0; i < 100; ++i) gui::pushLine(state, std::string(99, 'a' + i % 26));  // 100 bytes each
    gui::trimTerminalDisplay(state);
    // The cap is 8 * 1024 = 8192 bytes and the lines take 10000. Dropping 18 leaves 8200, still
    // too many, and dropping 19 leaves 8100. firstLine is the running number of the oldest line
    // kept.
    EXPECT_EQ(state.firstLine, 19u);
    EXPECT_EQ(state.lines.back(), "…显示缓存已满，丢弃最早的 19 行（上限 8 KB）");
    EXPECT_EQ(state.lines.front(), std::string(99, 'a' + 19 % 26));
    EXPECT_EQ(state.displayText.size(), state.displayBytes);

    gui::noteTerminalDropped(state, 0);
    gui::noteTerminalDropped(state, 300);
    // The argument is a running total, so the same 300 again means no new loss and adds no second
    // notice.
    gui::noteTerminalDropped(state, 300);
    EXPECT_EQ(state.lines.back(), "…显示没跟上，引擎侧已丢弃 300 字节");
    EXPECT_EQ(std::count(state.lines.begin(), state.lines.end(), state.lines.back()), 1);

    state.lastRawMode = true;
    // The state remembers the last mode seen, and the notice comes from the change from on to off.
    gui::noteRawMode(state, false);
    EXPECT_EQ(state.lines.back().rfind("…「接收裸数据」已取消", 0), 0u);
    EXPECT_FALSE(state.lastRawMode);
}

TEST(DataTerminalPayload, TheSendBoxGivesBytesOrSaysWhyNot) {
    struct Case {
        const char* name;
        std::string text;
        bool hex;
        dsp::TerminalLineEnding ending;
        bool sendable;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    // The line ending counts towards the limit of 4096 bytes: 4094 characters and CR LF just fit,
    // 4095 do not. Hex input accepts a 0x prefix, spaces and commas, and gets no line ending even
    // when CR LF is chosen.
    const Case cases[] = {
        {"empty", "", false, dsp::TerminalLineEnding::CrLf, false, {}, "发送内容是空的"},
        {"text with CR LF", "ab", false, dsp::TerminalLineEnding::CrLf, true, {'a', 'b', '\r', '\n'}, ""},
        {"hex", "0x01 ff,7e", true, dsp::TerminalLineEnding::CrLf, true, {0x01, 0xFF, 0x7E}, ""},
        {"odd hex digits",
         "01 f",
         true,
         dsp::TerminalLineEnding::None,
         false,
         {},
         "十六进制位数为奇数：最后半个字节不完整"},
        {"4096 bytes", std::string(4094, 'x'), false, dsp::TerminalLineEnding::CrLf, true, {}, ""},
        {"4097 bytes",
         std::string(4095, 'x'),
         false,
         dsp::TerminalLineEnding::CrLf,
         false,
         {},
         "一次最多发送 4096 字节（现在是 4097）"},
    };
    for (const Case& c : cases) {
        gui::DataTerminalState state;
        state.sendText = c.text;
        state.txHex = c.hex;
        state.lineEnding = c.ending;
        const gui::TerminalPayload p = gui::terminalPayload(state);
        EXPECT_EQ(p.sendable, c.sendable) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name;
        // Cases without expected bytes skip this comparison: the refused ones and the 4096-byte
        // one, where only the verdict matters.
        if (!c.bytes.empty()) {
            EXPECT_EQ(p.bytes, c.bytes) << c.name;
        }
    }
}

}  // namespace
