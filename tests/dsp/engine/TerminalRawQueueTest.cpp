/*
 * Pushes patterned chunks into a TerminalRawQueue and takes them back, checking contents, stamps
 * and byte counters. The queue is bounded both by bytes and by records, and when either runs out
 * the oldest chunks are dropped whole. filled() depends only on length and seed, so an expected
 * chunk can be built again where it is compared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/engine/TerminalRawQueue.h"

namespace {

using dsp::TerminalRawChunk;
using dsp::TerminalRawQueue;

std::vector<uint8_t> filled(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // The sum wraps at 256, and different seeds make chunks that can't be mistaken for one
    // another.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 3);
    return v;
}

void push(TerminalRawQueue& q, const std::vector<uint8_t>& bytes, uint64_t time, bool info = false) {
    q.push(bytes.data(), bytes.size(), time, info);
}

TEST(TerminalRawQueue, TakesChunksInOrderWithTheirStamps) {
    TerminalRawQueue q(100, 1);  // raised to 4096 bytes and 2 records
    TerminalRawChunk out;
    // A marker value: a take() that fails must leave the caller's chunk as it was.
    out.timeUs = 77;
    EXPECT_FALSE(q.take(out));
    EXPECT_EQ(out.timeUs, 77u);

    const auto a = filled(10, 1), b = filled(20, 2), c = filled(30, 3);
    push(q, a, 100);
    push(q, b, 200, true);
    push(q, c, 300);  // only two records: the first chunk goes
    // Received counts all 10 + 20 + 30 bytes, dropped ones included, so received less dropped is
    // what is still buffered.
    EXPECT_EQ(q.droppedBytes(), 10u);
    EXPECT_EQ(q.receivedBytes(), 60u);
    EXPECT_EQ(q.bufferedBytes(), 50u);

    ASSERT_TRUE(q.take(out));
    EXPECT_EQ(out.bytes, b);
    EXPECT_EQ(out.timeUs, 200u);
    EXPECT_TRUE(out.fromInfo);
    ASSERT_TRUE(q.take(out));
    EXPECT_EQ(out.bytes, c);
    EXPECT_FALSE(out.fromInfo);
    EXPECT_FALSE(q.take(out));
    EXPECT_EQ(q.bufferedBytes(), 0u);

    // A null pointer or a zero length is ignored and counts as nothing received.
    q.push(nullptr, 5, 1, false);
    q.push(a.data(), 0, 1, false);
    EXPECT_EQ(q.receivedBytes(), 60u);
}

TEST(TerminalRawQueue, OverwritesOnlyWhatTheNewChunkNeeds) {
    TerminalRawQueue q(4096, 16);
    push(q, filled(3000, 1), 1);
    push(q, filled(1000, 2), 2);
    const auto last = filled(500, 3);
    push(q, last, 3);
    // 3000 + 1000 + 500 is 404 bytes over the 4096, yet the oldest chunk goes as a whole; the
    // second then fits and stays.
    EXPECT_EQ(q.droppedBytes(), 3000u);
    EXPECT_EQ(q.bufferedBytes(), 1500u);

    TerminalRawChunk out;
    ASSERT_TRUE(q.take(out));
    EXPECT_EQ(out.bytes, filled(1000, 2));
    // The 500-byte chunk wrapped around the ring's end and comes back whole.
    ASSERT_TRUE(q.take(out));
    EXPECT_EQ(out.bytes, last);
}

TEST(TerminalRawQueue, KeepsTheTailOfAChunkLargerThanTheRing) {
    TerminalRawQueue q(4096, 16);
    push(q, filled(100, 9), 1);
    const auto big = filled(5000, 4);
    push(q, big, 2);
    // The older 100 bytes go, and so do the first 5000 - 4096 = 904 of the new chunk. The received
    // count still takes the full 5000.
    EXPECT_EQ(q.droppedBytes(), 100u + 904u);
    EXPECT_EQ(q.receivedBytes(), 5100u);
    EXPECT_EQ(q.bufferedBytes(), 4096u);

    TerminalRawChunk out;
    ASSERT_TRUE(q.take(out));
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(big.begin() + 904, big.end()));
    EXPECT_EQ(out.timeUs, 2u);
    EXPECT_FALSE(q.take(out));

    // Clears the counters along with the contents, and the queue must stay usable afterwards.
    q.clear();
    EXPECT_EQ(q.droppedBytes(), 0u);
    EXPECT_EQ(q.receivedBytes(), 0u);
    EXPECT_EQ(q.bufferedBytes(), 0u);
    EXPECT_FALSE(q.take(out));
    push(q, filled(7, 5), 3);
    ASSERT_TRUE(q.take(out));
    EXPECT_EQ(out.bytes, filled(7, 5));
}

}  // namespace
