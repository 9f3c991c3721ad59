/*
 * Paces the frame loop and skips frames that would show nothing new. Requests made while a frame
 * is built gather in `g_requests`; at the top of the next frame `beforeFrame` takes and clears
 * them and returns a sleep, then either an event wait or a poll. GLFW callbacks reach the same
 * pacer through `g_watched`. `shouldPresent` belongs between layout and the next wait, because it
 * still reads the requests of the frame just built.
 */
#include "app/FramePacing.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>

namespace gui {

namespace {

// What the current frame asked for, taken by the wait after it.
struct Requests {
    bool continuous = false;
    double within = std::numeric_limits<double>::infinity();
};
Requests g_requests;

// Not owned; null until `watchWindowEvents`. The pacer must outlive the callbacks that use it.
FramePacer* g_watched = nullptr;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

class Hasher {
public:
    void bytes(const void* data, size_t size) {
        mix(std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), size)));
    }
    template <typename T>
    void value(const T& v) {
        // Zeroed first, so the bytes a smaller type leaves unused do not vary the hash.
        std::uint64_t bits = 0;
        static_assert(sizeof(T) <= sizeof bits);
        std::memcpy(&bits, &v, sizeof v);
        mix(bits);
    }
    std::uint64_t result() const { return h_; }

private:
    void mix(std::uint64_t v) {
        h_ = (h_ ^ (v + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2))) * 0xff51afd7ed558ccdULL;
    }
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

void noteEvent() {
    if (g_watched) g_watched->noteWindowEvent(now());
}

}  // namespace

void requestContinuousFrames() { g_requests.continuous = true; }

// The earliest request wins: 0.1 then 0.5 leaves 0.1. A negative time counts as 0.
void requestFrameWithin(double seconds) { g_requests.within = std::min(g_requests.within, std::max(0.0, seconds)); }

FramePacer::FramePacer(int refreshHz) : period_(1.0 / (refreshHz >= 20 && refreshHz <= 500 ? refreshHz : 60)) {}

void FramePacer::noteWindowEvent(double now) {
    lastActivity_ = now;
    eventSinceShown_ = true;
}

FramePacer::Wait FramePacer::beforeFrame(double now) {
    const Requests asked = g_requests;
    g_requests = Requests{};
    if (asked.continuous) lastActivity_ = std::max(lastActivity_, now);

    // With a 1/60 s period and a last start 10 ms ago, about 6.7 ms remain to sleep; a late frame
    // sleeps 0.
    Wait wait;
    // Swap intervals are not honoured everywhere (virtual displays, some drivers, remote
    // sessions), so the loop itself keeps frames one display period apart.
    wait.sleepSeconds = std::max(0.0, lastStart_ + period_ - now);
    if (now - lastActivity_ < kSettleSeconds) return wait;
    // The sleep comes first and uses up part of the time: a request within 0.1 s and a 0.01 s
    // sleep leave a 0.09 s event wait.
    const double timeout = std::min(kIdleWaitSeconds, asked.within) - wait.sleepSeconds;
    if (timeout <= 0) return wait;
    wait.waitForEvents = true;
    wait.timeoutSeconds = timeout;
    return wait;
}

int primaryRefreshHz() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    return mode ? mode->refreshRate : 0;
}

bool FramePacer::shouldPresent(std::uint64_t drawHash) {
    if (!eventSinceShown_ && !g_requests.continuous && drawHash == shownHash_) return false;
    // Changed only when the frame is to be shown, so skipped frames keep being compared with the
    // one on screen.
    eventSinceShown_ = false;
    shownHash_ = drawHash;
    return true;
}

std::uint64_t drawDataHash(const ImDrawData& data) {
    Hasher h;
    for (float v : {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y,
                    data.FramebufferScale.x, data.FramebufferScale.y})
        h.value(v);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        h.bytes(list.VtxBuffer.Data, static_cast<size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        h.bytes(list.IdxBuffer.Data, static_cast<size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            for (float v : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}) h.value(v);
            h.value(cmd.TextureId);
            h.value(cmd.VtxOffset);
            h.value(cmd.IdxOffset);
            h.value(cmd.ElemCount);
            h.value(cmd.UserCallback);
            h.value(cmd.UserCallbackData);
        }
    }
    return h.result();
}

void watchWindowEvents(GLFWwindow* window, FramePacer& pacer) {
    // Set before the callbacks, which GLFW takes as plain function pointers; the lambdas can
    // capture nothing and find the pacer here.
    g_watched = &pacer;
    glfwSetCursorPosCallback(window, [](GLFWwindow*, double, double) { noteEvent(); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow*, int) { noteEvent(); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow*, int, int, int) { noteEvent(); });
    glfwSetScrollCallback(window, [](GLFWwindow*, double, double) { noteEvent(); });
    glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) { noteEvent(); });
    glfwSetCharCallback(window, [](GLFWwindow*, unsigned) { noteEvent(); });
    glfwSetDropCallback(window, [](GLFWwindow*, int, const char**) { noteEvent(); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow*, int) { noteEvent(); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow*, int, int) { noteEvent(); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { noteEvent(); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { noteEvent(); });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow*, int) { noteEvent(); });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float, float) { noteEvent(); });
}

void waitForNextFrame(FramePacer& pacer) {
    const FramePacer::Wait wait = pacer.beforeFrame(now());
    // Events arriving during this sleep stay queued for the GLFW call below, which runs the
    // callbacks and so updates the pacer's activity.
    if (wait.sleepSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait.sleepSeconds));
    if (wait.waitForEvents)
        glfwWaitEventsTimeout(wait.timeoutSeconds);
    else
        glfwPollEvents();
    // The clock is read again: the next period counts from the real start, not from before the
    // wait.
    pacer.frameStarted(now());
}

}  // namespace gui
