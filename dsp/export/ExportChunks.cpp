/*
 * Cuts a span of frames into bounded chunks and passes each from the reader to a writer's sink, so
 * memory use does not grow with the span.
 */
#include "dsp/export/ExportChunks.h"

#include <algorithm>
#include <vector>

namespace dsp {

uint64_t exportChunkFrames(uint64_t frameBytes) {
    const uint64_t byBytes = frameBytes ? kExportChunkBytes / frameBytes : kExportChunkFrames;
    // Frames of 8192 bytes give 4096 per chunk. The lower bound of 1 keeps the loop moving when
    // one frame exceeds the byte limit.
    return std::clamp<uint64_t>(byBytes, 1, kExportChunkFrames);
}

ChunkLoop forEachChunk(const FileIndex& index, uint64_t begin, uint64_t count, const std::atomic<bool>& cancel,
                       const ExportProgressFn& progress, const ChunkSink& sink, std::string& error) {
    const uint64_t chunk = exportChunkFrames(index.ctx.layout.frameBytes());
    ExportProgress state{0, count};
    progress(state);
    std::vector<uint8_t> frames;
    // A count of 0 reports progress once and returns Done.
    while (state.framesDone < count) {
        if (cancel.load()) return ChunkLoop::Cancelled;
        const uint64_t n = std::min(count - state.framesDone, chunk);
        if (!index.readFrames(begin + state.framesDone, n, frames, error)) return ChunkLoop::Failed;
        if (!sink(frames.data(), n, error)) return ChunkLoop::Failed;
        state.framesDone += n;
        progress(state);
    }
    return ChunkLoop::Done;
}

}  // namespace dsp
