/*
 * Drives the byte ring from a single thread: how a requested size is rounded, how much a write
 * accepts, what a view and a copy return across the end of the storage, and what a reset leaves.
 * Reading takes two steps, since a view or a copy leaves the bytes in the ring and advance()
 * releases them.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "dsp/core/ByteRing.h"

namespace {

using dsp::ByteRing;

std::vector<uint8_t> counting(size_t n, uint8_t from = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(ByteRing, SizeIsThePowerOfTwoAtOrAboveTheRequest) {
    // A request of 0 or 1 still gives 2 bytes, the smallest size.
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {1000000, 1048576}};
    for (auto [request, size] : cases) {
        ByteRing ring(request);
        EXPECT_EQ(ring.size(), size) << request;
        EXPECT_EQ(ring.writable(), size);
        EXPECT_EQ(ring.readable(), 0u);
    }
}

TEST(ByteRing, WriteStopsWhenFull) {
    ByteRing ring(8);
    const std::vector<uint8_t> bytes = counting(10);
    EXPECT_EQ(ring.write(bytes.data(), 10), 8u);
    EXPECT_EQ(ring.readable(), 8u);
    EXPECT_EQ(ring.writable(), 0u);
    EXPECT_EQ(ring.write(bytes.data(), 1), 0u);
}

TEST(ByteRing, ViewEndsAtTheStorageEndAndCopyWraps) {
    ByteRing ring(8);
    const std::vector<uint8_t> first = counting(6, 100);
    ring.write(first.data(), 6);
    // Empties the ring but leaves both positions at 6, so the next four bytes straddle the end.
    ring.advance(6);
    const std::vector<uint8_t> second = counting(4, 1);  // lands at positions 6, 7, 0, 1
    ASSERT_EQ(ring.write(second.data(), 4), 4u);

    const ByteRing::View view = ring.readView();
    // From position 6 only 8 - 6 = 2 bytes are contiguous.
    ASSERT_EQ(view.length, 2u);
    EXPECT_EQ(view.data[0], 1);
    EXPECT_EQ(view.data[1], 2);

    // The filler shows any write past the four bytes copied.
    std::vector<uint8_t> out(6, 0xEE);
    EXPECT_EQ(ring.copyOut(out.data(), 4), 4u);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE}));
    EXPECT_EQ(ring.readable(), 4u);

    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(ring.copyOut(out.data(), 6), 4u);  // only what is readable
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE}));

    // The read position is now back at 0, where byte 3 lies.
    ring.advance(2);
    EXPECT_EQ(ring.readView().length, 2u);
    EXPECT_EQ(ring.readView().data[0], 3);
    EXPECT_EQ(ring.writable(), 6u);
}

TEST(ByteRing, ResetEmptiesWhateverWasHeld) {
    ByteRing ring(16);
    const std::vector<uint8_t> bytes = counting(13);
    ring.write(bytes.data(), 13);
    ring.advance(5);
    ring.reset();
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_EQ(ring.writable(), 16u);
    EXPECT_EQ(ring.readView().length, 0u);
    EXPECT_EQ(ring.write(bytes.data(), 13), 13u);
    EXPECT_EQ(ring.readView().data[0], 0);
}

}  // namespace
