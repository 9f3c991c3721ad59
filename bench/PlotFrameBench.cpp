// One interface frame with a plot panel following 16 traces of a real display store (10 s at
// 100 kS/s each), through rendering and glFinish, beside an empty frame of the same window in the
// same run; and the same frame while the view is panned over 20 s held. Needs a display: scripts/bench starts a virtual
// one when there is none.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "app/Theme.h"
#include "dsp/core/ChannelStore.h"
#include "gui/panels/WaveWidgetView.h"
#include "gui/plot/PlotStyle.h"

namespace {

constexpr int kWidth = 1600, kHeight = 900;
constexpr uint32_t kTraces = 16;
constexpr double kRate = 100000;
constexpr uint64_t kWindow = 1000000;  // 10 s
constexpr uint64_t kPerFrame = 1667;   // samples per trace a 60 Hz frame brings

// The window, the GL context, Dear ImGui with its back ends and the plot context, once per run.
class Gui {
public:
    static Gui& get() {
        static Gui gui;
        return gui;
    }
    bool ok() const { return window_ != nullptr; }

    // One frame of a window `width` wide at the top left, with `draw` inside, rendered and finished:
    // its seconds; `built` receives the seconds until the draw data was complete.
    template <class Draw>
    double frame(float width, Draw&& draw, double* built = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // nothing hovered
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, kHeight));
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        ImGui::Render();
        if (built) *built = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    Gui() {
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        window_ = glfwCreateWindow(kWidth, kHeight, "bench_plot_frame", nullptr, nullptr);
        if (!window_) return;
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(0);
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplGlfw_InitForOpenGL(window_, false);
        ImGui_ImplOpenGL3_Init("#version 330");
        gui::plot::createContext();
        gui::applyTheme(gui::kDefaultTheme);
    }
    ~Gui() {
        if (!window_) return;
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        gui::plot::destroyContext();
        ImGui::DestroyContext();
        glfwDestroyWindow(window_);
        glfwTerminate();
    }

    GLFWwindow* window_ = nullptr;
};

// 16 sines with noise and a spike now and then, `held` samples of each.
struct Store {
    explicit Store(uint64_t held = kWindow) {
        store.configure(kTraces, 0, held);
        run.configured = true;
        run.sampleRate = kRate;
        push(held);
    }
    void push(uint64_t count) {
        std::vector<float> x(count);
        for (uint32_t k = 0; k < kTraces; ++k) {
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t n = next + i;
                x[i] = float(1000 * std::sin(2 * M_PI * 50 * double(n) / kRate + k) + double((n * 2654435761u) % 97));
                if (n % 99991 == 0) x[i] = 5000;
            }
            store.onAnalog(uint16_t(k), x.data(), uint32_t(count));
        }
        next += count;
    }
    dsp::ChannelStore store;
    dsp::RunContext run;
    uint64_t next = 0;
};

Store& sharedStore() {
    static Store s;
    return s;
}

// Twice a window, so that a window panned back and forth stays inside what is held.
Store& panStore() {
    static Store s(2 * kWindow);
    return s;
}

// Pan: the view moves by 20 px a frame over held data, back and forth, as a drag moves it.
enum class Fetch { EveryFrame, Cached, NewData, Pan };

// Args: window seconds, frame width, fetch mode.
void plotFrame(benchmark::State& state) {
    Gui& g = Gui::get();
    if (!g.ok()) {
        state.SkipWithError("no display");
        return;
    }
    const float width = float(state.range(1));
    const Fetch mode = Fetch(state.range(2));
    Store& s = mode == Fetch::Pan ? panStore() : sharedStore();
    gui::WaveWidget w;
    w.windowSeconds = double(state.range(0));
    w.allottedHeight = kHeight - 40;
    for (uint16_t k = 0; k < kTraces; ++k) w.traces.push_back({k, "CH" + std::to_string(k + 1), 1.0, 0.0, false});
    gui::ToolbarContext context;
    context.running = true;
    context.maxWindowSeconds = 10;
    // A pan moves the view as the anchor of a following view does; the fetch is the same.
    const double held = double(s.next) / kRate, step = 20 * w.windowSeconds / width;
    context.anchored = mode == Fetch::Pan;
    context.anchorSeconds = held / 2;
    double direction = 1;
    const auto draw = [&] { gui::drawWaveWidget(w, s.store, s.run, nullptr, context); };
    for (int i = 0; i < 3; ++i) g.frame(width, draw);  // first fetches and fits
    uint64_t points = 0, frames = 0;
    double building = 0;
    for (auto _ : state) {
        if (mode == Fetch::EveryFrame) w.forceRedraw = true;
        if (mode == Fetch::NewData) s.push(kPerFrame);
        if (mode == Fetch::Pan) {
            if (std::fabs(context.anchorSeconds + direction * step - held / 2) > held / 4) direction = -direction;
            context.anchorSeconds += direction * step;
        }
        double built = 0;
        state.SetIterationTime(g.frame(width, draw, &built));
        building += built;
        points += w.pointsPlotted;
        ++frames;
    }
    const double n = double(std::max<uint64_t>(frames, 1));
    state.counters["points"] = double(points) / n;
    state.counters["build_ms"] = 1000 * building / n;  // fetch, level of detail and vertices
}

void emptyFrame(benchmark::State& state) {
    Gui& g = Gui::get();
    if (!g.ok()) {
        state.SkipWithError("no display");
        return;
    }
    const float width = float(state.range(0));
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    double building = 0, frames = 0;
    for (auto _ : state) {
        double built = 0;
        state.SetIterationTime(g.frame(width, [] {}, &built));
        building += built;
        ++frames;
    }
    state.counters["build_ms"] = 1000 * building / std::max(frames, 1.0);
}

}  // namespace

BENCHMARK(emptyFrame)->Arg(kWidth)->Arg(kWidth / 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plotFrame)
    ->ArgNames({"window_s", "width", "fetch"})
    ->ArgsProduct({{10, 1},
                   {kWidth, kWidth / 2},
                   {int(Fetch::EveryFrame), int(Fetch::Cached), int(Fetch::NewData), int(Fetch::Pan)}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
