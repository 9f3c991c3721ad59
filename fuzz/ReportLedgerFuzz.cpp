// Hands the input as "report.json" to both ledgers: a trigger report filing an event and a
// canvas snapshot report checking and filing a snapshot. Neither may crash or throw; a refusal
// must give a reason and leave the ledger's bytes as they were; a success must leave a ledger
// that parses as an object holding the new event last.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ScratchDir.h"
#include "platform/FileBytes.h"
#include "report/CanvasSnapshotReport.h"
#include "report/ReportLedger.h"
#include "report/ReportTransaction.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void require(bool condition) {
    if (!condition) std::abort();
}

// On tmpfs where there is one: every commit flushes its files.
const fs::path& base() { return kvfuzz::scratchDir("ledger"); }

std::string readAll(const fs::path& path) {
    std::string bytes;
    platform::readFileBytes(path.string(), bytes);
    return bytes;
}

void plant(const fs::path& dir, const std::string& ledger) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    std::ofstream(dir / "report.json", std::ios::binary) << ledger;
}

void requireLedgerEndsWith(const fs::path& dir, const std::string& id) {
    const json ledger = json::parse(readAll(dir / "report.json"), nullptr, false);
    require(ledger.is_object() && ledger.contains("events") && ledger["events"].is_array());
    require(!ledger["events"].empty() && ledger["events"].back().value("id", "") == id);
}

void triggerLedger(const std::string& text) {
    const fs::path dir = base() / "Reports" / "trigger";
    plant(dir, text);
    std::string error;
    bool filed = false;
    {
        report::ScopedReportTransaction txn(dir, error);
        require(txn.installed());
        filed = report::ensureReportFiles(dir, "fuzz", true, true, "lanes", error) &&
                report::appendReportEvent(dir, {{"id", "E0001"}, {"hits", 1}}, error) && txn.commit(error);
    }
    if (filed) {
        requireLedgerEndsWith(dir, "E0001");
    } else {
        require(!error.empty() && readAll(dir / "report.json") == text);
    }
}

void canvasLedger(const std::string& text) {
    const fs::path dir = base() / "Reports" / "canvas";
    plant(dir, text);
    std::string error, id;
    report::CanvasSnapshotMeta meta;
    const std::vector<uint8_t> rgb(2 * 2 * 3, 0x80);
    if (report::recordCanvasSnapshot(base().string(), "canvas", meta, rgb, 2, 2, error, &id)) {
        requireLedgerEndsWith(dir, id);
        require(fs::exists(dir / "assets" / (id + ".png")));
    } else {
        require(!error.empty() && readAll(dir / "report.json") == text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    triggerLedger(text);
    canvasLedger(text);
    return 0;
}
