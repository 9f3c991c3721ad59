#include "gui/tabs/ApplyCommand.h"

namespace gui {

dsp::ApplyConfig applyCommandOf(const AppConfig& config, const dsp::FrameLayout& layout,
                                const std::vector<dsp::DerivedDef>& derived,
                                const std::vector<dsp::PowerGroup>& power) {
    dsp::ApplyConfig command;
    command.kind = uint8_t(config.kind);
    command.layout = layout;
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

void copyDeviceSelection(const AppConfig& from, AppConfig& to) {
    to.serial.port = from.serial.port;
    to.ftDevice = from.ftDevice;
    to.ftLocId = from.ftLocId;
    to.netHost = from.netHost;
    to.netPort = from.netPort;
    to.netConnectTimeoutMs = from.netConnectTimeoutMs;
}

}  // namespace gui
