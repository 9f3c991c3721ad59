#pragma once

#include <cstdint>

namespace dsp {

// One entry of a compressed shard's block table: where a block's raw bytes sit within the shard's raw
// bytes and where its zstd frame sits in the data file.
struct RawBlock {
    uint64_t rawOff = 0;
    uint64_t compOff = 0;
    uint32_t rawSize = 0;
    uint32_t compSize = 0;

    bool operator==(const RawBlock&) const = default;
};

}  // namespace dsp
