#pragma once

#include <cstdint>

struct GLFWwindow;
struct ImDrawData;

// How the frame loop waits between frames, decided in this one place. The loop draws at the
// display's rate while something asks for frames or window input keeps arriving; otherwise it
// waits for window events with a short time-out and shows a frame only when it differs from
// the one on screen, so an idle program uses almost no processor.
//
// Whatever changes what is drawn without window input asks here, in every frame in which it
// needs it (a request holds for the wait after the current frame only). Interface thread only.
namespace gui {

// Frames follow at the display's rate and each is rendered: a running acquisition, playback, a
// pending pixel read-back (which reads the rendered frame), an animation, drawing through a draw
// callback whose output can change while the draw lists stay the same.
void requestContinuousFrames();

// The next frame comes no later than `seconds` from now, with or without input: a result that is
// polled, a text that changes with time. Only a time below the idle wait changes anything.
void requestFrameWithin(double seconds);

// The decision over values; times are seconds on a monotonic clock.
class FramePacer {
public:
    // Full rate for this long after window input or the last request for continuous frames, so
    // Dear ImGui settles (hover, popups sizing themselves, the modal fade) before the loop waits.
    static constexpr double kSettleSeconds = 0.25;
    // The longest wait for window events while idle: polled work (log lines from other threads,
    // results of background tasks, the device presence watch) shows within it.
    static constexpr double kIdleWaitSeconds = 0.25;

    // The display's refresh rate; 0 or an implausible rate counts as 60 Hz.
    explicit FramePacer(int refreshHz = 60);

    double displayPeriod() const { return period_; }

    // A window event arrived: input, focus, a resize or an exposure.
    void noteWindowEvent(double now);

    struct Wait {
        double sleepSeconds = 0;     // first: the rest of the display period since the last frame began
        bool waitForEvents = false;  // then: false takes the pending events and draws at once
        double timeoutSeconds = 0;   // the longest wait for events when waitForEvents
    };
    // Before a frame: takes the requests made during the frame before and says how to wait.
    Wait beforeFrame(double now);
    // The frame begins (after the wait).
    void frameStarted(double now) { lastStart_ = now; }

    // After a frame is laid out: whether to render and show it. False only when it would show
    // what is on screen already (the same draw-data hash), no window event came since that was
    // shown (an exposure needs drawing again) and nothing asked for continuous frames this frame.
    bool shouldPresent(std::uint64_t drawHash);

private:
    double period_;
    double lastStart_ = -1e9;
    double lastActivity_ = -1e9;
    bool eventSinceShown_ = true;
    std::uint64_t shownHash_ = 0;
};

// What a frame's draw data would put on screen, as a hash: vertices, indices, commands (clip
// rectangles, textures, callbacks) and the display rectangle.
std::uint64_t drawDataHash(const ImDrawData& data);

// The program's side over GLFW.
// The primary monitor's refresh rate, 0 when unknown.
int primaryRefreshHz();
// Install before Dear ImGui's GLFW back end, which chains the input callbacks it replaces.
void watchWindowEvents(GLFWwindow* window, FramePacer& pacer);
// In place of polling at the top of a frame: waits as the pacer decides, then takes the events.
void waitForNextFrame(FramePacer& pacer);

}  // namespace gui
