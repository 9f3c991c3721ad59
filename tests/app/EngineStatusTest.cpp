/*
 * Fills an engine frame by hand, passes it with a device check to liveStatus, and compares the
 * resulting StatusInput field by field. One test sets nearly everything; the others leave most at
 * its default to pin down what an absent device, an idle engine and a freshly constructed one
 * report. The last test takes its frame from a real AcquisitionEngine through takeEngineFrame.
 */
#include <gtest/gtest.h>

#include "app/EngineStatus.h"

namespace {

TEST(EngineStatus, SnapshotsMapOntoTheStatusInput) {
    gui::EngineFrame f;
    f.context.configured = true;
    f.context.sampleRate = 20000;
    // With the sample rate above, the look-back depth is 200000 / 20000 = 10 s.
    f.context.capacity.pointsHeld = 200000;
    f.stats.state = 3;
    f.stats.droppedBytes = 5;
    // The two resync counters differ because they end up in different fields: this one in
    // lostSync, the next in resyncEvents.
    f.stats.resyncs = 2;
    f.stats.initialResyncs = 7;
    f.stats.lastError = "串口读取失败";
    f.record.running = true;
    f.record.rawBytes = 1572864;
    f.record.error = "磁盘已满";
    f.trigger.armed = true;
    f.trigger.episodeOpen = true;
    f.trigger.episodes = 3;
    f.trigger.hits = 40;
    // Differs from the 3 episodes above, so the expectation on triggerEpisodes shows which counter
    // was taken.
    f.trigger.runEpisodes = 1;
    f.trigger.lastEpisodeDir = "/rec/t1";
    f.device = {"SerialPort", "/dev/ttyUSB0"};
    f.acquiring = true;
    f.deviceOpen = true;
    const gui::StatusInput in = gui::liveStatus(f, {true, true, "/dev/ttyUSB0 · 115200 8N1 · 无流控"});
    EXPECT_TRUE(in.configApplied && in.live && in.acquiring && in.deviceError && in.recording);
    EXPECT_FALSE(in.playback);
    EXPECT_EQ(in.sourceLabel, "实时设备");
    EXPECT_DOUBLE_EQ(in.rateHz, 20000);
    EXPECT_DOUBLE_EQ(in.lookbackSec, 10);
    EXPECT_EQ(in.droppedBytes, 5u);
    EXPECT_EQ(in.lostSync, 2u);
    EXPECT_EQ(in.resyncEvents, 7u);
    EXPECT_EQ(in.recordBytes, 1572864u);
    EXPECT_EQ(in.lastError, "串口读取失败");
    EXPECT_EQ(in.recordError, "磁盘已满");
    EXPECT_TRUE(in.triggerArmed && in.triggerCapturing);
    EXPECT_EQ(in.triggerEpisodes, 3u) << "totals under the configuration, not since arming";
    EXPECT_EQ(in.triggerHits, 40u);
    EXPECT_EQ(in.triggerLastDir, "/rec/t1");
    EXPECT_TRUE(in.deviceKnown && in.deviceChecked && in.devicePresent && in.deviceOpen);
    EXPECT_EQ(in.deviceType, "SerialPort");
    EXPECT_EQ(in.deviceDetail, "/dev/ttyUSB0");
    EXPECT_EQ(in.deviceNote, "/dev/ttyUSB0 · 115200 8N1 · 无流控");
}

TEST(EngineStatus, AMissingDeviceIsCheckedAndAbsentWithTheWatchLine) {
    const gui::StatusInput in = gui::liveStatus(gui::EngineFrame{}, {true, false, "/dev/ttyUSB0 现在不在清单上"});
    EXPECT_TRUE(in.deviceChecked);
    EXPECT_FALSE(in.devicePresent);
    EXPECT_EQ(in.deviceNote, "/dev/ttyUSB0 现在不在清单上");
}

TEST(EngineStatus, IdleEngine) {
    gui::EngineFrame f;
    // Dividing by the rate would give 50 / 0.5 = 100 s; the expected look-back is 50.
    f.context.capacity.pointsHeld = 50;
    f.context.sampleRate = 0.5;  // at or below 1 Hz the depth counts as seconds
    const gui::StatusInput in = gui::liveStatus(f, {});
    EXPECT_FALSE(in.configApplied);
    EXPECT_DOUBLE_EQ(in.lookbackSec, 50);
    EXPECT_FALSE(in.deviceKnown || in.deviceChecked || in.deviceError);
}

TEST(EngineStatus, ANewEngineIsUnconfiguredAndStopped) {
    dsp::AcquisitionEngine engine;
    const gui::StatusInput in = gui::liveStatus(gui::takeEngineFrame(engine), {});
    EXPECT_FALSE(in.configApplied);
    EXPECT_FALSE(in.acquiring);
    EXPECT_FALSE(in.deviceError);
    EXPECT_FALSE(in.recording);
    // An unconfigured engine still yields one status item rather than an empty list.
    EXPECT_EQ(gui::statusItems(in).size(), 1u);
}

}  // namespace
