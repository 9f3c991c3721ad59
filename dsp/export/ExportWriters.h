#pragma once

// The three writers behind runExport and what they share (not part of the library's interface).
#include <atomic>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "dsp/export/ExportChunks.h"
#include "dsp/export/ExportCore.h"
#include "dsp/recording/FileIndex.h"

namespace dsp {

// One checked job as runExport hands it to a writer.
struct ExportJob {
    const FileIndex& index;        // the current run is the one to export
    const ExportRequest& request;  // the runner's copy: both flag vectors have the recording's lengths
    uint64_t beginFrame;
    uint64_t count;        // resolved, at least 1
    uint64_t startTimeUs;  // 0 when there is none
    const std::string& outputDir;
    const std::string& baseName;  // cleaned
    const std::atomic<bool>& cancel;
    const ExportProgressFn& progress;
    ExportResult& result;
};

bool exportRaw(const ExportJob& job);
bool exportCsv(const ExportJob& job);
bool exportComtrade(const ExportJob& job);

// The description "wave_000.json" of a raw export of `count` frames from the request's begin frame.
nlohmann::json buildExportJson(const FileIndex& index, const ExportRequest& request, uint64_t startTimeUs,
                               uint64_t count);

// COMTRADE's timemult: 1 while the span's time stamps fit 32 bits of microseconds (4e9 µs), otherwise
// the span ÷ 4e9 µs rounded up.
uint32_t comtradeTimeMultiplier(uint64_t points, double rate);

// Ends a writer whose chunk loop stopped early: cancelled, or failed with the sentence. Returns false.
bool stopWriter(ChunkLoop outcome, std::string error, ExportResult& result);
// Ends a writer with a sentence. Returns false.
bool failWriter(std::string error, ExportResult& result);

}  // namespace dsp
