#pragma once

// What the spectrogram tests share: a display store filled by the virtual device's sine through the
// frame parser, its run context, plans and analyzers, and the panels' frames with a plot context.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/FrameParser.h"
#include "dsp/core/RunContext.h"
#include "dsp/processing/SpectraCore.h"
#include "dsp/sources/VirtualDevice.h"
#include "gui/plot/PlotStyle.h"
#include "tests/gui/panels/PanelFrames.h"

namespace spectrotest {

constexpr double kRate = 10000;  // sample points per second of the virtual device below

inline dsp::FrameLayout oneChannel() {
    dsp::FrameLayout layout;
    layout.analogChannels = 1;
    layout.sampleType = dsp::SampleType::Int16;
    return layout;
}

inline dsp::RunContext contextOf(double rate = kRate) {
    dsp::RunContext context;
    context.layout = oneChannel();
    context.sampleRate = rate;
    context.configured = true;
    return context;
}

// The virtual device's sine, free running at kRate, parsed into a store as the engine would.
class SineSource {
public:
    SineSource(double frequencyHz, double amplitude) {
        dsp::VirtualDevice::Config config;
        config.layout = oneChannel();
        config.framePeriodUs = 1e6 / kRate;
        config.framesPerRead = 1u << 20;
        config.freeRun = true;
        config.wave.shape = dsp::kWaveSine;
        config.wave.frequencyHz = frequencyHz;
        config.wave.amplitude = amplitude;
        device_.configure(config);
        std::string error;
        EXPECT_TRUE(device_.open(error)) << error;
        parser_.frameCap = 1u << 20;
    }
    // Appends `frames` sample points to the store.
    void feed(dsp::ChannelStore& store, uint32_t frames) {
        std::vector<uint8_t> bytes(size_t(frames) * oneChannel().frameBytes());
        uint32_t got = 0;
        ASSERT_TRUE(device_.read(bytes.data(), uint32_t(bytes.size()), got, 20));
        ASSERT_EQ(got, bytes.size());
        size_t at = 0;
        while (at < bytes.size()) {
            const uint32_t used = parser_.parse(bytes.data() + at, bytes.size() - at, store);
            ASSERT_GT(used, 0u) << parser_.lastError();
            at += used;
        }
    }

private:
    dsp::VirtualDevice device_;
    dsp::FrameParser parser_{oneChannel()};
};

inline dsp::SpectraPlan planOf(double resolution, double maxFrequency, dsp::SpectraWindow window, double rate = kRate,
                               uint32_t height = 300) {
    dsp::SpectraRequest r;
    r.sampleRate = rate;
    r.resolution = resolution;
    r.maxFrequency = maxFrequency;
    r.window = window;
    r.viewSpan = 1.0;
    r.width = 800;
    r.height = height;
    return dsp::makeSpectraPlan(r);
}

// The panels' headless frames with a plot context, and typing into a text input.
class Frames : public panelstest::PanelFrames {
public:
    explicit Frames(float width = 1100, float height = 600) : PanelFrames(width, height) {
        plot_ = gui::plot::createContext();
    }
    ~Frames() { gui::plot::destroyContext(plot_); }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;

    // Clicks a text input (its text is then selected) and types `text` over it.
    void type(ImVec2 at, const std::string& text, const std::function<void()>& draw) {
        click(at, draw);
        for (char c : text) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
            frame(draw, at);
        }
        frame(draw, ImVec2(-1, -1), false);
    }

private:
    gui::plot::Context* plot_ = nullptr;
};

}  // namespace spectrotest
