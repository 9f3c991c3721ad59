// The tab bar in the real program: its three tabs, and the configuration tabs locked while the engine
// acquires.
#include <gtest/gtest.h>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;

// The brightest pixel of a rectangle, by the sum of its channels.
int brightest(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    int best = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = shot.at(x, y);
            best = std::max(best, c.r + c.g + c.b);
        }
    return best;
}

TEST_F(Program, TheTabBarOpensEachTabAndHandsALockedOneOverToTheDisplay) {
    ASSERT_EQ(run("frames 3\ndump-tab " + file("first.txt") + "\nscreenshot " + file("hardware.png") +
                  "\ntab source\nframes 3\ndump-tab " + file("source.txt") + "\ntab display\nframes 3\ndump-tab " +
                  file("display.txt") + "\ntab hardware\nframes 3\nacquire\nframes 3\ndump-tab " + file("kept.txt") +
                  "\nscreenshot " + file("locked.png") + "\ntab source\nframes 4\ndump-tab " + file("handed.txt") +
                  "\nacquire stop\nframes 2\ntab source\nframes 3\ndump-tab " + file("free.txt") +
                  "\nlanguage 1\nframes 3\nscreenshot " + file("english.png") + "\nclose\n"),
              0);
    EXPECT_EQ(lines(file("first.txt")), std::vector<std::string>{"hardware"});
    EXPECT_EQ(lines(file("source.txt")), std::vector<std::string>{"source"});
    EXPECT_EQ(lines(file("display.txt")), std::vector<std::string>{"display"});
    EXPECT_EQ(lines(file("kept.txt")), std::vector<std::string>{"hardware"}) << "open before the lock: stays open";
    EXPECT_EQ(lines(file("handed.txt")), std::vector<std::string>{"display"});
    EXPECT_EQ(lines(file("free.txt")), std::vector<std::string>{"source"});

    // The tab row and the hardware tab's line drawn; the line is dimmer while locked.
    const Screenshot hardware(file("hardware.png")), locked(file("locked.png"));
    EXPECT_GT(hardware.distinctColours(), 20u);
    EXPECT_GT(brightest(hardware, 16, 60, 300, 76), brightest(locked, 16, 60, 300, 76) + 30);
    EXPECT_GT(Screenshot(file("english.png")).distinctColours(), 20u);
}

}  // namespace
