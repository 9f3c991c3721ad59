#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/CanvasSnapshotMeta.h"

// Canvas snapshots filed as events of a report directory base/"Reports"/name: the PNG, the
// static page "CanvasSnapshotReport.html" and the "report.json" ledger of kind "canvas_snapshot",
// all in one report transaction. Runs on the interface thread.
namespace report {

// Whether base/"Reports"/name may receive canvas snapshots; `err` holds the reason when not.
bool canvasReportDirAvailable(const std::string& baseDir, const std::string& name, std::string& err);

// Files one snapshot. `name` must already be a directory name (sanitizeReportName); "", ".",
// "..", and names holding '/' or NUL are refused. `rgb` holds width x height pixels of three
// bytes, rows from the top. True when the event was committed; `eventId` (may be null) then
// receives its id ("S0001", ...).
bool recordCanvasSnapshot(const std::string& baseDir, const std::string& name, const CanvasSnapshotMeta& meta,
                          const std::vector<uint8_t>& rgb, int width, int height, std::string& err,
                          std::string* eventId);

// A statistics row as the reports file it (non-finite values become null).
nlohmann::json channelStatJson(const ChannelStat& stat);

}  // namespace report
