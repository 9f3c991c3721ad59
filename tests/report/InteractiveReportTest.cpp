/*
 * Checks the text of the files that make up the interactive trigger report: the HTML page, the
 * index script of an event, and the scripts holding channel samples and digital words in Base64.
 * The page loads assets/events.js before its inline script. The data scripts register their
 * content under the event id in objects on window, which each creates if absent, so they do not
 * depend on the order in which they load. Tests write into a temporary directory and compare what
 * they read back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/services/LangCatalog.h"
#include "report/Base64.h"
#include "report/InteractiveReport.h"
#include "report/ReportText.h"
#include "tests/report/ReportTestFiles.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class InteractiveReport : public ::testing::Test {
protected:
    // Each call overwrites the same file, so a test keeps the returned text, not the file. EXPECT
    // is used because ASSERT cannot leave a function that returns a value.
    std::string page(const json& ledger, const std::string& title = "bench", const std::string& style = "lanes") {
        std::string error;
        EXPECT_TRUE(report::writeInteractiveHtml(file("InteractiveReport.html"), title, ledger, style, error)) << error;
        return kvtest::readFile(file("InteractiveReport.html"));
    }
    std::string file(const char* name) const { return (tmp.path() / name).string(); }
    kvtest::TempDir tmp;
};

TEST(ReportBase64, PaddingAndAlphabet) {
    // One byte over a multiple of three gives two padding signs, two bytes give one. The bytes fb
    // ff bf split into the six-bit values 62, 63, 62, 63, the "+" and "/" of the alphabet. The
    // length is given separately because zero bytes are data too.
    const struct {
        const char* bytes;
        size_t length;
        const char* text;
    } cases[] = {
        {"", 0, ""},         {"f", 1, "Zg=="},          {"fo", 2, "Zm8="},
        {"foo", 3, "Zm9v"},  {"foobar", 6, "Zm9vYmFy"}, {"\xfb\xff\xbf", 3, "+/+/"},
        {"\0\0", 2, "AAA="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report::reportBase64Encode(reinterpret_cast<const uint8_t*>(c.bytes), c.length), c.text) << c.text;
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(report::reportBase64Encode(reinterpret_cast<const uint8_t*>(fox.data()), fox.size()),
              "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw==");
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    const std::string text = report::reportBase64Encode(all.data(), all.size());
    EXPECT_EQ(text.substr(0, 24), "AAECAwQFBgcICQoLDA0ODxAR");
    // 256 bytes make 344 characters, so the last 24 start at character 320, which is byte 240. The
    // 250-byte run below is cut at the same place and ends after byte 249.
    EXPECT_EQ(text.substr(text.size() - 24), "8PHy8/T19vf4+fr7/P3+/w==");
    EXPECT_EQ(report::reportBase64Encode(all.data(), 250).substr(320), "8PHy8/T19vf4+Q==");
}

TEST_F(InteractiveReport, ThePageFillsThePlaceholdersSafely) {
    const std::string html = page(json::object(), "a<b&\"c\"", "shared");
    // A backward search from position 0 matches only at the start, so this fixes the page from its
    // first byte, with the title escaped.
    EXPECT_EQ(html.rfind("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>"
                         "a&lt;b&amp;&quot;c&quot; - 交互触发报告</title><link rel=\"icon\" href=\"data:,\"><style>",
                         0),
              0u);
    EXPECT_NE(html.find("<h1>a&lt;b&amp;&quot;c&quot; - 交互触发报告</h1><div id=\"app\"><div id=\"toolbar\">"
                        "<span id=\"status\">尚未载入事件。</span>"),
              std::string::npos);
    // The ledger is empty, and without static_enabled there must be no link to a static report.
    // The two checks after it make sure that no placeholder is left unfilled.
    EXPECT_EQ(html.find("StaticReport.html"), std::string::npos);
    EXPECT_EQ(html.find("__STYLE_JSON__"), std::string::npos);
    EXPECT_EQ(html.find("__L10N_JSON__"), std::string::npos);
    EXPECT_NE(html.find("var STYLE = \"shared\";"), std::string::npos);
    EXPECT_NE(html.find("\"cacheMissing\":\"载入失败：缓存对象不存在\""), std::string::npos);
    EXPECT_NE(html.find("<script src=\"assets/events.js\"></script><script>(function () {"), std::string::npos);
    EXPECT_TRUE(html.ends_with("})();\n</script></body></html>"));
    // Element order: toolbar, info, events, splitter, main with channels, splitter, centre.
    size_t last = 0;
    for (const char* id : {"toolbar",    "status",     "hints",  "btn_lanes", "btn_shared", "hits",   "info",
                           "eventsPane", "event_rows", "esplit", "main",      "channels",   "vsplit", "center",
                           "plotWrap",   "plot",       "hsplit", "bottom",    "readout",    "stats"}) {
        const size_t at = html.find(std::string("id=\"") + id + "\"");
        ASSERT_NE(at, std::string::npos) << id;
        // Each id is looked up from the start of the page and must lie beyond the one before, so
        // moving an element in the template fails here.
        EXPECT_GT(at, last) << id;
        last = at;
    }
}

TEST_F(InteractiveReport, StyleAndLabelsNeverEndTheInlineScript) {
    const std::string html = page({{"static_enabled", true}}, "t", "</script><b>&");
    EXPECT_NE(html.find("var STYLE = \"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\";"), std::string::npos);
    size_t ends = 0;
    for (size_t at = html.find("</script>"); at != std::string::npos; at = html.find("</script>", at + 1)) ++ends;
    // One closing tag belongs to events.js and one to the inline script; a third would have come
    // from the style.
    EXPECT_EQ(ends, 2u);
    EXPECT_NE(html.find("<a href=\"StaticReport.html\">静态报告</a><span id=\"status\">"), std::string::npos);

    // The language is shared by the whole test program, so it is set back once the page is
    // written; other tests here expect Chinese. The report texts are refreshed after each switch.
    gui::setLang(gui::Lang::English);
    report::refreshReportLanguage();
    const std::string english = page({{"static_enabled", false}});
    gui::setLang(gui::Lang::Chinese);
    report::refreshReportLanguage();
    EXPECT_EQ(english.rfind("<!doctype html><html lang=\"en\">", 0), 0u);
    EXPECT_NE(english.find("<title>bench - Interactive trigger report</title>"), std::string::npos);
    EXPECT_NE(english.find("\"relativeT0\":\"Relative to T0\""), std::string::npos);
    // The Chinese text itself is the key of this entry and its English form the value.
    EXPECT_NE(english.find("\"布防撤除\":\"disarmed\""), std::string::npos);
    EXPECT_EQ(english.find("StaticReport.html"), std::string::npos);
}

TEST_F(InteractiveReport, DataScriptsHaveTheirExactShape) {
    report::InteractiveEventMeta meta;
    meta.id = "E0001";
    meta.style = "lanes";
    meta.time = "2024-01-02 03:04:05";
    meta.episode = "trigger_0001";
    meta.close_reason = "post 录满";
    meta.integrity = "完整";
    meta.sample_count = 1000;
    meta.t0_sample = 250;
    meta.hit_samples = {250, 600};
    meta.sample_rate_hz = 1000.0;
    meta.digital_bits = 2;
    std::string error;
    // Three channel names meet only two curve paths: the third channel stays in the index with an
    // empty path. "CH1 <u>" is kept raw, as this is a script file of its own and not HTML.
    ASSERT_TRUE(report::writeInteractiveEventIndex(file("E0001.js"), meta, {"CH1 <u>", "CH2", "CH3"},
                                                   {"assets/curves/E0001_ch000.js", "assets/curves/E0001_ch001.js"},
                                                   {"D0", "D1"}, "assets/curves/E0001_dig.js", error))
        << error;
    EXPECT_EQ(
        kvtest::readFile(file("E0001.js")),
        "(function(){\n  var g = window.__TRIGGER_REPORT_CACHE__ || (window.__TRIGGER_REPORT_CACHE__ = {});\n"
        "  g[\"E0001\"] = {\"analog\":[{\"name\":\"CH1 <u>\",\"path\":\"assets/curves/E0001_ch000.js\"},"
        "{\"name\":\"CH2\",\"path\":\"assets/curves/E0001_ch001.js\"},{\"name\":\"CH3\",\"path\":\"\"}],"
        "\"digital_names\":[\"D0\",\"D1\"],\"digital_words_path\":\"assets/curves/E0001_dig.js\",\"meta\":{"
        "\"close_reason\":\"post 录满\",\"digital_bits\":2,\"episode\":\"trigger_0001\",\"hit_samples\":[250,600],"
        "\"id\":\"E0001\",\"integrity\":\"完整\",\"sample_count\":1000,\"sample_rate_hz\":1000.0,\"style\":\"lanes\","
        "\"t0_sample\":250,\"time\":\"2024-01-02 03:04:05\"}};\n})();\n");

    // As little-endian floats, 1.0 is 00 00 80 3f and -2.5 is 00 00 20 c0; these eight bytes
    // encode to AACAPwAAIMA=. The quote in the event id must be escaped in both places where it is
    // used as a key, and channel 12 becomes "a12" without padding.
    const std::vector<float> samples = {1.0f, -2.5f};
    ASSERT_TRUE(report::writeInteractiveChannelCache(file("ch.js"), "E\"1", 12, samples, error)) << error;
    EXPECT_EQ(
        kvtest::readFile(file("ch.js")),
        "(function(){\n  var g = window.__TRIGGER_REPORT_CHANNELS__ || (window.__TRIGGER_REPORT_CHANNELS__ = {});\n"
        "  var e = g[\"E\\\"1\"] || (g[\"E\\\"1\"] = {});\n  e[\"a12\"] = {data:\"AACAPwAAIMA=\"};\n})();\n");
    ASSERT_TRUE(report::writeInteractiveChannelCache(file("empty.js"), "E1", 0, {}, error));
    EXPECT_NE(kvtest::readFile(file("empty.js")).find("e[\"a0\"] = {data:\"\"};\n"), std::string::npos);
    // Digital words are stored as eight little-endian bytes each: 1 starts with 01, and the word
    // with only bit 63 set ends with 80, so a writer that cut words to 32 bits would fail here.
    ASSERT_TRUE(report::writeInteractiveDigitalCache(file("dig.js"), "E1", {1, 0x8000000000000000ULL}, error));
    EXPECT_EQ(
        kvtest::readFile(file("dig.js")),
        "(function(){\n  var g = window.__TRIGGER_REPORT_CHANNELS__ || (window.__TRIGGER_REPORT_CHANNELS__ = {});\n"
        "  var e = g[\"E1\"] || (g[\"E1\"] = {});\n  e.d = {data:\"AQAAAAAAAAAAAAAAAAAAgA==\"};\n})();\n");

    // JSON cannot express NaN, so the rate becomes null. Empty lists are written as empty arrays,
    // and the keys stay in place.
    meta.sample_rate_hz = std::nan("");
    ASSERT_TRUE(report::writeInteractiveEventIndex(file("nan.js"), meta, {}, {}, {}, "", error));
    EXPECT_NE(kvtest::readFile(file("nan.js")).find("\"sample_rate_hz\":null"), std::string::npos);
    EXPECT_NE(kvtest::readFile(file("nan.js")).find("{\"analog\":[],\"digital_names\":[],\"digital_words_path\":\"\","),
              std::string::npos);
}

}  // namespace
