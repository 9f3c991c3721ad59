#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "dsp/recording/RawBlock.h"
#include "dsp/recording/Recorder.h"

namespace dsp {

// Where one shard stands when its description is written.
struct ShardProgress {
    uint32_t shardIndex = 0;
    uint64_t rawBytes = 0;      // stream bytes of this shard so far
    uint64_t startByte = 0;     // the shard's first byte in the recording's stream
    uint64_t droppedBytes = 0;  // dropped by the recorder since the recording started
    uint64_t startTimeUs = 0;   // wall clock at the start; 0 leaves the key out
    uint32_t blockRawSize = 0;  // compressed shards: raw bytes per block, whole frames
    uint64_t compBytes = 0;     // compressed shards: bytes of the data file covered
    const std::vector<RawBlock>* blocks = nullptr;
};

// The description "wave_NNN.json" of a shard: the "录波" record, then every member of `extraRoot`
// when it is an object (a member named "录波" is skipped: the record is what makes the shard readable).
// `trigger` goes under "trigger" when it is an object, null otherwise.
nlohmann::json shardDescription(const Recorder::Config& config, const ShardProgress& shard,
                                const nlohmann::json& trigger, const nlohmann::json& extraRoot);

}  // namespace dsp
