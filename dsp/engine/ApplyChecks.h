#pragma once

#include <cstdint>
#include <string>

#include "dsp/core/ReadChunkPlan.h"
#include "dsp/engine/EngineCommands.h"

namespace dsp {

// A read asks for at most this many bytes, whatever the frame size and frames per read.
constexpr uint64_t kMaxReadBufferBytes = 8388608;

// -1 (none) or an analog channel of the layout.
bool checkInfoChannel(int32_t infoChannel, const FrameLayout& layout, std::string& error);
// Whether the virtual device can synthesise the configuration's signal; its layout must be valid.
bool checkVirtualSignal(const ApplyConfig& config, std::string& error);
// Network settings of a configuration; an empty host skips the checks.
bool checkTcpSettings(const ApplyConfig& config, std::string& error);
// The port name and line settings of a serial configuration, against the bytes per second the layout needs.
bool checkSerialLineSettings(const ApplyConfig& config, double frameRate, std::string& error);

// Milliseconds of silence after which the reader gives up: ten frame periods within 1..3 s, and never
// less than two frame periods, so that a slow device can deliver its first frame.
uint32_t noDataTimeoutMs(double framePeriodUs);

// Lowers the frames per read so that one read stays within kMaxReadBufferBytes.
ReadChunkPlan boundReadChunk(ReadChunkPlan plan, double frameRate, uint64_t frameBytes, uint32_t deviceChunkLimit);

// Most frames one parse call may hand the recorders: a recorder drops a chunk its ring cannot take whole,
// so every chunk stays within half of a ring of `ringBytes` (at least one frame).
uint64_t recorderChunkFrames(uint64_t ringBytes, uint64_t frameBytes);

}  // namespace dsp
