/*
 * Builds the commands the engine receives from the settings the interface holds, and copies the
 * device choice between two configurations. The builders mostly copy field by field; the
 * exceptions are unit and type conversions, where a value is reshaped to fit the command. Nothing
 * is posted here, so the caller decides when a returned command goes to the engine.
 */
#include "gui/tabs/ApplyCommand.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace gui {

dsp::ApplyConfig applyCommandOf(const AppConfig& config, const dsp::FrameLayout& layout,
                                const std::vector<dsp::DerivedDef>& derived,
                                const std::vector<dsp::PowerGroup>& power) {
    dsp::ApplyConfig command;
    command.kind = uint8_t(config.kind);
    command.layout = layout;
    // Frames per second become microseconds per frame: 2000 gives 500. The rate must be above 0 by
    // now, which setCommRate keeps for entries made through it.
    command.framePeriodUs = 1000000.0 / config.commRate;
    command.infoChannel = config.infoChannel;
    command.windowSeconds = config.maxViewSeconds;
    command.framesPerRead = config.framesPerRead;
    command.warmupFrames = config.warmupFrames;

    command.ftDescription = config.ftDevice;
    command.ftLocationId = config.ftLocId;
    command.ftRole = config.ftRole;
    command.ftSystemClock = config.ftSysClk;
    command.ftSpiMode = config.ftSpiMode;

    command.serialPort = config.serial.port;
    command.serialBaud = config.serial.baud;
    command.serialDataBits = config.serial.dataBits;
    command.serialParity = config.serial.parity;
    command.serialStopBits = config.serial.stopBits;
    command.serialFlowControl = config.serial.flow;
    command.serialDtr = config.serial.dtr;
    command.serialRts = config.serial.rts;
    command.serialPurgeOnOpen = config.serial.purgeOnOpen;

    command.tcpHost = config.netHost;
    command.tcpPort = config.netPort;
    command.tcpConnectTimeoutMs = config.netConnectTimeoutMs;

    command.virtualSignalKind = config.signalClass;
    command.wave = waveOf(config);
    command.power = config.power;
    command.noise = config.noise;

    command.analogNames = config.analogNames;
    command.digitalNames = config.digitalNames;
    command.derived = derived;
    command.powerGroups = power;
    return command;
}

dsp::ArmTrigger armCommandOf(const TriggerArmParams& params, std::string configurationText) {
    const TriggerProfile& profile = params.profile;
    dsp::ArmTrigger command;
    command.sources = profile.sources;
    command.combine = uint8_t(profile.combine);
    command.preMs = profile.preMs;
    command.postMs = profile.postMs;
    // The command's limit is signed, so a larger unsigned count is capped first: 3000000000
    // becomes 2147483647 instead of turning negative in the cast.
    command.hitLimit = int32_t(std::min<uint32_t>(profile.maxHitsPerEpisode, INT32_MAX));
    command.report = profile.report;
    command.baseDir = params.dir;
    command.namePrefix = params.prefix;
    command.extraRootJson = std::move(configurationText);
    command.compress = params.compress;
    // Raised to 0 before the cast, because -1 would otherwise become 4294967295.
    command.zstdLevel = uint32_t(std::max(params.zstdLevel, 0));
    command.recordData = params.recordData;
    return command;
}

// Baud rate, parity and the other line settings stay as they are in `to`, as do the FT4222H role,
// clock and SPI mode.
void copyDeviceSelection(const AppConfig& from, AppConfig& to) {
    to.serial.port = from.serial.port;
    to.ftDevice = from.ftDevice;
    to.ftLocId = from.ftLocId;
    to.netHost = from.netHost;
    to.netPort = from.netPort;
    to.netConnectTimeoutMs = from.netConnectTimeoutMs;
}

}  // namespace gui
