#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dsp/export/ExportCore.h"
#include "dsp/recording/FileIndex.h"

namespace dsp {

// Frames per chunk for a frame size: kExportChunkFrames, fewer where they would pass kExportChunkBytes.
uint64_t exportChunkFrames(uint64_t frameBytes);

enum class ChunkLoop { Done, Cancelled, Failed };

// Takes one chunk of whole frames; false with a sentence in `error` stops the loop.
using ChunkSink = std::function<bool(const uint8_t* frames, uint64_t frameCount, std::string& error)>;

// Frames [begin, begin + count) of the reader's current run, chunk by chunk, into `sink`: progress 0 of
// count first, the cancel flag before every chunk, progress after every chunk. Failed carries the
// reader's or the sink's sentence in `error`.
ChunkLoop forEachChunk(const FileIndex& index, uint64_t begin, uint64_t count, const std::atomic<bool>& cancel,
                       const ExportProgressFn& progress, const ChunkSink& sink, std::string& error);

}  // namespace dsp
