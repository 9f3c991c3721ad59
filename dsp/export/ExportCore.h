#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dsp {

enum ExportFormat : uint8_t {
    kExportRaw = 0,
    kExportCsv = 1,
    kExportComtrade = 2,
};

// The analog channels and digital bits an export writes: one flag per channel, non-zero = written.
// A vector whose length is not the recording's count stands for every channel of its kind.
struct ExportChannelSet {
    std::vector<uint8_t> analog;
    std::vector<uint8_t> digital;
};

// One export job, as the export window fills it.
struct ExportRequest {
    std::string sourcePath;  // recording directory, or a shard description inside it
    uint64_t run = 0;
    uint64_t beginFrame = 0;  // counted from the start of the run
    uint64_t frameCount = 0;  // 0: up to the end of the run
    uint8_t format = kExportRaw;
    ExportChannelSet channels;
    char csvSeparator = ',';
    bool csvBom = true;
    bool csvHeader = true;
    uint32_t decimation = 1;   // CSV keeps one time point in this many; 0 keeps every one
    uint64_t startTimeUs = 0;  // of the first exported sample; 0: taken from the recording
    std::string station;       // COMTRADE; empty: the recording directory's name
    std::string outputDir;     // created when missing
    std::string baseName;      // without extension; empty: defaultExportBaseName(sourcePath)
};

// In frames of the recording, not time points.
struct ExportProgress {
    uint64_t framesDone = 0;
    uint64_t framesTotal = 0;
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;  // nothing is left behind
    std::string error;       // the sentence when neither ok nor cancelled
    uint64_t frames = 0;
    uint64_t bytes = 0;              // raw: frame bytes; CSV: the file; COMTRADE: .cfg plus .dat
    std::vector<std::string> files;  // raw: .dat, .json; CSV: .csv; COMTRADE: .cfg, .dat
    std::string outputPath;          // raw: the new directory; CSV: the file; COMTRADE: the name without extension
};

using ExportProgressFn = std::function<void(const ExportProgress&)>;

// Frames read and written at once: at most this many, and at most kExportChunkBytes of them.
constexpr uint64_t kExportChunkFrames = 8192;
constexpr uint64_t kExportChunkBytes = 32ull << 20;
// Output names tried: the base name, then base_2 up to base_10000.
constexpr uint32_t kExportNameCandidates = 10000;

// Runs one export on the caller's thread: opens the recording with a reader of its own, checks the
// request, and writes the span under names that exist nowhere yet, each as "<name>.part" moved to its
// name at the end. Progress is reported once before the first chunk and after every chunk; the cancel
// flag is read before every chunk. A failure, a cancel (and an exception leaving it) remove everything
// the job wrote. True exactly when result.ok.
bool runExport(const ExportRequest& request, const std::atomic<bool>& cancel, const ExportProgressFn& progress,
               ExportResult& result);

// The base name proposed for a recording path: its directory's name plus "_export", cleaned; never empty.
std::string defaultExportBaseName(const std::string& path);

}  // namespace dsp
