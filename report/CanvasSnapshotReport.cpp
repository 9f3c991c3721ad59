/*
 * Files a canvas picture as one event of a report directory, which grows in three places: a PNG
 * under assets, an entry on the static page and an item in the report.json ledger. The ledger
 * carries the state between calls: it tells whether a directory belongs to canvas snapshots and
 * which event number comes next. Recording starts with the same availability test that callers can
 * ask for, then opens the transaction, derives the id, writes image, page and ledger in that
 * order, and commits. The id names the image, and one event object feeds both page and ledger.
 */
#include "report/CanvasSnapshotReport.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/services/OperationLog.h"
#include "app/services/PngWriter.h"
#include "report/ReportJson.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"
#include "report/StaticReport.h"

namespace report {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kPage = "CanvasSnapshotReport.html";

// Local time to the millisecond. Both parts come from one clock reading, so they cannot disagree
// about the second: a count of 5123 ms splits into second 5 and ".123". localtime_r fills the
// local struct instead of a shared static one.
std::string nowStamp() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03lld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long long>(ms % 1000));
    return text;
}

// The name becomes a single path component under "Reports", so separators and the two special
// directory names are refused. "a..b" passes, since only the exact ".." steps upward.
bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Starts from an empty object, so an empty text succeeds and leaves a ledger without a kind. On
// failure the reader's or parser's own reason is kept behind the common prefix.
bool loadLedger(const fs::path& path, json& ledger, std::string& err) {
    ledger = json::object();
    std::string text;
    if (!reportReadText(path, text, err)) {
        err = reportText("画布报告账本读不回来：") + err;
        return false;
    }
    if (text.empty() || parseJsonObject(text, ledger, err)) return true;
    err = reportText("画布报告账本读不回来：") + err;
    return false;
}

// Hand-edited ledgers: every value this unit reads or extends must have the type it expects.
bool checkLedgerTypes(const json& ledger, std::string& err) {
    const auto bad = [&err](const char* what) {
        err = reportText("画布报告账本被改坏了，请换一个报告名：") + what;
        return false;
    };
    // The ledger is const here, and operator[] on an absent key of a const nlohmann object is
    // undefined, so contains() has to come first. Missing and null are both accepted for "kind"
    // and "events".
    if (ledger.contains("kind") && !ledger["kind"].is_null() && !ledger["kind"].is_string()) return bad("kind");
    if (ledger.contains("events")) {
        const json& events = ledger["events"];
        if (!events.is_null() && !events.is_array()) return bad("events");
        if (events.is_array())
            for (const json& event : events)
                if (!event.is_object() || (event.contains("id") && !event["id"].is_string())) return bad("events");
    }
    return true;
}

// One more than the highest number in use, not the count of events, so gaps are not refilled:
// S0001 and S0007 give 8. Without a usable id the numbering starts at 1.
uint64_t nextEventNumber(const json& ledger) {
    uint64_t best = 0;
    bool any = false;
    if (ledger.contains("events") && ledger["events"].is_array()) {
        for (const json& event : ledger["events"]) {
            const std::string id = jsonText(event, "id");
            if (id.size() < 2 || id[0] != 'S') continue;
            uint64_t n = 0;
            size_t i = 1;
            bool overflow = false;
            for (; i < id.size() && id[i] >= '0' && id[i] <= '9'; ++i) {
                const uint64_t digit = static_cast<uint64_t>(id[i] - '0');
                // Tests before multiplying, as unsigned arithmetic would wrap silently. With n =
                // 1844674407370955161 a digit 5 still fits, giving exactly UINT64_MAX, while a
                // digit 6 lowers the bound to 1844674407370955160 and counts as overflow.
                if (n > (UINT64_MAX - digit) / 10) {
                    overflow = true;
                    break;
                }
                n = n * 10 + digit;
            }
            // `i` is still 1 when no digit follows the "S". Text after the digits does not
            // disqualify an id: "S12b" counts as 12.
            if (i == 1 || overflow) continue;
            if (!any || n > best) best = n;
            any = true;
        }
    }
    return any ? best + 1 : 1;
}

// Four digits are a minimum width, not a limit: 7 gives "S0007" and 12345 gives "S12345".
std::string eventIdOf(uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "S%04llu", static_cast<unsigned long long>(n));
    return text;
}

std::string rateText(int lang, double rate) {
    // The negated comparison also catches NaN, which `rate <= 0` would let through.
    if (!(rate > 0)) return reportText(lang, "未记录");
    // "%f" writes the largest double with 309 digits before the point, so with decimals and unit
    // the text can reach 319 characters.
    char text[512];
    std::snprintf(text, sizeof text, "%f Hz", rate);
    return text;
}

json buildEvent(const CanvasSnapshotMeta& meta, const std::string& id, const std::string& image, int width,
                int height) {
    const int lang = reportLanguage();
    const std::string time = meta.time.empty() ? nowStamp() : meta.time;
    json event = json::object();
    event["canvas_id"] = meta.canvas_id;
    event["canvas_title"] = meta.canvas_title;
    event["event_name"] = meta.event_name;
    event["group"] = meta.canvas_title;
    event["id"] = id;
    event["image"] = image;
    event["image_height"] = height;
    event["image_width"] = width;
    // json::array keeps the outer level a list, here with one element; the inner pairs become that
    // element's keys.
    event["images"] = json::array({{{"group", meta.canvas_title}, {"kind", "snapshot"}, {"path", image}}});
    event["note"] = meta.note;
    // nlohmann json turns a list of pairs that start with a string into an object, so the
    // translated labels are keys here and their order in this list is not kept.
    event["source_info"] = {
        {reportText(lang, "画布"), meta.canvas_title},
        {reportText(lang, "状态"), reportText(lang, meta.source_state.c_str())},
        {reportText(lang, "采样率"), rateText(lang, meta.sample_rate_hz)},
        {reportText(lang, "硬件接口"), meta.hardware_interface.empty()
                                           ? reportText(lang, "未记录")
                                           : reportText(lang, meta.hardware_interface.c_str())},
        {reportText(lang, "通道数据类型"), meta.sample_type.empty() ? reportText(lang, "未记录") : meta.sample_type},
    };
    // The state is stored as handed over; only the copy in "source_info" is translated.
    event["source_state"] = meta.source_state;
    if (meta.include_statistics) {
        json rows = json::array();
        for (const ChannelStat& stat : meta.statistics)
            if (stat.samples != 0) rows.push_back(channelStatJson(stat));
        // Channels without samples were skipped above, and when no row remains the "statistics"
        // key is left out rather than stored as an empty list.
        if (!rows.empty()) event["statistics"] = std::move(rows);
    }
    event["thumbnail"] = image;
    event["time"] = time;
    event["title"] = meta.title.empty() ? meta.event_name + " - " + meta.time : meta.title;
    return event;
}

}  // namespace

json channelStatJson(const ChannelStat& stat) {
    return {{"panel", stat.panel},     {"range", stat.range}, {"channel", stat.channel}, {"visible", stat.visible},
            {"max", stat.max},         {"min", stat.min},     {"rms", stat.rms},         {"mean", stat.mean},
            {"samples", stat.samples}, {"basis", stat.basis}};
}

bool canvasReportDirAvailable(const std::string& baseDir, const std::string& name, std::string& err) {
    if (!validName(name)) {
        err = reportText("报告名字非法");
        return false;
    }
    const fs::path dir = fs::path(baseDir) / "Reports" / name;
    const fs::path ledgerPath = dir / "report.json";
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    // Comes before the look at `ec`, because a missing path can set the error code too, and here
    // it is the good case of a new report.
    if (status.type() == fs::file_type::not_found) return true;
    if (ec) {
        err = reportText("检查画布报告目录失败：") + ec.message();
        return false;
    }
    const fs::file_status ledgerStatus = fs::status(ledgerPath, ec);
    // An existing ledger decides alone: it must load, have the expected types and carry the canvas
    // kind. Other directory content matters only when there is no ledger.
    if (ledgerStatus.type() != fs::file_type::not_found) {
        if (ec) {
            err = reportText("检查画布报告目录失败：") + ec.message();
            return false;
        }
        json ledger;
        if (!loadLedger(ledgerPath, ledger, err)) return false;
        if (!checkLedgerTypes(ledger, err)) return false;
        if (jsonText(ledger, "kind") != "canvas_snapshot") {
            err = reportText("报告名已被其它类型报告占用，请换一个名字");
            return false;
        }
        return true;
    }
    // Without a ledger only an empty directory is acceptable, so files of unknown origin are not
    // mixed into a report.
    const bool empty = fs::is_directory(status) && fs::is_empty(dir, ec);
    if (ec) {
        err = reportText("检查画布报告目录失败：") + ec.message();
        return false;
    }
    if (!empty) {
        err = reportText("同名目录已存在且不是有效报告目录，请换一个报告名");
        return false;
    }
    return true;
}

bool recordCanvasSnapshot(const std::string& baseDir, const std::string& name, const CanvasSnapshotMeta& meta,
                          const std::vector<uint8_t>& rgb, int width, int height, std::string& err,
                          std::string* eventId) {
    err.clear();
    if (!canvasReportDirAvailable(baseDir, name, err)) return false;
    // Dividing the byte count avoids a product that could overflow. For 2 x 2 pixels, 12 bytes
    // give 12 / 3 / 2 = 2 rows and pass; 11 bytes give 1 row and are refused. The sign tests come
    // first, as they rule out a zero divisor and negative values turned into huge unsigned ones.
    if (width < 1 || height < 1 ||
        static_cast<uint64_t>(rgb.size()) / 3 / static_cast<uint64_t>(width) < static_cast<uint64_t>(height)) {
        err = reportText("画布截图为空，不能记录到报告");
        return false;
    }
    const fs::path dir = fs::path(baseDir) / "Reports" / name;
    ScopedReportTransaction txn(dir, err);
    if (!txn.installed()) return false;
    std::error_code ec;
    fs::create_directories(dir / "assets", ec);
    if (ec) {
        err = reportText("建画布报告目录失败：") + ec.message();
        return false;
    }
    const fs::path ledgerPath = dir / "report.json";
    json ledger;
    // The availability test kept its ledger to itself; this copy is read inside the transaction
    // and is the one extended below.
    if (!loadLedger(ledgerPath, ledger, err) || !checkLedgerTypes(ledger, err)) return false;
    if (!ledgerHasKind(ledger)) {
        ledger["schema"] = 4;
        ledger["kind"] = "canvas_snapshot";
        ledger["name"] = name;
        ledger["created"] = nowStamp();
        ledger["events"] = json::array();
    } else if (jsonText(ledger, "kind") != "canvas_snapshot") {
        err = reportText("报告名已被其它类型报告占用，请换一个名字");
        return false;
    }
    const std::string id = eventIdOf(nextEventNumber(ledger));
    const std::string image = "assets/" + id + ".png";
    // The image is written to the path passed to the callback, not straight to dir / image, so the
    // report writer controls where the bytes go first.
    const bool wrote = reportWriteGenerated(
        dir / image,
        [&](const fs::path& file, std::string& error) {
            return gui::writePngRgb(file.string(), width, height, rgb, error);
        },
        err);
    if (!wrote) return false;

    const json event = buildEvent(meta, id, image, width, height);
    StaticReportShellInfo info;
    const int lang = reportLanguage();
    info.title = name + " - " + reportText(lang, "画布快照报告");
    info.fallbackTitle = "canvas_snapshot";
    info.sourceInfo = {{reportText(lang, "报告类型"), reportText(lang, "画布快照报告")},
                       {reportText(lang, "报告名称"), name}};
    info.interactiveLink = false;
    if (!ensureStaticReportShell(dir / kPage, info, err) || !appendStaticReportEntry(dir / kPage, event, err))
        return false;
    // A ledger that already has its kind may still lack "events" or hold null there; push_back
    // needs the array.
    if (!ledger.contains("events") || ledger["events"].is_null()) ledger["events"] = json::array();
    ledger["events"].push_back(event);
    if (!reportWriteTextAtomic(ledgerPath, dumpReportJson(ledger, 2), err)) return false;
    if (!txn.commit(err)) return false;
    // Set only after the commit, so a caller never receives the id of an event that was not filed.
    if (eventId) *eventId = id;
    const std::string page = (fs::path(baseDir) / "Reports" / name / kPage).string();
    OperationLog::Instance().AddF(LogLevel::Info, "画布快照已记录：%s（%s）｜%s", id.c_str(),
                                  jsonText(event, "title").c_str(), page.c_str());
    return true;
}

}  // namespace report
