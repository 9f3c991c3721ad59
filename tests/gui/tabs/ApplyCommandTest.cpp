/*
 * Checks how the interface's settings become engine commands. One filled-in draft serves two
 * tests: applyCommandOf has to carry its values into an ApplyConfig, and copyDeviceSelection has
 * to take over only the part that picks a device. The arming test fills its own parameters and
 * checks which of two storage settings wins and how values out of range are limited. A value that
 * differs from the default makes a forgotten copy show up as a mismatch.
 */
#include <gtest/gtest.h>

#include "dsp/engine/SourceFactory.h"
#include "gui/tabs/ApplyCommand.h"

namespace {

// A draft with every field away from its default.
gui::AppConfig everyFieldSet() {
    gui::AppConfig c;
    c.kind = dsp::DeviceKind::Tcp;
    // Together with overSample this gives the derived numbers checked later: 1e6 / 2500 = 400
    // microseconds a frame, and 2500 * 2 = 5000 samples a second.
    c.commRate = 2500;
    c.overSample = 2;
    c.digitalBits = 8;
    c.analogCount = 2;
    c.analogType = dsp::SampleType::Int32;
    c.bigEndian = true;
    c.msbFirst = true;
    c.infoChannel = 1;
    // Eight names for the eight digitalBits, and below them two names for the two analog channels.
    c.digitalNames = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"};
    c.analogNames = {"u", "i"};
    c.maxViewSeconds = 2.5;
    c.framesPerRead = 64;
    c.warmupFrames = 7;
    c.ftDevice = "FT4222 A";
    c.ftLocId = 0x1234;
    c.ftRole = 1;
    c.ftSysClk = 3;
    c.ftSpiMode = 2;
    c.serial = {"/dev/ttyUSB3", 57600, 7, 2, 2, 1, false, false, false};
    c.netHost = "10.1.2.3";
    c.netPort = 4000;
    c.netConnectTimeoutMs = 1500;
    c.signalClass = 1;
    c.power.wiring = dsp::PowerWiring::ThreeWire;
    c.power.phaseOrder = "acb";
    c.power.nominalHz = 60;
    c.waveShape = 1;
    c.waveAmplitude = 200;
    c.waveFreqHz = 13;
    c.wavePhaseStep = 0.25;
    c.digitalFlipHz = 3;
    c.digitalPhaseStep = 0.5;
    c.harmonics[1] = {3, 20, 0.5};
    c.noise = {true, -1, 2, 9, {0, 1}};
    return c;
}

TEST(ApplyCommand, CarriesTheDraftTheLayoutAndTheLists) {
    const gui::AppConfig c = everyFieldSet();
    dsp::FrameLayout layout;
    std::string error;
    // The layout is built from the same draft, so the command and the layout passed with it agree.
    // The rest of the test is pointless if this fails, hence the ASSERT.
    ASSERT_TRUE(gui::buildFrameLayout(c, layout, error)) << error;
    dsp::DerivedDef def;
    def.id = "d1";
    dsp::PowerGroup group;
    group.id = "pa";
    const dsp::ApplyConfig command = gui::applyCommandOf(c, layout, {def}, {group});

    EXPECT_EQ(command.kind, 4);
    EXPECT_EQ(command.layout, layout);
    EXPECT_EQ(command.framePeriodUs, 400.0);
    EXPECT_EQ(command.infoChannel, 1);
    EXPECT_EQ(command.windowSeconds, 2.5);
    EXPECT_EQ(command.framesPerRead, 64u);
    EXPECT_EQ(command.warmupFrames, 7u);
    EXPECT_FALSE(command.freeRun);
    EXPECT_FALSE(command.counterPattern);
    // The bridge and serial fields are carried although the draft selects Tcp, so the command does
    // not depend on the kind for what it holds.
    EXPECT_EQ(command.ftDescription, "FT4222 A");
    EXPECT_EQ(command.ftLocationId, 0x1234u);
    EXPECT_EQ(command.ftRole, 1);
    EXPECT_EQ(command.ftSystemClock, 3);
    EXPECT_EQ(command.ftSpiMode, 2);
    // Converts the command back into serial settings and compares them whole, so a field lost in
    // either direction shows.
    EXPECT_EQ(dsp::serialSettingsOf(command), c.serial);
    EXPECT_EQ(command.tcpHost, "10.1.2.3");
    EXPECT_EQ(command.tcpPort, 4000);
    EXPECT_EQ(command.tcpConnectTimeoutMs, 1500u);
    EXPECT_EQ(command.virtualSignalKind, 1);
    EXPECT_EQ(command.wave.shape, 1);
    EXPECT_EQ(command.wave.amplitude, 200);
    EXPECT_EQ(command.wave.frequencyHz, 13);
    EXPECT_EQ(command.wave.harmonics, c.harmonics);
    EXPECT_EQ(command.wave.sampleRate, 5000.0);
    EXPECT_EQ(command.power, c.power);
    EXPECT_EQ(command.noise, c.noise);
    EXPECT_EQ(command.analogNames, c.analogNames);
    EXPECT_EQ(command.digitalNames, c.digitalNames);
    ASSERT_EQ(command.derived.size(), 1u);
    EXPECT_EQ(command.derived[0].id, "d1");
    ASSERT_EQ(command.powerGroups.size(), 1u);
    EXPECT_EQ(command.powerGroups[0].id, "pa");
}

TEST(ApplyCommand, ArmingTakesTheProfileAndTheEditedStorage) {
    gui::TriggerArmParams params;
    params.profile.sources.resize(2);
    params.profile.sources[1].channel = 5;
    params.profile.combine = dsp::TriggerCombine::Or;
    params.profile.preMs = 12;
    params.profile.postMs = 34;
    params.profile.maxHitsPerEpisode = 7;
    params.profile.report.name = "r";
    params.profile.baseDir = "/ignored";  // the profile's own storage settings are not the edited ones
    // Set opposite to params.compress below, so that the result tells which of the two was used.
    params.profile.compress = false;
    params.dir = "/tmp/x";
    params.prefix = "p";
    params.compress = true;
    params.zstdLevel = 9;
    params.recordData = false;
    dsp::ArmTrigger command = gui::armCommandOf(params, "{}");
    EXPECT_EQ(command.sources.size(), 2u);
    EXPECT_EQ(command.sources[1].channel, 5);
    EXPECT_EQ(command.combine, 1);
    EXPECT_EQ(command.preMs, 12);
    EXPECT_EQ(command.postMs, 34);
    EXPECT_EQ(command.hitLimit, 7);
    EXPECT_EQ(command.report.name, "r");
    EXPECT_EQ(command.baseDir, "/tmp/x");
    EXPECT_EQ(command.namePrefix, "p");
    EXPECT_TRUE(command.compress);
    EXPECT_EQ(command.zstdLevel, 9u);
    EXPECT_FALSE(command.recordData);
    EXPECT_EQ(command.extraRootJson, "{}");
    // The parameters set no shard or block size, so the command has to keep its own defaults.
    EXPECT_EQ(command.shardBytes, dsp::ArmTrigger{}.shardBytes);
    EXPECT_EQ(command.blockBytes, dsp::ArmTrigger{}.blockBytes);

    // Values the command's types cannot hold stay refusable instead of wrapping.
    params.profile.maxHitsPerEpisode = UINT32_MAX;
    // Converted to unsigned, -4 would become 4294967292, so it is expected as 0.
    params.zstdLevel = -4;
    command = gui::armCommandOf(params, "");
    EXPECT_EQ(command.hitLimit, INT32_MAX);
    EXPECT_EQ(command.zstdLevel, 0u);
}

TEST(ApplyCommand, DeviceSelectionIsThePortTheBridgeAndTheAddress) {
    const gui::AppConfig from = everyFieldSet();
    gui::AppConfig to;
    gui::copyDeviceSelection(from, to);
    // Starts from the defaults and sets only the fields that should be copied. Comparing the whole
    // configuration then also catches a field copied too many, such as the baud rate 57600 or
    // ftRole.
    gui::AppConfig expected;
    expected.serial.port = "/dev/ttyUSB3";
    expected.ftDevice = "FT4222 A";
    expected.ftLocId = 0x1234;
    expected.netHost = "10.1.2.3";
    expected.netPort = 4000;
    expected.netConnectTimeoutMs = 1500;
    EXPECT_EQ(to, expected);
}

}  // namespace
