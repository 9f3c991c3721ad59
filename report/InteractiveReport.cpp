/*
 * Builds the browsable report as text: one page with its style and viewer script inline, and
 * separate scripts that register data in global objects of the browser window. The index script
 * stores an event's metadata and the paths of its data under the event id in one global; the
 * analog and digital scripts store base64 samples under the same id in another. That id ties the
 * scripts together, so a caller must pass the same one for each script of an event. Every writer
 * ends in reportWriteTextAtomic, whose result it returns.
 */
#include "report/InteractiveReport.h"

#include <bit>
#include <string_view>

#include "report/Base64.h"
#include "report/HtmlText.h"
#include "report/InteractiveViewerScript.h"
#include "report/ReportJson.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"

static_assert(std::endian::native == std::endian::little, "data scripts carry the samples' bytes as they are");

namespace report {

using nlohmann::json;

namespace {

// The custom properties in :root size the channel list, the readout and the event table, and the
// grid templates read them through var(). The rows and columns of each grid are matched to the
// page's elements by position, the 6px tracks being the split bars.
constexpr const char* kStyle =
    ":root{--channels-w:220px;--readout-h:170px;--events-h:150px}"
    "*{box-sizing:border-box}"
    "html,body{height:100%;margin:0}"
    "body{font-family:system-ui,'Microsoft YaHei',sans-serif;background:#0b1018;color:#e6f4ff;overflow:hidden}"
    "h1{color:#00e5ff;font-size:22px;margin:10px 16px 4px}"
    "h3{color:#9fd8f5;margin:6px 0 4px;font-size:13px}"
    "table{border-collapse:collapse;font-size:12px}"
    "td,th{border:1px solid #2a4a5f;padding:3px 7px}"
    "button{background:#143044;color:#dff6ff;border:1px solid #3d7ea0;padding:3px 9px;cursor:pointer}"
    "button.active{background:#00e5ff;color:#06202b;border-color:#00e5ff}"
    "#app{height:calc(100% - 40px);display:grid;grid-template-rows:auto auto var(--events-h) 6px 1fr;"
    "padding:0 16px 12px}"
    "#toolbar{display:flex;align-items:center;gap:10px;flex-wrap:wrap;color:#9fd8f5;font-size:12px;margin:4px 0}"
    "#hints{color:#7fb6cf}#status{color:#9fd8f5}#info{font-size:12px;margin:4px 0}"
    "#eventsPane{overflow:auto;border:1px solid #2a4a5f}#events{width:100%}"
    ".split{background:#18384b;cursor:row-resize}#vsplit{cursor:col-resize}"
    "#main{display:grid;grid-template-columns:var(--channels-w) 6px 1fr;min-height:0}"
    "#channels{overflow:auto;border:1px solid #2a4a5f;padding:6px}"
    "#center{display:grid;grid-template-rows:1fr 6px var(--readout-h);min-height:0}"
    "#plotWrap{min-height:0}"
    "#plot{display:block;width:100%;height:100%;background:#0c121a;border:1px solid #2a4a5f}"
    "#bottom{display:grid;grid-template-columns:minmax(280px,1fr) minmax(620px,2fr);gap:16px;overflow:auto;"
    "border:1px solid #2a4a5f;padding:8px}"
    "#bottom table{width:100%}#stats{min-width:0}"
    ".chrow{display:flex;align-items:center;gap:6px;margin:3px 0;font-size:12px}"
    ".dot{width:9px;height:9px;border-radius:50%;display:inline-block}"
    ".dot.a0{background:#00e5ff}.dot.a1{background:#ff9f1c}.dot.a2{background:#ff5fd2}.dot.a3{background:#38e68f}"
    ".dot.a4{background:#ffd166}.dot.a5{background:#6c8cff}.dot.a6{background:#8be9fd}.dot.a7{background:#f1fa8c}"
    "#hits{margin:4px 0}"
    "@media print{body{overflow:visible;height:auto}#app{height:auto}#plot{height:560px}}"
    "a{color:#8be9fd}";  // the static page's link colour: the browser's default blue is unreadable here

// A text without the placeholder comes back unchanged and without an error, so a renamed
// placeholder in the script would go unnoticed here.
std::string replaceFirst(std::string text, std::string_view placeholder, const std::string& value) {
    const size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

// A quoted and escaped literal, ready to stand in JavaScript: a"b becomes "a\"b". The parentheses
// matter, as json{text} could build a one-element array instead.
std::string jsonString(const std::string& text) { return dumpReportJson(json(text)); }

// Opens a function that the caller must close with "})();" after its own assignment to `e`. Both
// the global and the event's entry are created only if absent, so the channel scripts of one event
// can load in any order without erasing each other.
std::string channelScriptHead(const std::string& eventId) {
    const std::string id = jsonString(eventId);
    return "(function(){\n  var g = window.__TRIGGER_REPORT_CHANNELS__ || (window.__TRIGGER_REPORT_CHANNELS__ = {});\n"
           "  var e = g[" +
           id + "] || (g[" + id + "] = {});\n";
}

}  // namespace

bool writeInteractiveHtml(const std::string& path, const std::string& title, const json& ledger,
                          const std::string& style, std::string& err) {
    const int lang = reportLanguage();
    // The texts the viewer shows at run time, translated now and embedded, so the page keeps the
    // language it was written in.
    json labels = {
        {"chLoadFail", reportText(lang, "通道载入失败：")},
        {"cacheMissing", reportText(lang, "载入失败：缓存对象不存在")},
        {"cacheOutdated", reportText(lang, "缓存格式过期：请重新生成报告（内部开发不做旧格式兼容）")},
        {"loaded", reportText(lang, "已载入 ")},
        {"loading", reportText(lang, "载入中 ")},
        {"loadFail", reportText(lang, "载入失败：无法读取 ")},
        {"load", reportText(lang, "载入")},
        {"channelStats", reportText(lang, "通道统计")},
        {"group", reportText(lang, "曲线组")},
        {"channel", reportText(lang, "通道")},
        {"cursorReadout", reportText(lang, "鼠标读数")},
        {"relativeT0", reportText(lang, "相对 T0")},
        {"closeReasons", json::object()},
    };
    // Keyed by the untranslated reason, the form in which the event index stores "close_reason".
    for (const char* reason : reportCloseReasons()) labels["closeReasons"][reason] = reportDynamicText(lang, reason);
    // The script stands inline in the page, so both values pass through jsonStringForHtml after
    // being dumped: a "<" in a style or label must not be read as markup.
    std::string script = replaceFirst(kInteractiveViewerScript, "__STYLE_JSON__", jsonStringForHtml(jsonString(style)));
    script = replaceFirst(std::move(script), "__L10N_JSON__", jsonStringForHtml(dumpReportJson(labels)));

    // Escaped once here, then used for both the title element and the visible heading.
    const std::string heading = htmlEscape(title) + " - " + htmlEscape(reportText(lang, "交互触发报告"));
    std::string html;
    html.reserve(script.size() + 8192);
    html += std::string("<!doctype html><html lang=\"") + (lang == 1 ? "en" : "zh-CN") +
            "\"><head><meta charset=\"utf-8\"><title>" + heading +
            "</title><link rel=\"icon\" href=\"data:,\"><style>" + kStyle + "</style></head><body><h1>" + heading +
            "</h1>";
    html += "<div id=\"app\"><div id=\"toolbar\">";
    // The link appears only when the ledger says a static report exists beside this page.
    if (jsonFlag(ledger, "static_enabled"))
        html += "<a href=\"StaticReport.html\">" + reportText(lang, "静态报告") + "</a>";
    html += "<span id=\"status\">" + reportText(lang, "尚未载入事件。") + "</span><span id=\"hints\">" +
            reportText(lang, "滚轮：X 轴区仅缩放 X / Y 轴区仅缩放 Y / 图内双轴 · 拖动平移 · 双击复位 · 点击 hit 跳转") +
            "</span><span>" + reportText(lang, "样式：") +
            "</span><button id=\"btn_lanes\" type=\"button\">Lanes</button>"
            "<button id=\"btn_shared\" type=\"button\">Shared</button><span id=\"hits\"></span></div>";
    html += "<div id=\"info\"></div><div id=\"eventsPane\"><table id=\"events\"><thead><tr><th>" +
            reportText(lang, "事件") + "</th><th>" + reportText(lang, "时间") + "</th><th>hit</th><th>" +
            reportText(lang, "完整性") + "</th><th>" + reportText(lang, "操作") +
            "</th></tr></thead><tbody id=\"event_rows\"></tbody></table></div>";
    // The fourth and fifth children of #app. Its grid has five rows (toolbar, info, events, split
    // bar, main), so adding or moving a child means changing the row template in kStyle too.
    html += "<div id=\"esplit\" class=\"split\"></div><div id=\"main\"><div id=\"channels\"><h3>" +
            reportText(lang, "曲线") +
            "</h3></div><div id=\"vsplit\" class=\"split\"></div><div id=\"center\"><div id=\"plotWrap\">"
            "<canvas id=\"plot\"></canvas></div><div id=\"hsplit\" class=\"split\"></div><div id=\"bottom\">"
            "<div id=\"readout\"></div><div id=\"stats\"></div></div></div></div></div>";
    // Classic script elements run in document order, so events.js has finished before the inline
    // viewer starts.
    html += "<script src=\"assets/events.js\"></script><script>" + script + "</script></body></html>";
    return reportWriteTextAtomic(path, html, err);
}

bool writeInteractiveEventIndex(const std::string& path, const InteractiveEventMeta& meta,
                                const std::vector<std::string>& analogNames,
                                const std::vector<std::string>& analogPaths,
                                const std::vector<std::string>& digitalNames, const std::string& digitalWordsPath,
                                std::string& err) {
    // Starts as an explicit array because a default json value is null: an event without analog
    // channels must dump as [], not null.
    json analog = json::array();
    // The names set the length. With three names and two paths, the third channel is still listed,
    // with an empty path.
    for (size_t i = 0; i < analogNames.size(); ++i)
        analog.push_back({{"name", analogNames[i]}, {"path", i < analogPaths.size() ? analogPaths[i] : ""}});
    json hits = json::array();
    for (const uint64_t s : meta.hit_samples) hits.push_back(s);
    const json root = {
        {"analog", analog},
        {"digital_names", digitalNames},
        {"digital_words_path", digitalWordsPath},
        {"meta",
         {{"close_reason", meta.close_reason},
          {"digital_bits", meta.digital_bits},
          {"episode", meta.episode},
          {"hit_samples", hits},
          {"id", meta.id},
          {"integrity", meta.integrity},
          {"sample_count", meta.sample_count},
          {"sample_rate_hz", meta.sample_rate_hz},
          {"style", meta.style},
          {"t0_sample", meta.t0_sample},
          {"time", meta.time}}},
    };
    // Goes into a script file of its own rather than into the page, so plain JSON is enough and
    // the escaping for inline scripts is not needed.
    const std::string text =
        "(function(){\n  var g = window.__TRIGGER_REPORT_CACHE__ || (window.__TRIGGER_REPORT_CACHE__ = {});\n  g[" +
        jsonString(meta.id) + "] = " + dumpReportJson(root) + ";\n})();\n";
    return reportWriteTextAtomic(path, text, err);
}

bool writeInteractiveChannelCache(const std::string& path, const std::string& eventId, uint64_t channelIndex,
                                  const std::vector<float>& samples, std::string& err) {
    // The samples are encoded as one run of bytes, since base64 groups of three cross the
    // four-byte sample borders. A single 1.0f is the bytes 00 00 80 3F and gives "AACAPw==". An
    // empty vector gives an empty string, and the script is still written.
    const std::string data =
        reportBase64Encode(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * sizeof(float));
    std::string text = channelScriptHead(eventId);
    // Room for the whole text at once, as the base64 data is a third larger than the samples; the
    // 64 covers the key and the closing lines.
    text.reserve(text.size() + data.size() + 64);
    text += "  e[" + jsonString("a" + std::to_string(channelIndex)) + "] = {data:\"";
    text += data;  // base64 needs no escaping in a JSON string
    text += "\"};\n})();\n";
    return reportWriteTextAtomic(path, text, err);
}

bool writeInteractiveDigitalCache(const std::string& path, const std::string& eventId,
                                  const std::vector<uint64_t>& words, std::string& err) {
    // Eight bytes per word, lowest byte first: a single word of value 1 becomes "AQAAAAAAAAA=".
    const std::string data =
        reportBase64Encode(reinterpret_cast<const uint8_t*>(words.data()), words.size() * sizeof(uint64_t));
    std::string text = channelScriptHead(eventId);
    text.reserve(text.size() + data.size() + 32);
    text += "  e.d = {data:\"";
    text += data;
    text += "\"};\n})();\n";
    return reportWriteTextAtomic(path, text, err);
}

}  // namespace report
