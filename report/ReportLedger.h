#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// The "report.json" ledger of a trigger report directory and the files hanging on it. Called
// inside the report transaction of the event being filed, so everything lands at its commit.
namespace report {

// Prepares the directory: "assets/curves" on disk, the ledger's fixed keys (kept when present)
// and switches (set every call), the static shell and the interactive page when missing.
bool ensureReportFiles(const std::filesystem::path& dir, const std::string& name, bool staticEnabled,
                       bool interactiveEnabled, const std::string& interactiveStyle, std::string& error,
                       const std::vector<std::pair<std::string, std::string>>& sourceInfo = {});

// Files one event: the ledger, the static page when it exists, "assets/events.js" while the
// ledger has the interactive report on.
bool appendReportEvent(const std::filesystem::path& dir, const nlohmann::json& event, std::string& error);

// What filing the next event needs of a report directory's "report.json" as the calling
// thread's transaction would leave it.
struct LedgerSummary {
    uint64_t events = 0;     // entries of "events": 0 when missing or null, 1 for a lone value
    bool otherKind = false;  // the ledger names a kind, and not the one asked about
};

// A missing ledger is empty; one that cannot be read or parsed gives "报告账本读不回来：" and the
// reason.
bool readLedgerSummary(const std::filesystem::path& dir, const char* kind, LedgerSummary& summary, std::string& error);

// One line of "assets/events.js", registering the event's summary under its id.
std::string interactiveEventLine(const nlohmann::json& event);

}  // namespace report
