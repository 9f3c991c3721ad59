#include "report/ReportLedger.h"

#include "report/InteractiveReport.h"
#include "report/ReportJson.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"
#include "report/StaticReport.h"

namespace report {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool loadLedger(const fs::path& path, json& ledger, std::string& error) {
    ledger = json::object();
    std::string text;
    // Only a ledger that is not there starts empty: one that cannot be read must not be replaced.
    if (!reportReadText(path, text, error)) {
        error = reportText("报告账本读不回来：") + error;
        return false;
    }
    if (text.empty()) return true;
    try {
        json parsed = json::parse(text);
        if (parsed.is_object()) ledger = std::move(parsed);
    } catch (const json::exception& e) {
        error = reportText("报告账本读不回来：") + e.what();
        return false;
    }
    return true;
}

bool writeLedger(const fs::path& path, const json& ledger, std::string& error) {
    return reportWriteTextAtomic(path, dumpReportJson(ledger, 2), error);
}

}  // namespace

std::string interactiveEventLine(const json& event) {
    json summary = json::object();
    summary["cache"] = jsonText(event, "interactive_cache");
    summary["hits"] = jsonUnsigned(event, "hits");
    summary["id"] = jsonText(event, "id");
    summary["integrity"] = jsonText(event, "integrity");
    if (event.is_object()) {
        const auto stats = event.find("statistics");
        if (stats != event.end() && stats->is_array()) summary["stats"] = *stats;
    }
    summary["time"] = jsonText(event, "time");
    return "(function(){var g=window.__TRIGGER_REPORT_EVENTS__||(window.__TRIGGER_REPORT_EVENTS__={});g[" +
           dumpReportJson(json(jsonText(event, "id"))) + "]=" + dumpReportJson(summary) + ";})();\n";
}

bool ensureReportFiles(const fs::path& dir, const std::string& name, bool staticEnabled, bool interactiveEnabled,
                       const std::string& interactiveStyle, std::string& error,
                       const std::vector<std::pair<std::string, std::string>>& sourceInfo) {
    std::error_code ec;
    fs::create_directories(dir / "assets" / "curves", ec);
    if (ec) {
        error = reportText("建报告目录失败：") + ec.message();
        return false;
    }
    const fs::path ledgerPath = dir / "report.json";
    json ledger;
    if (!loadLedger(ledgerPath, ledger, error)) return false;
    if (!ledger.contains("schema")) ledger["schema"] = 3;
    if (!ledger.contains("kind")) ledger["kind"] = "trigger_report";
    if (!ledger.contains("name")) ledger["name"] = name;
    if (!ledger.contains("created")) ledger["created"] = "report";
    if (!ledger.contains("events") || !ledger["events"].is_array()) ledger["events"] = json::array();
    ledger["static_enabled"] = staticEnabled;
    ledger["interactive_enabled"] = interactiveEnabled;
    ledger["static_file"] = staticEnabled ? "StaticReport.html" : "";
    ledger["interactive_file"] = interactiveEnabled ? "InteractiveReport.html" : "";
    ledger["interactive_style"] = interactiveStyle;
    if (!writeLedger(ledgerPath, ledger, error)) return false;

    const int lang = reportLanguage();
    if (staticEnabled) {
        StaticReportShellInfo info;
        info.title = name + " - " + reportText(lang, "静态触发记录报告");
        info.fallbackTitle = "trigger_report";
        info.sourceInfo = sourceInfo;
        info.interactiveLink = interactiveEnabled;
        if (!ensureStaticReportShell(dir / "StaticReport.html", info, error)) return false;
    }
    const fs::path page = dir / "InteractiveReport.html";
    if (interactiveEnabled && !reportPathExists(page)) {
        const fs::path events = dir / "assets" / "events.js";
        if (!reportPathExists(events) && !reportWriteTextAtomic(events, "", error)) return false;
        if (!writeInteractiveHtml(page.string(), name, ledger, interactiveStyle, error)) return false;
    }
    return true;
}

bool appendReportEvent(const fs::path& dir, const json& event, std::string& error) {
    const fs::path ledgerPath = dir / "report.json";
    json ledger;
    if (!loadLedger(ledgerPath, ledger, error)) return false;
    if (!ledger.contains("events") || !ledger["events"].is_array()) ledger["events"] = json::array();
    ledger["events"].push_back(event);
    if (!writeLedger(ledgerPath, ledger, error)) return false;

    const fs::path page = dir / "StaticReport.html";
    if (reportPathExists(page) && !appendStaticReportEntry(page, event, error)) return false;

    if (!jsonFlag(ledger, "interactive_enabled")) return true;
    const fs::path eventsPath = dir / "assets" / "events.js";
    std::string lines;
    if (!reportReadText(eventsPath, lines, error)) {
        error = reportText("交互报告事件表读不回来：") + error;
        return false;
    }
    lines += interactiveEventLine(event);
    return reportWriteTextAtomic(eventsPath, lines, error);
}

}  // namespace report
