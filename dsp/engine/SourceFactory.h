#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dsp/engine/EngineCommands.h"
#include "dsp/engine/ReadChunkPlan.h"
#include "dsp/sources/ByteSource.h"

namespace dsp {

// Builds and configures the byte source of a configuration's kind, not yet opened. Null with an
// empty error: the kind has no source class (the engine keeps its current source). Null with an
// error: the source cannot be built.
using SourceFactory = std::function<std::unique_ptr<IByteSource>(const ApplyConfig& config, const ReadChunkPlan& plan,
                                                                 std::string& error)>;

// The factory the engine uses unless it is given another.
std::unique_ptr<IByteSource> makeByteSource(const ApplyConfig& config, const ReadChunkPlan& plan, std::string& error);

}  // namespace dsp
