/*
 * Checks the values the toolbar works from, which are built in two steps. buildToolbarContext
 * turns the inputs of a page, such as the run context, the applied configuration, power fits and
 * playback data, into one context; canvasToolbarContext then derives from it a context for a
 * single canvas with its own stillness, anchor and window bound. The first two tests cover live
 * sources, power events and playback, and the last one changes a page and a canvas step by step.
 */
#include <gtest/gtest.h>

#include "gui/canvas/ToolbarContext.h"

namespace {

// Shared starting point for the live cases: 10 kHz gives a frame period of 1e-4 s, and 8 s of held
// data becomes the buffer length.
dsp::RunContext configured() {
    dsp::RunContext run;
    run.configured = true;
    run.sampleRate = 10000;
    run.frameRate = 10000;
    run.capacity.secondsHeld = 8;
    run.infoChannel = 3;
    run.layout.sampleType = dsp::SampleType::Int16;
    return run;
}

TEST(ToolbarContext, BuiltFromWhatTheSourceDoes) {
    // Before any configuration: the fallbacks, no detail.
    gui::ToolbarInputs none;
    none.deviceTypeName = "虚拟设备";
    const gui::ToolbarContext blank = gui::buildToolbarContext(none);
    EXPECT_FALSE(blank.configured);
    // Without a configuration the buffer and the longest window fall back to 10 s, and the source
    // name stays empty although a device type name was given.
    EXPECT_EQ(blank.bufferSeconds, 10.0);
    EXPECT_EQ(blank.maxWindowSeconds, 10.0);
    EXPECT_EQ(blank.storeDepthSeconds, 0.0);
    EXPECT_EQ(blank.framePeriodSeconds, 0.0);
    EXPECT_EQ(blank.deviceDetail, "");
    EXPECT_EQ(blank.sourceName, "");
    EXPECT_FALSE(blank.liveReady);

    // Live, by the applied configuration's kind.
    dsp::ApplyConfig tcp;
    tcp.kind = uint8_t(dsp::DeviceKind::Tcp);
    tcp.tcpHost = "bench-7";
    tcp.tcpPort = 5025;
    dsp::ApplyConfig serial;
    serial.kind = uint8_t(dsp::DeviceKind::Serial);
    serial.serialPort = "/dev/ttyUSB0";
    dsp::ApplyConfig quiet = tcp;
    // Without a host the detail is empty, not a lone port such as ":5025".
    quiet.tcpHost.clear();
    struct Case {
        const dsp::ApplyConfig* applied;
        const char* detail;
    };
    dsp::ApplyConfig virtualDevice;
    // The inputs hold a pointer to the configuration, so these objects live as long as the loop.
    // The serial case sets only the port; the rest of its text comes from the defaults of
    // ApplyConfig.
    const Case cases[] = {{&virtualDevice, "虚拟硬件"},
                          {&tcp, "bench-7:5025"},
                          {&quiet, ""},
                          {&serial, "/dev/ttyUSB0 · 115200 8N1 · 无流控"}};
    for (const Case& c : cases) {
        gui::ToolbarInputs in;
        in.running = true;
        in.context = configured();
        in.storeDepthSamples = 131072;
        in.deviceTypeName = "虚拟设备";
        in.applied = c.applied;
        const gui::ToolbarContext live = gui::buildToolbarContext(in);
        EXPECT_EQ(live.deviceDetail, c.detail);
        EXPECT_TRUE(live.liveReady);
        EXPECT_EQ(live.sourceName, "虚拟设备");
        EXPECT_EQ(live.bufferSeconds, 8.0);
        EXPECT_EQ(live.maxWindowSeconds, 8.0);
        // Store depth is samples over rate, 131072 / 10000 = 13.1072 s, and is separate from the 8
        // s buffer.
        EXPECT_DOUBLE_EQ(live.storeDepthSeconds, 13.1072);
        EXPECT_DOUBLE_EQ(live.framePeriodSeconds, 1e-4);
        EXPECT_EQ(live.infoChannel, 3);
        EXPECT_EQ(live.sampleTypeName, "Int16");
        EXPECT_EQ(live.sourceKind, c.applied->kind);
    }

    // A buffer below the floor counts as 0.05 s.
    gui::ToolbarInputs tiny;
    tiny.context = configured();
    tiny.context.capacity.secondsHeld = 0.001;
    EXPECT_EQ(gui::buildToolbarContext(tiny).bufferSeconds, 0.05);
}

TEST(ToolbarContext, PowerEventMarksPairGroupsWithDetectedFits) {
    gui::ToolbarInputs in;
    in.context = configured();
    dsp::PowerStageInfo a, b, c;
    a.groupId = "pa";
    a.groupName = "A 相";
    a.frequencySlot = 9;
    a.phaseSlot = 10;
    b.groupId = "pb";
    c.groupId = "pc";
    c.groupName = "无相角";
    c.frequencySlot = 12;  // no "theta": -1
    in.context.powerStages = {a, b, c};
    dsp::EventFit hit;
    hit.detected = true;
    hit.t0 = 1.5;
    hit.f0 = 50;
    hit.f1 = 49.5;
    hit.tau = 0.12;
    hit.phaseJumpDeg = 7;
    hit.confidence = 0.9;
    dsp::EventFit miss;
    // Fits and groups are paired by index: fit 0 goes to pa, the miss drops pb, fit 2 goes to pc.
    // Event 1 therefore belongs to group 2, and an event's index must not be used as a group
    // index.
    in.powerFits = {hit, miss, hit, hit};  // the fourth has no group
    const gui::ToolbarContext live = gui::buildToolbarContext(in);
    ASSERT_EQ(live.powerEvents.size(), 2u);
    EXPECT_EQ(live.powerEvents[0].groupId, "pa");
    EXPECT_EQ(live.powerEvents[0].frequencyChannel, 9);
    EXPECT_EQ(live.powerEvents[0].phaseChannel, 10);
    // The fit's tau is in seconds, so 0.12 becomes 120 ms.
    EXPECT_DOUBLE_EQ(live.powerEvents[0].rampMs, 120);
    EXPECT_EQ(live.powerEvents[1].groupName, "无相角");
    EXPECT_EQ(live.powerEvents[1].phaseChannel, -1);
    EXPECT_EQ(live.powerEvents[1].timeSeconds, 1.5);

    // During playback the times are on the recording's axis and the live fields are off.
    in.playback = true;
    in.loadedStartSeconds = 100;
    in.recordingSeconds = 3600;
    in.loadCapacitySeconds = 20;
    in.crowdingCanvasTitle = "画布 2";
    // A made-up address with no engine behind it. The builder may pass it on or drop it, but
    // reading through it would crash the test.
    dsp::AcquisitionEngine* engine = reinterpret_cast<dsp::AcquisitionEngine*>(0x1);
    in.engine = engine;
    in.terminalRawMode = true;
    const gui::ToolbarContext played = gui::buildToolbarContext(in);
    // The fit's 1.5 s is relative to the loaded part, which starts at 100 s of the recording.
    EXPECT_EQ(played.powerEvents[0].timeSeconds, 101.5);
    EXPECT_EQ(played.timeOriginSeconds, 100);
    EXPECT_EQ(played.sourceName, "文件回放");
    EXPECT_EQ(played.engine, nullptr);
    EXPECT_FALSE(played.liveReady);
    EXPECT_FALSE(played.terminalRawMode);
    EXPECT_EQ(played.infoChannel, -1);
    EXPECT_EQ(played.crowdingCanvasTitle, "画布 2");
    EXPECT_EQ(played.recordingSeconds, 3600);
    EXPECT_EQ(played.loadCapacitySeconds, 20);
}

TEST(ToolbarContext, EachCanvasGetsItsOwnStillnessWindowAndAnchor) {
    gui::ToolbarContext page;
    page.bufferSeconds = page.maxWindowSeconds = 2.0;
    gui::WaveCanvas canvas;
    gui::Panel spectro;
    spectro.kind = gui::PanelKind::Spectro;
    spectro.spectro = std::make_unique<gui::SpectroPanel>();
    // 4096 raw samples per FFT at 10 kHz, a hop of 1024: 0.3072 s of history before the view.
    spectro.spectro->plan.ok = true;
    // One FFT spans 4096 samples and its last hop of 1024 lies in the view, which leaves (4096 -
    // 1024) / 10000 = 0.3072 s before it.
    spectro.spectro->plan.sampleRate = 10000;
    spectro.spectro->plan.rawSamplesPerFft = 4096;
    spectro.spectro->plan.hop = 1024;

    struct Case {
        bool running, playback, frozen, still, anchored;
    };
    const Case cases[] = {
        {false, false, false, true, false},  // a stopped live source stands still
        {true, false, false, false, false}, {true, false, true, true, false},
        {false, true, false, false, true},  // playback: still only when frozen
        {false, true, true, true, false},
    };
    for (const Case& c : cases) {
        page.running = c.running;
        page.playback = c.playback;
        canvas.frozen = c.frozen;
        // A canvas is still when it is frozen or when neither a live run nor playback is going on.
        // It is anchored only in playback and while not frozen.
        const gui::ToolbarContext own = gui::canvasToolbarContext(page, canvas);
        EXPECT_EQ(own.still, c.still) << c.running << c.playback << c.frozen;
        EXPECT_EQ(own.anchored, c.anchored) << c.running << c.playback << c.frozen;
    }

    canvas.viewPos = 12;
    canvas.dragPos = 14;
    // The anchor follows viewPos until a drag starts and dragPos while it lasts. The last case
    // above left the canvas frozen in playback, and the anchor time is filled in all the same.
    EXPECT_EQ(gui::canvasToolbarContext(page, canvas).anchorSeconds, 12);
    canvas.dragging = true;
    EXPECT_EQ(gui::canvasToolbarContext(page, canvas).anchorSeconds, 14);

    // The plot sliders' bound is the buffer less the spectrograms' pre-roll, never below 0.05 s.
    EXPECT_EQ(gui::canvasToolbarContext(page, canvas).maxWindowSeconds, 2.0);
    // After this move the spectrogram belongs to the canvas, so later lines reach it through
    // canvas.panels.
    canvas.panels.push_back(std::move(spectro));
    const double preRoll = gui::canvasToolbarContext(page, canvas).preRollSeconds;
    EXPECT_DOUBLE_EQ(preRoll, 0.3072);
    EXPECT_DOUBLE_EQ(gui::canvasToolbarContext(page, canvas).maxWindowSeconds, 2.0 - 0.3072);
    // The buffer less the pre-roll is now 0, which the floor raises to 0.05 s.
    page.bufferSeconds = preRoll;  // the pre-roll takes the whole buffer
    EXPECT_EQ(gui::canvasToolbarContext(page, canvas).maxWindowSeconds, 0.05);

    // A frozen copy in a plot or a spectrogram is a snapshot of the canvas.
    EXPECT_FALSE(gui::canvasToolbarContext(page, canvas).snapshot);
    canvas.panels[0].spectro->hasSnapshot = true;
    EXPECT_TRUE(gui::canvasToolbarContext(page, canvas).snapshot);
}

}  // namespace
