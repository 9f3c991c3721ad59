// The watch over a live stream whose bytes hold no frame, frame by frame of the interface.
#include <gtest/gtest.h>

#include <vector>

#include "gui/tabs/FrameSyncWatch.h"

namespace {

// One interface frame: its time, whether the engine acquires, its counters and the bytes the tab shows.
struct Step {
    double now;
    bool acquiring;
    // These are running totals, as the engine counts them, not amounts per interface frame. In the
    // last case dropped falls from 800 to 0 while acquiring stays true, and that fall is the only
    // sign the watch gets of a new start.
    uint64_t frames, warmup, dropped;
    uint64_t shown;
};

// The expected value is the bytes dropped since the last parsed frame, shown once a full second
// has passed. In the garbage case the last frame parses at 1.5 s with 30 bytes already dropped:
// 2.4 s is 0.9 s later and gives 0, 2.5 s is exactly 1 s later and gives 1000 - 30 = 970.
TEST(FrameSyncWatch, SaysSoOnlyAfterASecondOfBytesWithoutAFrame) {
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"stopped", {{0, false, 0, 0, 0, 0}, {5, false, 0, 0, 900, 0}}},
        {"no bytes", {{0, true, 0, 0, 0, 0}, {5, true, 0, 0, 0, 0}}},
        {"bytes but no frame for less than a second", {{0, true, 0, 0, 0, 0}, {0.99, true, 0, 0, 800, 0}}},
        {"bytes but no frame for a second and more, counted from the start",
         {{0, true, 0, 0, 200, 0}, {1.0, true, 0, 0, 800, 800}, {3, true, 0, 0, 2400, 2400}}},
        {"the peer falls silent: the line stays until a frame parses",
         {{0, true, 0, 0, 0, 0}, {2, true, 0, 0, 1600, 1600}, {9, true, 0, 0, 1600, 1600}}},
        {"a frame parses", {{0, true, 0, 0, 0, 0}, {2, true, 0, 0, 1600, 1600}, {2.1, true, 1, 0, 1700, 0}}},
        {"frames, then garbage: counted from the last frame",
         {{0, true, 0, 0, 0, 0},
          {1, true, 500, 0, 0, 0},
          {1.5, true, 700, 0, 30, 0},
          {2.4, true, 700, 0, 900, 0},
          {2.5, true, 700, 0, 1000, 970}}},
        {"frames that keep coming with a few dropped bytes between them",
         {{0, true, 0, 0, 0, 0}, {1, true, 10, 0, 5, 0}, {2, true, 20, 0, 9, 0}, {3, true, 30, 0, 14, 0}}},
        {"warm-up frames are parsed frames",
         {{0, true, 0, 0, 0, 0}, {1, true, 0, 600, 20, 0}, {2.5, true, 0, 1200, 40, 0}}},
        {"a stop ends the watch", {{0, true, 0, 0, 0, 0}, {2, true, 0, 0, 800, 800}, {2.1, false, 0, 0, 800, 0}}},
        {"a new start begins a new watch",
         {{0, true, 0, 0, 0, 0},
          {2, true, 0, 0, 800, 800},
          {2.1, true, 0, 0, 0, 0},
          {2.9, true, 0, 0, 300, 0},
          {3.1, true, 0, 0, 350, 350}}},
    };
    for (const auto& c : cases) {
        // The watch carries its reference time and counters from one step to the next, so each
        // case needs its own and the steps must run in order.
        gui::FrameSyncWatch watch;
        for (const Step& s : c.steps) {
            dsp::RunStats stats;
            stats.frames = s.frames;
            stats.warmupDiscarded = s.warmup;
            stats.droppedBytes = s.dropped;
            EXPECT_EQ(gui::unsyncedBytes(watch, s.acquiring, stats, s.now), s.shown) << c.what << " at " << s.now;
        }
    }
}

TEST(FrameSyncWatch, TheLineNamesTheSyncWordAndTheFrameLength) {
    dsp::FrameLayout layout;
    layout.analogChannels = 6;
    layout.digitalBits = 8;
    // The frame length is the sum of a 4-byte sync word, six analog samples of 2 bytes and one
    // byte for the 8 digital bits: 4 + 12 + 1 = 17.
    EXPECT_EQ(gui::noSyncLine(4096, layout), "收到的 4096 字节里没有一处同步字 0x5A5A5A5A（帧长 17 B）：检查帧格式");
}

}  // namespace
