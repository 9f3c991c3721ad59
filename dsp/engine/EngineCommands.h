#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/ParseSink.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/processing/TriggerCore.h"
#include "dsp/recording/Recorder.h"
#include "dsp/recording/TriggerRecorder.h"
#include "dsp/sources/ByteSource.h"
#include "dsp/sources/PowerInject.h"
#include "dsp/sources/PowerSignal.h"
#include "dsp/sources/VirtualConfig.h"

namespace dsp {

// A whole acquisition configuration. The settings of every source kind travel together; only those
// of `kind` are used.
struct ApplyConfig {
    uint8_t kind = uint8_t(DeviceKind::Virtual);
    FrameLayout layout;
    double framePeriodUs = 50.0;
    int32_t infoChannel = -1;
    double windowSeconds = 10.0;
    uint32_t framesPerRead = 0;  // 0: the read-chunk plan chooses
    uint32_t warmupFrames = 0;
    bool freeRun = false;
    bool counterPattern = false;

    std::string ftDescription;
    uint32_t ftLocationId = 0;
    uint8_t ftRole = 0;
    uint8_t ftSystemClock = 0;
    uint8_t ftSpiMode = 0;

    std::string serialPort;
    uint32_t serialBaud = 115200;
    uint8_t serialDataBits = 8;
    uint8_t serialParity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t serialStopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t serialFlowControl = 0;
    bool serialDtr = true;
    bool serialRts = true;
    bool serialPurgeOnOpen = true;

    std::string tcpHost;
    uint16_t tcpPort = 51888;
    uint32_t tcpConnectTimeoutMs = 3000;

    uint8_t virtualSignalKind = 0;  // 0 waveform, 1 three-phase power signal
    WaveConfig wave;
    PowerSignalConfig power;
    NoiseConfig noise;

    std::vector<std::string> analogNames;
    std::vector<std::string> digitalNames;
    std::vector<DerivedDef> derived;
    std::vector<PowerGroup> powerGroups;
};

struct StartAcquire {};
struct StopAcquire {};
struct ResetError {};

// The external tap is owned by the caller; null removes it.
struct SetTap {
    IParseSink* sink = nullptr;
};

struct StartNormalRecord {
    std::string directory;
    std::string namePrefix;
    uint64_t shardBytes = kDefaultShardBytes;  // 0 means the default
    std::string extraRootJson;
    bool compress = false;
    uint32_t zstdLevel = 3;
    uint32_t blockBytes = kDefaultBlockRawBytes;
};

struct StopNormalRecord {};

struct ArmTrigger {
    std::vector<TriggerDef> sources;
    uint8_t combine = uint8_t(TriggerCombine::And);
    double preMs = 500.0;
    double postMs = 2000.0;
    int32_t hitLimit = 10;
    TriggerReportConfig report;
    std::string baseDir;
    std::string namePrefix;
    uint64_t shardBytes = kDefaultShardBytes;  // 0 means the default
    std::string extraRootJson;
    bool compress = false;
    uint32_t zstdLevel = 3;
    uint32_t blockBytes = kDefaultBlockRawBytes;
    bool recordData = true;
};

struct DisarmTrigger {};

struct InjectSpikes {
    std::vector<SpikeSpec> spikes;
};

struct InjectPower {
    PowerInject inject;
};

struct SetTerminalRawMode {
    bool on = false;
};

struct TerminalWrite {
    std::vector<uint8_t> bytes;
};

struct SetTerminalPeriodic {
    bool enabled = false;
    uint32_t periodMs = 0;
    std::vector<uint8_t> payload;
};

// Only its sequence number matters.
struct SyncPoint {};

// The variant index is part of the interface: keep this order.
using EngineCommand = std::variant<ApplyConfig, StartAcquire, StopAcquire, ResetError, SetTap, StartNormalRecord,
                                   StopNormalRecord, ArmTrigger, DisarmTrigger, InjectSpikes, InjectPower,
                                   SetTerminalRawMode, TerminalWrite, SetTerminalPeriodic, SyncPoint>;

struct SpikeAck {
    bool ok = false;
    uint64_t sequence = 0;  // 1 for the first injection ever handled
    uint32_t longestSpike = 0;
    uint32_t spikesQueued = 0;
    std::string message;
};

struct PowerInjectAck {
    bool ok = false;
    uint64_t sequence = 0;
    uint8_t kind = 0;
    std::string message;
};

struct TerminalWriteAck {
    bool ok = false;
    bool periodic = false;
    bool discarded = false;  // accepted by the source without a receiver
    uint32_t requestedBytes = 0;
    uint32_t writtenBytes = 0;
    uint64_t sequence = 0;  // 0 when no write took place
    std::string message;
};

struct TerminalPeriodicStatus {
    bool enabled = false;
    uint32_t periodMs = 0;
    uint64_t writesSent = 0;
    uint64_t writesFailed = 0;
    bool lastWriteDiscarded = false;
};

}  // namespace dsp
