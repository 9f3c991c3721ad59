#pragma once

#include <functional>
#include <memory>

#include "dsp/engine/EngineCommands.h"
#include "dsp/core/ReadChunkPlan.h"
#include "dsp/sources/ByteSource.h"

namespace dsp {

// Builds and configures the byte source of a configuration's kind, not yet opened; null when the kind
// has no source class (the engine then keeps its current source).
using SourceFactory = std::function<std::unique_ptr<IByteSource>(const ApplyConfig& config, const ReadChunkPlan& plan)>;

// The factory the engine uses unless it is given another.
std::unique_ptr<IByteSource> makeByteSource(const ApplyConfig& config, const ReadChunkPlan& plan);

}  // namespace dsp
