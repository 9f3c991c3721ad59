/*
 * Checks the byte format that carries variable-length messages and the stream parser that recovers
 * them. A message is the start code F0 F0, a two-byte length, the payload and two zero bytes, with
 * optional zero padding behind it. Encoder and parser must be set to the same byte order, which
 * affects only the length. The parser keeps its position between calls, so input may be split
 * anywhere; the tests also pin down what it skips, what it counts as bad and what each reset
 * clears.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "dsp/core/InfoChannel.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// Returns only the messages completed by this call; a half-read one stays in the parser for the
// next.
Messages feedAll(dsp::InfoByteStreamParser& parser, const Bytes& bytes) {
    Messages out;
    parser.feed(bytes.data(), bytes.size(), out);
    return out;
}

TEST(InfoChannel, EncodesLengthInByteOrderWithTrailerAndPadding) {
    const Bytes abc{0x41, 0x42, 0x43};
    // The last argument is an alignment: 2 + 2 + 3 + 2 = 9 bytes are filled with zeros to 12 for
    // 4, while 0 and 1 add nothing.
    EXPECT_EQ(dsp::encodeInfoFrame(abc.data(), abc.size(), false, 4),
              (Bytes{0xF0, 0xF0, 0x03, 0x00, 0x41, 0x42, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(dsp::encodeInfoFrame(abc.data(), abc.size(), true, 0),
              (Bytes{0xF0, 0xF0, 0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x00}));
    EXPECT_EQ(dsp::encodeInfoFrame(abc.data(), abc.size(), false, 1).size(), 9u);
    EXPECT_EQ(dsp::encodeInfoFrame(nullptr, 0, false, 0), (Bytes{0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00}));
    // 300 is 0x012C, so both length bytes are non-zero and their order can be seen.
    const Bytes big(300, 0x11);
    const Bytes frame = dsp::encodeInfoFrame(big.data(), big.size(), true, 0);
    EXPECT_EQ(frame[2], 0x01);
    EXPECT_EQ(frame[3], 0x2C);
}

TEST(InfoChannel, LongestPayloadRoundTripsAndOneMoreIsRefused) {
    // 65535 is the most a two-byte length can express. The repeating count from 0 to 255 puts F0
    // and zero bytes into the payload, which must be taken by length and not mistaken for framing.
    Bytes payload(65535);
    std::iota(payload.begin(), payload.end(), uint8_t{0});
    for (bool bigEndian : {false, true}) {
        dsp::InfoByteStreamParser parser;
        parser.setBigEndian(bigEndian);
        const Messages out = feedAll(parser, dsp::encodeInfoFrame(payload.data(), payload.size(), bigEndian, 2));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], payload);
    }
    payload.push_back(0);
    // An empty result is the refusal; even an empty payload would encode to six bytes.
    EXPECT_TRUE(dsp::encodeInfoFrame(payload.data(), payload.size(), false, 0).empty());
}

TEST(InfoChannel, DeliversTheSamePayloadsWhateverTheSplit) {
    const Bytes stream{0x00, 0xF0, 0xF0, 0x03, 0x00, 0x41, 0x42, 0x43, 0x00, 0x00, 0x00, 0x00,  // first, padded
                       0x7E, 0xF0, 0xF0, 0x01, 0x00, 0x5A, 0x00, 0x00};                         // junk, second
    const Messages expected{{0x41, 0x42, 0x43}, {0x5A}};
    // Chunks of one byte stop the parser at every position. Chunks of 7 cut the first message
    // inside its payload and the second between its two start bytes.
    for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), stream.size()}) {
        dsp::InfoByteStreamParser parser;
        Messages out;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            parser.feed(stream.data() + i, std::min(chunk, stream.size() - i), out);
        }
        EXPECT_EQ(out, expected) << "chunk " << chunk;
        // Padding and junk between messages are skipped without being counted as bad.
        EXPECT_EQ(parser.badMessages(), 0u);
    }
}

TEST(InfoChannel, RecoversFromCorruptMessagesAsSpecified) {
    struct Case {
        const char* name;
        Bytes stream;
        Messages payloads;
        uint64_t bad;
    };
    // Zero length carries no trailer: the next start code may follow directly, and nothing is
    // delivered or counted. After a wrong trailer the parser does not go back into the payload it
    // has already read.
    const Case cases[] = {
        // A third F0 is the first length byte: length 0x03F0, so nothing completes here.
        {"third start byte is length", {0xF0, 0xF0, 0xF0, 0x03, 0x00, 0x41, 0x42, 0x43, 0x00, 0x00}, {}, 0},
        {"bad trailer", {0xF0, 0xF0, 0x03, 0x00, 0x41, 0x42, 0x43, 0x00, 0x01}, {}, 1},
        {"zero length skipped", {0xF0, 0xF0, 0x00, 0x00, 0xF0, 0xF0, 0x01, 0x00, 0x09, 0x00, 0x00}, {{0x09}}, 0},
        // The second trailer byte and the next F0 form a new start code.
        {"trailer F0 F0 restarts",
         {0xF0, 0xF0, 0x01, 0x00, 0x41, 0xF0, 0xF0, 0xF0, 0x01, 0x00, 0x42, 0x00, 0x00},
         {{0x42}},
         1},
        // A message starting inside a rejected payload is lost.
        {"message inside rejected payload lost",
         {0xF0, 0xF0, 0x07, 0x00, 0xF0, 0xF0, 0x01, 0x00, 0x41, 0x00, 0x00, 0x55, 0x55},
         {},
         1},
    };
    for (const Case& c : cases) {
        dsp::InfoByteStreamParser parser;
        EXPECT_EQ(feedAll(parser, c.stream), c.payloads) << c.name;
        EXPECT_EQ(parser.badMessages(), c.bad) << c.name;
        EXPECT_EQ(parser.resyncs(), c.bad) << c.name;
    }
}

TEST(InfoChannel, MaximumLengthRejectsAndRehuntsFromTheSecondLengthByte) {
    dsp::InfoByteStreamParser parser;
    parser.setMaxLength(4);
    // Length 0xF005 little-endian is too long; its second byte F0 and the next F0 start a message.
    EXPECT_EQ(feedAll(parser, {0xF0, 0xF0, 0x05, 0xF0, 0xF0, 0x02, 0x00, 0x61, 0x62, 0x00, 0x00}),
              (Messages{{0x61, 0x62}}));
    EXPECT_EQ(parser.badMessages(), 1u);
    parser.setMaxLength(0);
    // Zero does not forbid all payloads but restores the largest limit.
    EXPECT_EQ(parser.maxLength(), dsp::kInfoMaxPayload);
    EXPECT_EQ(parser.badMessages(), 0u);  // setMaxLength resets
}

TEST(InfoChannel, ResetsDiscardHalfMessagesAndOnlyResetClearsCounters) {
    dsp::InfoByteStreamParser parser;
    feedAll(parser, {0xF0, 0xF0, 0x01, 0x00, 0x41, 0x00, 0x01});  // one bad message
    feedAll(parser, {0xF0, 0xF0, 0x02, 0x00, 0x41});              // half a message
    parser.resetFrame();
    EXPECT_EQ(parser.state(), dsp::InfoByteStreamParser::Hunt);
    // Dropping the half message keeps the count of the bad one before it.
    EXPECT_EQ(parser.badMessages(), 1u);
    // These bytes would have finished the dropped message; now they are only junk.
    EXPECT_TRUE(feedAll(parser, {0x42, 0x00, 0x00}).empty());

    feedAll(parser, {0xF0, 0xF0, 0x02});
    parser.setBigEndian(false);  // unchanged: no reset, the message completes
    EXPECT_EQ(feedAll(parser, {0x00, 0x41, 0x42, 0x00, 0x00}), (Messages{{0x41, 0x42}}));

    feedAll(parser, {0xF0, 0xF0, 0x02});
    parser.setBigEndian(true);  // changed: resets
    // The half-read message is gone, and so is the count of bad ones, unlike after a frame reset.
    EXPECT_TRUE(feedAll(parser, {0x00, 0x41, 0x42, 0x00, 0x00}).empty());
    EXPECT_EQ(parser.badMessages(), 0u);
    EXPECT_EQ(feedAll(parser, {0xF0, 0xF0, 0x00, 0x01, 0x43, 0x00, 0x00}), (Messages{{0x43}}));

    parser.reset();
    EXPECT_EQ(parser.badMessages(), 0u);
    EXPECT_EQ(parser.resyncs(), 0u);
    Messages out;
    // A null pointer is ignored even with a non-zero size.
    parser.feed(nullptr, 5, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
