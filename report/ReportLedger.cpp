#include "report/ReportLedger.h"

#include <iterator>
#include <mutex>

#include "report/InteractiveReport.h"
#include "report/ReportJson.h"
#include "report/ReportPathKey.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"
#include "report/StaticReport.h"

namespace report {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The ledger last written here, with its text: filing event n of a directory then neither
// parses the n - 1 events before it nor serialises them again. Only a text equal byte for byte
// to the one remembered is taken as its value, so an edited or foreign ledger is always parsed.
struct LedgerMemo {
    std::mutex mutex;
    std::string key;
    std::string text;
    json value;
};

LedgerMemo& memo() {
    static LedgerMemo m;
    return m;
}

// Our own serialisation of `ledger`; `exact` is false when text that is not UTF-8 had to be
// replaced, so that parsing the text would not give `ledger` back.
std::string serialise(const json& ledger, bool& exact) {
    try {
        exact = true;
        return ledger.dump(2);
    } catch (const json::type_error&) {
        exact = false;
        return dumpReportJson(ledger, 2);
    }
}

struct Ledger {
    json value = json::object();
    std::string text;  // the bytes read
    bool own = false;  // `text` is exactly our serialisation of `value`
};

bool loadLedger(const fs::path& path, Ledger& ledger, std::string& error) {
    // Only a ledger that is not there starts empty: one that cannot be read must not be replaced.
    if (!reportReadText(path, ledger.text, error)) {
        error = reportText("报告账本读不回来：") + error;
        return false;
    }
    if (ledger.text.empty()) return true;
    {
        LedgerMemo& m = memo();
        std::lock_guard<std::mutex> lock(m.mutex);
        if (m.key == pathKey(path) && m.text == ledger.text) {
            ledger.value = std::move(m.value);
            ledger.own = true;
            m.key.clear();
            m.text.clear();
            return true;
        }
    }
    if (parseJsonObject(ledger.text, ledger.value, error)) return true;
    error = reportText("报告账本读不回来：") + error;
    return false;
}

void remember(const fs::path& path, Ledger&& ledger) {
    LedgerMemo& m = memo();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.key = pathKey(path);
    m.text = std::move(ledger.text);
    m.value = std::move(ledger.value);
}

bool writeLedger(const fs::path& path, Ledger& ledger, std::string text, bool exact, std::string& error) {
    if (!reportWriteTextAtomic(path, text, error)) return false;
    ledger.text = std::move(text);
    ledger.own = exact;
    if (exact) remember(path, std::move(ledger));
    return true;
}

// Our serialisation of the ledger with `event` appended to a non-empty "events" array, made
// from the serialisation of the ledger before: the event's text goes in before the array's
// closing bracket. Empty when the text does not end the way the serialisation must.
std::string appendedText(const Ledger& ledger, const json& event, bool& exact) {
    const auto events = ledger.value.find("events");
    if (!ledger.own || events == ledger.value.end() || !events->is_array() || events->empty()) return {};
    json tail = json::object();  // the members serialised after "events"
    for (auto it = std::next(events); it != ledger.value.end(); ++it) tail[it.key()] = *it;
    bool tailExact = true;
    const std::string suffix = tail.empty() ? "\n}" : ",\n" + serialise(tail, tailExact).substr(2);
    const std::string close = "\n  ]";
    const std::string& text = ledger.text;
    if (!tailExact || text.size() < suffix.size() + close.size() ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        text.compare(text.size() - suffix.size() - close.size(), close.size(), close) != 0)
        return {};
    std::string element = ",\n    ";
    for (const char c : serialise(event, exact)) {
        element += c;
        if (c == '\n') element += "    ";  // line breaks are structure only: strings escape theirs
    }
    std::string out;
    out.reserve(text.size() + element.size());
    out.append(text, 0, text.size() - suffix.size() - close.size());
    out += element;
    out.append(text, text.size() - suffix.size() - close.size(), std::string::npos);
    return out;
}

// Sets a member and tells whether that changed the ledger.
bool setMember(json& ledger, const char* key, const json& value) {
    const auto it = ledger.find(key);
    if (it != ledger.end() && *it == value) return false;
    ledger[key] = value;
    return true;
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

bool readLedgerSummary(const fs::path& dir, const char* kind, LedgerSummary& summary, std::string& error) {
    const fs::path path = dir / "report.json";
    Ledger ledger;
    if (!loadLedger(path, ledger, error)) return false;
    summary = LedgerSummary();
    const auto events = ledger.value.find("events");
    if (events != ledger.value.end() && !events->is_null())
        summary.events = events->is_array() || events->is_object() ? events->size() : 1;
    summary.otherKind = ledgerHasKind(ledger.value) && jsonText(ledger.value, "kind") != kind;
    if (ledger.own) remember(path, std::move(ledger));  // the filing that follows need not parse it again
    return true;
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
    Ledger ledger;
    if (!loadLedger(ledgerPath, ledger, error)) return false;
    json& value = ledger.value;
    bool changed = ledger.text.empty() || !ledger.own;
    if (!value.contains("schema")) changed |= setMember(value, "schema", 3);
    if (!value.contains("kind")) changed |= setMember(value, "kind", "trigger_report");
    if (!value.contains("name")) changed |= setMember(value, "name", name);
    if (!value.contains("created")) changed |= setMember(value, "created", "report");
    if (!value.contains("events") || !value["events"].is_array()) changed |= setMember(value, "events", json::array());
    changed |= setMember(value, "static_enabled", staticEnabled);
    changed |= setMember(value, "interactive_enabled", interactiveEnabled);
    changed |= setMember(value, "static_file", staticEnabled ? "StaticReport.html" : "");
    changed |= setMember(value, "interactive_file", interactiveEnabled ? "InteractiveReport.html" : "");
    changed |= setMember(value, "interactive_style", interactiveStyle);
    // Unchanged and already in our form: writing it again would write the same bytes.
    const bool staticOnPage = jsonFlag(value, "static_enabled");
    if (changed) {
        bool exact = true;
        std::string text = serialise(value, exact);
        if (!writeLedger(ledgerPath, ledger, std::move(text), exact, error)) return false;
    } else {
        remember(ledgerPath, std::move(ledger));
    }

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
        if (!writeInteractiveHtml(page.string(), name, {{"static_enabled", staticOnPage}}, interactiveStyle, error))
            return false;
    }
    return true;
}

bool appendReportEvent(const fs::path& dir, const json& event, std::string& error) {
    const fs::path ledgerPath = dir / "report.json";
    Ledger ledger;
    if (!loadLedger(ledgerPath, ledger, error)) return false;
    bool exact = true;
    std::string text = appendedText(ledger, event, exact);
    json& value = ledger.value;
    if (!value.contains("events") || !value["events"].is_array()) value["events"] = json::array();
    value["events"].push_back(event);
    if (text.empty()) text = serialise(value, exact);
    const bool interactive = jsonFlag(value, "interactive_enabled");
    if (!writeLedger(ledgerPath, ledger, std::move(text), exact, error)) return false;

    const fs::path page = dir / "StaticReport.html";
    if (reportPathExists(page) && !appendStaticReportEntry(page, event, error)) return false;

    if (!interactive) return true;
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
