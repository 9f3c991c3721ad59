// Hands the input as "report.json" to both ledgers: trigger report generation filing an event and a
// canvas snapshot report checking and filing a snapshot. Neither may crash or throw; a refusal
// must give a reason and leave the ledger's bytes as they were; a success must leave a ledger
// that parses as an object holding the new event last.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "ScratchDir.h"
#include "platform/FileBytes.h"
#include "report/CanvasSnapshotReport.h"
#include "report/TriggerReport.h"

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

// The id the next trigger event takes: the entries of "events" plus one.
std::string nextTriggerId(const std::string& text) {
    const json ledger = json::parse(text, nullptr, false);
    uint64_t events = 0;
    if (ledger.is_object() && ledger.contains("events") && !ledger["events"].is_null())
        events = ledger["events"].is_array() || ledger["events"].is_object() ? ledger["events"].size() : 1;
    char id[32];
    std::snprintf(id, sizeof id, "E%04llu", static_cast<unsigned long long>(events + 1));
    return id;
}

// Filed by generation itself: a small episode, the static report without images.
void triggerLedger(const std::string& text) {
    const fs::path dir = base() / "Reports" / "trigger";
    plant(dir, text);
    auto episode = std::make_shared<report::ReportEpisode>();
    episode->layout.analogChannels = 1;
    episode->rawFrames = {0x5A, 0x5A, 0x5A, 0x5A, 0x01, 0x00};
    episode->frameCount = 1;
    episode->saveDir = base().string();
    dsp::TriggerReportConfig config;
    config.staticEnabled = true;
    config.name = "trigger";
    std::string error;
    if (report::generateReportFromEpisode(episode, config, error)) {
        requireLedgerEndsWith(dir, nextTriggerId(text));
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
