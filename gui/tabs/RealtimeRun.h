#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "dsp/core/RunContext.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/recording/Recorder.h"
#include "gui/canvas/CanvasModel.h"

// Starting and stopping acquisition with its normal recording, and resetting a device error: every
// change goes to the engine as a command and is awaited, and every outcome is logged. Interface thread.
namespace gui {

// The normal recording's settings; they live in the tab only.
struct RecordingSettings {
    bool enabled = false;
    std::string directory = "./RecordFile";
    std::string prefix = "record";
    double shardMb = 1024.0;
    bool compress = true;
    int32_t level = 3;
};

constexpr double kShardMinMb = 16.0;
constexpr double kShardMaxMb = 65536.0;

// Inside [16, 65536] MB; NaN is outside.
bool shardLimitValid(double megabytes);
// The raw byte limit of a valid shard limit.
uint64_t shardLimitBytes(double megabytes);

struct ShardEstimate {
    uint64_t frames = 0;
    double seconds = 0.0;
    uint64_t frameBytes = 0;
    double megabytes = 0.0;
};
// Frames a shard holds at the context's frame size; false for an invalid limit.
bool estimateShard(const dsp::RunContext& context, double megabytes, ShardEstimate& estimate);

// The recording section's shard line: the shard being written while the recorder runs, what was
// written once it stopped.
std::string recordShardLine(const dsp::Recorder::Stats& stats);

// Start with the recording first when enabled; `document` is the configuration stored with it. True
// when acquisition runs afterwards. Frozen canvases follow again on success.
bool startRun(dsp::AcquisitionEngine& engine, const RecordingSettings& settings, const nlohmann::json& document,
              CanvasHost& page);
// Stops acquisition and a running recording and logs the outcome; false when the engine still acquires.
bool stopRun(dsp::AcquisitionEngine& engine, CanvasHost& page);
// False when the engine is still in error afterwards.
bool resetDeviceError(dsp::AcquisitionEngine& engine);

}  // namespace gui
