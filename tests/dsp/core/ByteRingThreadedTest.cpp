/*
 * Sends 4 MiB from a writer thread through a 4096-byte ring to the test's own thread, about 1024
 * times around. Both sides compute the expected byte from its index, so they share nothing but the
 * ring.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "dsp/core/ByteRing.h"

namespace {

// The shifted term makes blocks of 256 differ: index 0 gives 0 and index 256 gives 1, so bytes
// displaced by a whole block show.
uint8_t patternByte(uint64_t index) { return static_cast<uint8_t>(index * 7 + (index >> 8)); }

// One writer and one reader over a small ring: every byte arrives once and in order.
TEST(ByteRingThreaded, EveryByteArrivesInOrder) {
    constexpr uint64_t kTotal = 4u << 20;
    dsp::ByteRing ring(4096);
    std::thread writer([&] {
        std::vector<uint8_t> chunk(1500);
        uint64_t sent = 0;
        while (sent < kTotal) {
            const uint64_t n = std::min<uint64_t>(chunk.size() - sent % 7, kTotal - sent);
            for (uint64_t i = 0; i < n; ++i) chunk[i] = patternByte(sent + i);
            uint64_t done = 0;
            while (done < n) {
                // A nearly full ring takes only part of the chunk; the rest is offered again.
                const uint64_t put = ring.write(chunk.data() + done, n - done);
                if (put == 0) std::this_thread::yield();
                done += put;
            }
            sent += n;
        }
    });

    // Mismatches are counted, not asserted, because leaving the test before join() would end the
    // process.
    uint64_t received = 0, mismatches = 0;
    std::vector<uint8_t> copy(700);
    while (received < kTotal) {
        // Alternate between parsing in place and copying across the wrap, as the parser thread does.
        uint64_t n = 0;
        if (received % 2 == 0) {
            const dsp::ByteRing::View view = ring.readView();
            for (uint64_t i = 0; i < view.length; ++i) mismatches += view.data[i] != patternByte(received + i);
            n = view.length;
        } else {
            n = ring.copyOut(copy.data(), copy.size());
            for (uint64_t i = 0; i < n; ++i) mismatches += copy[i] != patternByte(received + i);
        }
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        // Only after the comparison, since the writer may overwrite released bytes.
        ring.advance(n);
        received += n;
    }
    writer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.readable(), 0u);
}

}  // namespace
