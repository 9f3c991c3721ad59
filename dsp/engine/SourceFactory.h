#pragma once

#include <functional>
#include <memory>

#include "dsp/core/ReadChunkPlan.h"
#include "dsp/engine/EngineCommands.h"
#include "dsp/sources/ByteSource.h"
#include "dsp/sources/SerialPort.h"
#include "dsp/sources/VirtualDevice.h"

namespace dsp {

// Builds and configures the byte source of a configuration's kind, not yet opened; null when the kind
// has no source class (the engine then keeps its current source).
using SourceFactory = std::function<std::unique_ptr<IByteSource>(const ApplyConfig& config, const ReadChunkPlan& plan)>;

// The serial port and line settings of a configuration.
SerialSettings serialSettingsOf(const ApplyConfig& config);
// The virtual device's settings of a configuration, not yet configured (the wave keeps its own rate).
VirtualDevice::Config virtualDeviceConfigOf(const ApplyConfig& config, uint32_t framesPerRead);

// The factory the engine uses unless it is given another.
std::unique_ptr<IByteSource> makeByteSource(const ApplyConfig& config, const ReadChunkPlan& plan);

}  // namespace dsp
