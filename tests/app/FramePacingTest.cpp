#include <gtest/gtest.h>
#include <imgui.h>

#include "app/FramePacing.h"
#include "tests/support/HeadlessImGui.h"

namespace {

using gui::FramePacer;

constexpr double kPeriod = 1.0 / 60;

// A pacer whose last frame began at `start`, with earlier requests consumed.
FramePacer startedAt(double start) {
    FramePacer pacer(60);
    pacer.beforeFrame(start);
    pacer.frameStarted(start);
    return pacer;
}

TEST(FramePacing, IdleWaitsForEventsAndInputGivesFullRateUntilItSettles) {
    FramePacer pacer = startedAt(100);
    FramePacer::Wait w = pacer.beforeFrame(100.5);
    EXPECT_TRUE(w.waitForEvents);
    EXPECT_DOUBLE_EQ(w.timeoutSeconds, FramePacer::kIdleWaitSeconds);
    EXPECT_EQ(w.sleepSeconds, 0);

    // Input: the next frames follow one display period apart, however early the swap returned.
    pacer.noteWindowEvent(100.5);
    pacer.frameStarted(100.5);
    w = pacer.beforeFrame(100.505);
    EXPECT_FALSE(w.waitForEvents);
    EXPECT_NEAR(w.sleepSeconds, kPeriod - 0.005, 1e-9);
    pacer.frameStarted(100.5 + kPeriod);
    w = pacer.beforeFrame(100.5 + kPeriod + 0.030);  // a slow frame: no sleep
    EXPECT_FALSE(w.waitForEvents);
    EXPECT_EQ(w.sleepSeconds, 0);

    // Once the input has settled the loop waits again.
    pacer.frameStarted(100.5 + FramePacer::kSettleSeconds);
    w = pacer.beforeFrame(100.5 + FramePacer::kSettleSeconds + 0.002);
    EXPECT_TRUE(w.waitForEvents);
    EXPECT_NEAR(w.sleepSeconds + w.timeoutSeconds, FramePacer::kIdleWaitSeconds, 1e-9);
}

TEST(FramePacing, ContinuousRequestsHoldForOneFrameAndThenSettle) {
    FramePacer pacer = startedAt(10);
    double t = 10;
    for (int frame = 0; frame < 100; ++frame) {  // e.g. an acquisition running for 100 frames
        gui::requestContinuousFrames();
        t += kPeriod;
        const FramePacer::Wait w = pacer.beforeFrame(t);
        ASSERT_FALSE(w.waitForEvents) << frame;
        pacer.frameStarted(t);
    }
    // Not asked again: full rate for the settling time, then waiting.
    EXPECT_FALSE(pacer.beforeFrame(t + FramePacer::kSettleSeconds / 2).waitForEvents);
    EXPECT_TRUE(pacer.beforeFrame(t + FramePacer::kSettleSeconds + 0.001).waitForEvents);
}

TEST(FramePacing, FrameWithinShortensTheIdleWait) {
    const struct {
        double within;
        bool waits;
        double timeout;
    } cases[] = {
        {0.05, true, 0.05},
        {5.0, true, FramePacer::kIdleWaitSeconds},
        {0.0, false, 0},
        {-1.0, false, 0},
    };
    for (const auto& c : cases) {
        FramePacer pacer = startedAt(50);
        gui::requestFrameWithin(5.0);
        gui::requestFrameWithin(c.within);  // the soonest of several requests counts
        const FramePacer::Wait w = pacer.beforeFrame(51);
        EXPECT_EQ(w.waitForEvents, c.waits) << c.within;
        EXPECT_DOUBLE_EQ(w.timeoutSeconds, c.timeout) << c.within;
        // Consumed: the frame after waits as long as idle allows.
        EXPECT_DOUBLE_EQ(pacer.beforeFrame(52).timeoutSeconds, FramePacer::kIdleWaitSeconds) << c.within;
    }
}

TEST(FramePacing, DisplayPeriodFollowsTheRefreshRate) {
    EXPECT_DOUBLE_EQ(FramePacer(144).displayPeriod(), 1.0 / 144);
    EXPECT_DOUBLE_EQ(FramePacer(60).displayPeriod(), 1.0 / 60);
    for (int implausible : {0, -1, 5, 100000}) EXPECT_DOUBLE_EQ(FramePacer(implausible).displayPeriod(), 1.0 / 60);
}

TEST(FramePacing, AnUnchangedFrameIsShownOnlyAfterAnEventOrWhenFramesAreAsked) {
    FramePacer pacer;
    EXPECT_TRUE(pacer.shouldPresent(7)) << "the first frame";
    EXPECT_FALSE(pacer.shouldPresent(7));
    EXPECT_TRUE(pacer.shouldPresent(8)) << "something changed";
    EXPECT_FALSE(pacer.shouldPresent(8));
    pacer.noteWindowEvent(1);  // e.g. the window was uncovered
    EXPECT_TRUE(pacer.shouldPresent(8));
    EXPECT_FALSE(pacer.shouldPresent(8));
    gui::requestContinuousFrames();  // e.g. a read-back of this frame's pixels
    EXPECT_TRUE(pacer.shouldPresent(8));
    pacer.beforeFrame(2);
    EXPECT_FALSE(pacer.shouldPresent(8));
}

TEST(FramePacing, DrawDataHashFollowsWhatIsDrawn) {
    kvtest::HeadlessImGui imgui;
    auto frame = [&](const char* text, float x) {
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(x, 10));
        ImGui::Begin("w");
        ImGui::TextUnformatted(text);
        ImGui::End();
        imgui.endFrame();
        return gui::drawDataHash(*ImGui::GetDrawData());
    };
    frame("a", 10);  // the first frames size the window
    frame("a", 10);
    const std::uint64_t a = frame("a", 10);
    EXPECT_EQ(frame("a", 10), a);
    EXPECT_NE(frame("b", 10), a);
    EXPECT_NE(frame("a", 11), a);
    EXPECT_EQ(frame("a", 10), a);
}

}  // namespace
