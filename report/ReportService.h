#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/recording/TriggerRecorder.h"
#include "report/ReportEpisode.h"

// Trigger reports away from the acquisition and interface threads: one worker and one queue of
// report jobs. A job for the same episode and report name as a queued one takes its place; at
// most 64 wait, the oldest is dropped beyond that. Every outcome goes to the operation log.
namespace report {

constexpr size_t kReportQueueLimit = 64;

// Starts the worker; does nothing while it runs.
void startReportService();
// Lets the worker finish every queued job (also those queued meanwhile), then joins it. Must be
// called before the process ends whenever the service was started.
void shutdownReportService();

// Queue a job; any thread, never waiting for report generation. A job is taken only when a
// report switch is on, the report name is not empty and the source is there.
void enqueueTriggerReport(std::shared_ptr<const dsp::TriggerEpisodeSnapshot> snapshot,
                          const dsp::TriggerReportConfig& config);
void enqueueTriggerReport(std::string episodeDir, const dsp::TriggerReportConfig& config);
void enqueueReportEpisode(std::shared_ptr<const ReportEpisode> episode, const dsp::TriggerReportConfig& config);

// Runs the oldest job on the calling thread while the worker is not running; true when it took one.
bool processOneTriggerReport();

struct ReportQueueStats {
    size_t pending = 0;
    uint64_t dropped = 0;    // jobs discarded because the queue was full
    uint64_t coalesced = 0;  // jobs merged into a queued job
    bool running = false;
};
ReportQueueStats reportQueueStats();

// The engine's trigger-report callback: hands the episode, held in memory or written to disk, to
// the queue. Runs on the parser thread: the snapshot is moved, its frames never copied.
dsp::TriggerReportCallback triggerReportCallback();

}  // namespace report
