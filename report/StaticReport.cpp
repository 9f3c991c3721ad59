/*
 * Builds a static HTML report that grows by one JSON event at a time. ensureStaticReportShell
 * writes the page without events but with two end markers, so it has to run before the first
 * append. appendStaticReportEntry reads the page back, puts a contents row before one marker and
 * the event's section before the other, and writes the whole page again. Reading and writing go
 * through the report helpers, so inside a thread's transaction both work on the staged page. Text
 * taken from an event is escaped on its way into the markup.
 */
#include "report/StaticReport.h"

#include <cstdio>
#include <cstring>

#include "report/HtmlText.h"
#include "report/ReportJson.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"

#ifndef KV_PRODUCT_VERSION
// Stands in when the build sets no version; the footer then ends in "V0".
#define KV_PRODUCT_VERSION "0"
#endif

namespace report {

using nlohmann::json;

namespace {

// Both markers must match the shell's markup byte for byte, since they are searched literally.
// Pages already written contain them too, so after a change here older pages could no longer be
// extended.
constexpr const char* kTocEnd = "<!--STATIC_REPORT_TOC_END-->";
constexpr const char* kEventsEnd = "<!--STATIC_REPORT_EVENTS_END-->";
constexpr const char* kSeparator = " \xC2\xB7 ";
constexpr const char* kTitles[] = {"静态触发记录报告", "画布快照报告", "交互触发报告"};

// Kept inside the page, so that it needs no stylesheet beside it. The class names are those
// written by the functions below and have to change together with them. In print, each event
// section that directly follows another starts a new page.
constexpr const char* kStyle =
    "body{font-family:system-ui,'Microsoft YaHei',sans-serif;margin:24px;color:#e6f4ff;background:#0b1018}"
    "h1{color:#00e5ff}h2{color:#7ee8fa}a{color:#8be9fd}"
    ".source-info{border-collapse:collapse;margin:10px 0 16px 0}"
    ".source-info th,.source-info td,.stat-table th,.stat-table td{border:1px solid #2a4a5f;padding:4px 8px;"
    "text-align:left}"
    ".stat-table{border-collapse:collapse;margin:12px 0 16px 0;font-size:0.92em}"
    ".report-toc{padding:10px 16px;border:1px solid #2a4a5f;margin:16px 0}"
    ".report-toc ul{list-style:none;padding:0;margin:0}"
    ".toc-row{margin:8px 0;break-inside:avoid;page-break-inside:avoid}"
    ".toc-row a{display:flex;gap:12px;align-items:flex-start;text-decoration:none}"
    ".toc-row img.thumb{width:96px;height:54px;object-fit:cover;border:1px solid #2a4a5f}"
    ".report-event{border:1px solid #2a4a5f;padding:12px;margin:18px 0;break-inside:avoid;page-break-inside:avoid}"
    ".report-event+.report-event{break-before:page;page-break-before:always}"
    ".event-time,.note{color:#a9c7d8}"
    "figure{margin:12px 0;break-inside:avoid;page-break-inside:avoid}"
    "figcaption{color:#a9c7d8;font-size:0.9em}"
    "img{max-width:100%;height:auto;display:block;margin:8px 0}"
    "@media print{body{background:#fff;color:#000}h1,h2,h3,a{color:#000}"
    ".report-toc,.report-event{border-color:#999}.toc-row img.thumb{border-color:#999}"
    "img{max-height:65vh;object-fit:contain}"
    ".report-footer{margin-top:28px;padding-top:8px;border-top:1px solid #2a4a5f;color:#a9c7d8;font-size:0.9em}}"
    "@media print{.report-footer{border-top-color:#999;color:#000}}";

std::string fixed6(double value) {
    // The largest double takes 309 digits before the point, so with sign, point and six decimals
    // every value fits. 1.5 gives "1.500000".
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Picks the picture for the contents row: the thumbnail, else the path of the first entry in
// "images", else the "image" field. A thumbnail that is a string wins even when it is empty, and
// later images are not tried. The type tests are needed because get<std::string>() throws on
// another type.
std::string firstImage(const json& event) {
    if (event.is_object()) {
        const auto thumb = event.find("thumbnail");
        if (thumb != event.end() && thumb->is_string()) return thumb->get<std::string>();
        const auto images = event.find("images");
        if (images != event.end() && images->is_array() && !images->empty() && (*images)[0].is_object()) {
            const auto path = (*images)[0].find("path");
            if (path != (*images)[0].end() && path->is_string()) return path->get<std::string>();
        }
    }
    return jsonText(event, "image");
}

std::string tocRow(const json& event) {
    const std::string id = jsonText(event, "id");
    // The id is passed as the fallback for a missing title, here and in eventSection, so both
    // places show the same heading.
    const std::string title = jsonText(event, "title", id);
    const std::string time = jsonText(event, "time");
    const std::string group = jsonText(event, "group");
    const std::string image = firstImage(event);
    // The link works because eventSection writes the same escaped id as the id of its section.
    std::string row = "<li class=\"toc-row\"><a href=\"#" + htmlEscape(id) + "\">";
    if (!image.empty())
        row += "<img class=\"thumb\" src=\"" + htmlEscape(image) + "\" alt=\"" + htmlEscape(title) + "\">";
    row += "<span><b>" + htmlEscape(id) + kSeparator + htmlEscape(title) + "</b>";
    if (!group.empty()) row += "<br><small>" + htmlEscape(group) + "</small>";
    if (!time.empty()) row += "<br><small>" + htmlEscape(time) + "</small>";
    row += "</span></a></li>\n";
    return row;
}

// Turns the event's "source_info" object into a two-column table, and adds nothing when it is
// missing or not an object. Rows come in key order, because nlohmann::json sorts the keys of an
// object.
void appendSourceInfo(const json& event, std::string& out) {
    const auto info = event.find("source_info");
    if (info == event.end() || !info->is_object()) return;
    out += "<table class=\"source-info\">";
    for (const auto& [key, value] : info->items()) {
        // A string is taken as it is, since its JSON form would carry quotes. Numbers, lists and
        // objects need the dump, as get<std::string>() would throw on them.
        const std::string text = value.is_string() ? value.get<std::string>() : dumpReportJson(value);
        out += "<tr><th>" + htmlEscape(key) + "</th><td>" + htmlEscape(text) + "</td></tr>";
    }
    out += "</table>";
}

void appendTriggerSources(int lang, const json& event, std::string& out) {
    const auto sources = event.find("trigger_sources");
    // An empty array passes this test and still gives the heading and the row for the combination,
    // unlike the statistics table, which is left out when it has no rows.
    if (sources == event.end() || !sources->is_array()) return;
    out += "<h3>" + reportText(lang, "触发源") + "</h3><table><tr><th>" + reportText(lang, "通道") + "</th><th>" +
           reportText(lang, "类型") + "</th><th>" + reportText(lang, "方式") + "</th><th>" + reportText(lang, "阈值") +
           "</th><th>" + reportText(lang, "取反") + "</th></tr>";
    const std::string combine = jsonText(event, "trigger_combine", "全部与");
    // The combination comes from the event, and a text unknown to the catalog comes back
    // unchanged, so the result is escaped. The fixed labels around it are not.
    out += "<tr><td colspan=\"5\">" + reportText(lang, "组合方式：") + htmlEscape(reportText(lang, combine.c_str())) +
           "</td></tr>";
    for (const json& source : *sources) {
        // Stored modes are tags: "rising" is shown as 上升沿 or its translation, and an unknown mode
        // appears as it is stored.
        const std::string mode = jsonText(source, "mode");
        out += "<tr><td>" + std::to_string(jsonUnsigned(source, "channel")) + "</td><td>" +
               (jsonFlag(source, "digital") ? reportText(lang, "数字位") : reportText(lang, "模拟通道")) + "</td><td>" +
               htmlEscape(reportDynamicText(lang, mode.c_str())) + "</td><td>" +
               fixed6(jsonNumber(source, "threshold")) + "</td><td>" +
               (jsonFlag(source, "invert") ? reportText(lang, "是") : reportText(lang, "否")) + "</td></tr>";
    }
    out += "</table>";
}

void appendHitTable(int lang, const json& event, std::string& out) {
    const auto hits = event.find("hit_table");
    if (hits == event.end() || !hits->is_array()) return;
    out += "<h3>" + reportText(lang, "T0 / hit 时间表") + "</h3><table><tr><th>" + reportText(lang, "标记") +
           "</th><th>" + reportText(lang, "段内时刻") + "</th><th>" + reportText(lang, "相对 T0") + "</th></tr>";
    // Times and differences arrive as finished text; nothing is calculated or rounded here.
    for (const json& hit : *hits)
        out += "<tr><td>" + htmlEscape(jsonText(hit, "label")) + "</td><td>" + htmlEscape(jsonText(hit, "time")) +
               "</td><td>" + htmlEscape(jsonText(hit, "delta")) + "</td></tr>";
    out += "</table>";
}

void appendStatistics(int lang, const json& event, std::string& out) {
    // The default is true, so an event without this flag still shows its table and has to switch
    // it off expressly.
    if (!jsonFlag(event, "statistics_html", true)) return;
    const auto rows = event.find("statistics");
    if (rows == event.end() || !rows->is_array() || rows->empty()) return;
    out += "<h3>" + reportText(lang, "通道统计") + "</h3><table class=\"stat-table\"><tr><th>" +
           reportText(lang, "面板") + "</th><th>" + reportText(lang, "可视区间") + "</th><th>" +
           reportText(lang, "通道") + "</th><th>max</th><th>min</th><th>rms</th><th>mean</th><th>" +
           reportText(lang, "口径") + "</th></tr>";
    for (const json& row : *rows) {
        // Treated like the trigger combination: translated when the catalog knows it, otherwise
        // shown as stored, and escaped in both cases.
        const std::string basis = jsonText(row, "basis");
        out += "<tr><td>" + htmlEscape(jsonText(row, "panel")) + "</td><td>" + htmlEscape(jsonText(row, "range")) +
               "</td><td>" + htmlEscape(jsonText(row, "channel")) + "</td><td>" + fixed6(jsonNumber(row, "max")) +
               "</td><td>" + fixed6(jsonNumber(row, "min")) + "</td><td>" + fixed6(jsonNumber(row, "rms")) +
               "</td><td>" + fixed6(jsonNumber(row, "mean")) + "</td><td>" +
               htmlEscape(reportText(lang, basis.c_str())) + "</td></tr>";
    }
    out += "</table>";
}

void appendImages(const json& event, const std::string& title, std::string& out) {
    const auto images = event.find("images");
    if (images != event.end() && images->is_array()) {
        for (const json& image : *images) {
            const std::string path = jsonText(image, "path");
            // An image without a path is skipped, as its figure would have an empty source; the
            // ones after it still follow.
            if (path.empty()) continue;
            out += "<figure><figcaption>" + htmlEscape(jsonText(image, "group")) + kSeparator +
                   htmlEscape(jsonText(image, "kind")) + "</figcaption><img src=\"" + htmlEscape(path) + "\" alt=\"" +
                   htmlEscape(path) + "\"></figure>";
        }
        // An "images" array settles the matter even when it is empty: the single picture below is
        // then not used, although the contents row may still show a thumbnail.
        return;
    }
    // Reached only without an "images" array, so firstImage can give just the thumbnail or the
    // "image" field here.
    const std::string image = firstImage(event);
    if (!image.empty())
        out += "<figure><img src=\"" + htmlEscape(image) + "\" alt=\"" + htmlEscape(title) + "\"></figure>";
}

std::string eventSection(const json& event) {
    // Read once and handed on, so that the section stays in one language even if the interface
    // switches while it is being built.
    const int lang = reportLanguage();
    const std::string id = jsonText(event, "id");
    const std::string title = jsonText(event, "title", id);
    const std::string time = jsonText(event, "time");
    std::string out = "<section id=\"" + htmlEscape(id) + "\" class=\"report-event\"><h2>" + htmlEscape(id) +
                      kSeparator + htmlEscape(title) + "</h2>";
    if (!time.empty()) out += "<p class=\"event-time\">" + htmlEscape(time) + "</p>";
    // A value that is not an object still gets a section with its heading, so the link in the
    // contents has a target.
    if (event.is_object()) {
        appendSourceInfo(event, out);
        appendTriggerSources(lang, event, out);
        appendHitTable(lang, event, out);
        appendStatistics(lang, event, out);
    }
    const std::string note = jsonText(event, "note");
    if (!note.empty()) out += "<p class=\"note\"><b>" + reportText(lang, "备注：") + "</b>" + htmlEscape(note) + "</p>";
    if (event.is_object()) appendImages(event, title, out);
    out += "</section>\n";
    return out;
}

bool insertBefore(std::string& html, const char* anchor, const std::string& text, std::string& error) {
    const size_t at = html.find(anchor);
    if (at == std::string::npos) {
        error = reportText("静态报告缺少插入标记：") + anchor;
        return false;
    }
    // The anchor stays behind the new text, so entries keep the order in which they were added:
    // "A" before the marker and then "B" give "AB" before the marker. When the anchor is missing,
    // `html` is left unchanged.
    html.insert(at, text);
    return true;
}

}  // namespace

bool ensureStaticReportShell(const std::filesystem::path& page, const StaticReportShellInfo& info, std::string& error) {
    // An existing page keeps its entries, and a later call with another title or language does not
    // alter it. A page staged in the thread's transaction counts as well.
    if (reportPathExists(page)) return true;
    const int lang = reportLanguage();
    std::string title;
    if (info.title.empty()) {
        title = reportText(lang, info.fallbackTitle.c_str());
    } else {
        title = info.title;
        for (const char* known : kTitles) {
            const size_t at = title.find(known);
            if (at == std::string::npos) continue;
            // Only the known part is translated and the rest of the title stays. In UTF-8, "A1
            // 画布快照报告" has its match at byte 3 with a length of 18, so bytes 3 to 20 are replaced.
            // The search stops after the first known title found.
            title.replace(at, std::strlen(known), reportText(lang, known));
            break;
        }
    }
    const std::string escaped = htmlEscape(title);
    // The same rule as for the texts: 1 is English, any other number Chinese.
    std::string html = std::string("<!doctype html><html lang=\"") + (lang == 1 ? "en" : "zh-CN") +
                       "\"><head><meta charset=\"utf-8\"><title>" + escaped + "</title><style>" + kStyle +
                       "</style></head><body><h1>" + escaped + "</h1>";
    // The link is relative, so it works only when the interactive page lies in the same directory
    // as this one.
    if (info.interactiveLink)
        html += "<p><a href=\"InteractiveReport.html\">" + reportText(lang, "打开交互报告") + "</a></p>";
    if (!info.sourceInfo.empty()) {
        html += "<table class=\"source-info\">";
        for (const auto& [label, value] : info.sourceInfo)
            html += "<tr><th>" + htmlEscape(label) + "</th><td>" + htmlEscape(value) + "</td></tr>";
        html += "</table>";
    }
    html +=
        "<h2>" + reportText(lang, "目录") +
        "</h2><nav class=\"report-toc\"><ul><!--STATIC_REPORT_TOC_BEGIN-->\n<!--STATIC_REPORT_TOC_END--></ul></nav>";
    // Event sections gather in front of the end marker, which keeps them after the contents list
    // and before the footer.
    html += "<!--STATIC_REPORT_EVENTS_BEGIN-->\n<!--STATIC_REPORT_EVENTS_END-->\n";
    html += "<p class=\"report-footer\">" + reportText(lang, "生成程序：") + htmlEscape("Korvessan") + " V" +
            htmlEscape(KV_PRODUCT_VERSION) + "</p></body></html>";
    return reportWriteTextAtomic(page, html, error);
}

// Adds one event to the contents and to the body. Nothing looks for an earlier entry, so the same
// id added twice gives two rows and two sections. The whole page is read and written each time,
// and a transaction around the call keeps both steps together against other transactions on the
// directory.
bool appendStaticReportEntry(const std::filesystem::path& page, const json& event, std::string& error) {
    // Both insertions into one text, written once: a page missing either anchor is not written.
    std::string html;
    // A page that does not exist reads as empty text without an error; the failure then comes from
    // insertBefore, which finds no marker in it.
    if (!reportReadText(page, html, error)) {
        error = reportText("静态报告读不回来：") + error;
        return false;
    }
    return insertBefore(html, kTocEnd, tocRow(event), error) &&
           insertBefore(html, kEventsEnd, eventSection(event), error) && reportWriteTextAtomic(page, html, error);
}

}  // namespace report
