#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/recording/TriggerRecorder.h"
#include "report/ReportEpisode.h"

// One trigger episode filed as one event of its report directory saveDir/"Reports"/name: the
// images of every curve group, the interactive data scripts, the ledger entry and both pages,
// committed in one report transaction. Runs on the report worker.
namespace report {

// True when the event was committed. On false `err` holds the first failure's sentence and the
// directory is as it was. On true `err` is left alone unless the event index script could not
// be written (the event is then filed without it).
bool generateReportFromEpisode(std::shared_ptr<const ReportEpisode> episode, const dsp::TriggerReportConfig& settings,
                               std::string& err);

bool generateTriggerReport(std::shared_ptr<const ReportEpisode> episode, const dsp::TriggerReportConfig& config,
                           std::string& error);
bool generateTriggerReport(const std::shared_ptr<const dsp::TriggerEpisodeSnapshot>& snapshot,
                           const dsp::TriggerReportConfig& config, std::string& error);
bool generateTriggerReport(const std::string& episodeDir, const dsp::TriggerReportConfig& config, std::string& error);

// The frame that is T0: the trigger frame when it lies in the episode, else the pre-trigger time's
// frame, else the middle.
uint64_t reportTriggerFrame(uint64_t triggerFrame, double preMs, double framePeriodUs, uint64_t frameCount);
// Half the width of a detail image in sample points: half the span, at most a quarter of the episode.
uint64_t reportDetailHalfSamples(double detailMs, double sampleRateHz, uint64_t sampleCount);

}  // namespace report
