/*
 * Writes static HTML report pages into a temporary folder and compares the markup read back from
 * disk with exact strings. A shell page comes first; each event is then inserted at two marker
 * comments in it, a contents row at one and a section at the other, so appending to a page without
 * markers is refused. The report language is shared by the whole process: most expected strings
 * are Chinese, and the English test has to switch back when it ends.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "report/ReportText.h"
#include "report/StaticReport.h"
#include "tests/report/ReportTestFiles.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would stay at one position and
// never end.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Holds a report language for one scope. The destructor goes back to Chinese, not to whatever was
// set before, so nesting two of these would not restore the outer one.
struct ReportLanguage {
    explicit ReportLanguage(gui::Lang lang) {
        gui::setLang(lang);
        report::refreshReportLanguage();
    }
    ~ReportLanguage() {
        gui::setLang(gui::Lang::Chinese);
        report::refreshReportLanguage();
    }
};

class StaticReport : public ::testing::Test {
protected:
    // Reads the page back from disk even when the expectation fails, so a test goes on with
    // whatever is there and prints it.
    std::string shell(const report::StaticReportShellInfo& info) {
        std::string error;
        EXPECT_TRUE(report::ensureStaticReportShell(page, info, error)) << error;
        return kvtest::readFile(page);
    }
    kvtest::TempDir tmp;
    // Must stay below tmp: members are initialised in the order of their declaration, and this
    // path is built from tmp.
    const fs::path page = tmp.path() / "StaticReport.html";
};

TEST_F(StaticReport, TheShellEscapesItsTitleOnceAndIsWrittenOnlyOnce) {
    report::StaticReportShellInfo info;
    info.title = "a<b&c - 静态触发记录报告";
    info.sourceInfo = {{"来源", "<x>"}};
    info.interactiveLink = true;
    const std::string html = shell(info);
    // rfind with start position 0 can match only at the beginning, so this is a prefix check that
    // does not search the page.
    EXPECT_EQ(html.rfind("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>"
                         "a&lt;b&amp;c - 静态触发记录报告</title><style>",
                         0),
              0u);
    EXPECT_NE(html.find("<h1>a&lt;b&amp;c - 静态触发记录报告</h1><p><a href=\"InteractiveReport.html\">打开交互报告"
                        "</a></p><table class=\"source-info\"><tr><th>来源</th><td>&lt;x&gt;</td></tr></table>"
                        "<h2>目录</h2><nav class=\"report-toc\"><ul><!--STATIC_REPORT_TOC_BEGIN-->\n"
                        "<!--STATIC_REPORT_TOC_END--></ul></nav><!--STATIC_REPORT_EVENTS_BEGIN-->\n"
                        "<!--STATIC_REPORT_EVENTS_END-->\n<p class=\"report-footer\">生成程序：Korvessan V"),
              std::string::npos)
        << html;
    // A "<" escaped twice would show up as "&amp;lt;".
    EXPECT_EQ(html.find("&amp;lt;"), std::string::npos);
    // 18 is the length of the closing text: 4 for the paragraph tag and 7 each for body and html.
    EXPECT_EQ(html.substr(html.size() - 18), "</p></body></html>");

    info.title = "another";
    EXPECT_EQ(shell(info), html);  // an existing page is never rewritten
}

TEST_F(StaticReport, TitlesInEnglishTranslateTheKnownReportTitle) {
    ReportLanguage english(gui::Lang::English);
    // An empty title gives way to the fallback, which is translated in the same way. In the second
    // row the snapshot title is translated while the other Chinese title stays, and a text without
    // a known title passes through as it is.
    const struct {
        std::string title, fallback, shown;
    } cases[] = {
        {"bench - 静态触发记录报告", "", "bench - Static trigger report"},
        {"画布快照报告 and 交互触发报告", "", "Canvas snapshot report and 交互触发报告"},
        {"plain", "", "plain"},
        {"", "画布快照报告", "Canvas snapshot report"},
        {"", "trigger_report", "trigger_report"},
    };
    for (const auto& c : cases) {
        // An existing page is left alone, so without this every later case would be compared with
        // the first case's title.
        fs::remove(page);
        report::StaticReportShellInfo info;
        info.title = c.title;
        info.fallbackTitle = c.fallback;
        const std::string html = shell(info);
        EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
        EXPECT_NE(html.find("<title>" + c.shown + "</title>"), std::string::npos) << c.title;
        EXPECT_EQ(html.find("<a href=\"InteractiveReport.html\">"), std::string::npos);
        EXPECT_EQ(html.find("class=\"source-info\"><tr>"), std::string::npos);
    }
}

TEST_F(StaticReport, EventsAreAddedInFilingOrderWithEveryDataTextEscaped) {
    shell({});
    std::string error;
    // With an id alone the title falls back to the id, which is why the page shows "E0001 ·
    // E0001".
    const json plain = {{"id", "E0001"}};
    ASSERT_TRUE(report::appendStaticReportEntry(page, plain, error)) << error;
    // Nearly every text holds a character that HTML must escape, and the note even holds the end
    // marker. The source_info keys are given out of order because the JSON object sorts them, and
    // the second image has an empty path, for which no figure is expected.
    const json full = {
        {"id", "E0002"},
        {"title", "t<1>"},
        {"time", "12:00"},
        {"group", "g&1"},
        {"thumbnail", "assets/\"x\".png"},
        {"note", "<!--STATIC_REPORT_EVENTS_END--> it's"},
        {"source_info", {{"z key", "last"}, {"a key", 5}, {"m key", "mid"}}},
        {"trigger_combine", "全部或"},
        {"trigger_sources",
         {{{"channel", 3}, {"digital", true}, {"mode", "rising"}, {"threshold", 0.5}},
          {{"channel", 1}, {"mode", "weird<"}, {"invert", true}}}},
        {"hit_table", {{{"label", "T0"}, {"time", "0.1 s"}, {"delta", "+0"}}}},
        {"statistics",
         {{{"panel", "P<"}, {"range", "[0.000, 1.000] s"}, {"channel", "CH1"}, {"max", 2.0}, {"basis", "原始值"}}}},
        {"images", {{{"group", "g"}, {"kind", "overview"}, {"path", "assets/a.png"}}, {{"path", ""}}}},
    };
    ASSERT_TRUE(report::appendStaticReportEntry(page, full, error)) << error;
    json quiet = full;
    quiet["id"] = "E0003";
    // Suppresses the statistics table although the rows are still in the event. Erasing "images"
    // below leaves the thumbnail as the one picture, shown without a caption.
    quiet["statistics_html"] = false;
    quiet.erase("images");
    ASSERT_TRUE(report::appendStaticReportEntry(page, quiet, error)) << error;
    const std::string html = kvtest::readFile(page);

    EXPECT_NE(
        html.find("<li class=\"toc-row\"><a href=\"#E0001\"><span><b>E0001 · E0001</b></span></a></li>\n"
                  "<li class=\"toc-row\"><a href=\"#E0002\"><img class=\"thumb\" src=\"assets/&quot;x&quot;.png\" "
                  "alt=\"t&lt;1&gt;\"><span><b>E0002 · t&lt;1&gt;</b><br><small>g&amp;1</small><br><small>12:00"
                  "</small></span></a></li>\n"),
        std::string::npos)
        << html;
    EXPECT_NE(html.find("<section id=\"E0001\" class=\"report-event\"><h2>E0001 · E0001</h2></section>\n"
                        "<section id=\"E0002\""),
              std::string::npos);
    EXPECT_NE(html.find("<p class=\"event-time\">12:00</p><table class=\"source-info\"><tr><th>a key</th><td>5</td>"
                        "</tr><tr><th>m key</th><td>mid</td></tr><tr><th>z key</th><td>last</td></tr></table>"),
              std::string::npos);
    // The second source leaves out "digital" and "threshold", which read as an analog channel and
    // 0.000000. A known mode is translated, while an unknown one such as "weird<" is shown as
    // given, but escaped.
    EXPECT_NE(html.find("<tr><td colspan=\"5\">组合方式：全部或</td></tr><tr><td>3</td><td>数字位</td><td>上升沿</td>"
                        "<td>0.500000</td><td>否</td></tr><tr><td>1</td><td>模拟通道</td><td>weird&lt;</td>"
                        "<td>0.000000</td><td>是</td></tr></table>"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td>T0</td><td>0.1 s</td><td>+0</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>P&lt;</td><td>[0.000, 1.000] s</td><td>CH1</td><td>2.000000</td><td>0.000000</td>"
                        "<td>0.000000</td><td>0.000000</td><td>原始值</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<p class=\"note\"><b>备注：</b>&lt;!--STATIC_REPORT_EVENTS_END--&gt; it&#39;s</p>"
                        "<figure><figcaption>g · overview</figcaption><img src=\"assets/a.png\" alt=\"assets/a.png\">"
                        "</figure></section>"),
              std::string::npos);
    // The note's copy of the marker must have been escaped: a second raw one would give later
    // events a wrong place to be inserted.
    EXPECT_EQ(count(html, "<!--STATIC_REPORT_EVENTS_END-->"), 1u);
    EXPECT_EQ(count(html, "<table class=\"stat-table\">"), 1u);  // E0003 asked for none
    EXPECT_NE(html.find("<figure><img src=\"assets/&quot;x&quot;.png\" alt=\"t&lt;1&gt;\"></figure></section>"),
              std::string::npos);  // E0003 without "images" shows its first image
    EXPECT_LT(html.find("id=\"E0002\" class"), html.find("id=\"E0003\" class"));
    EXPECT_EQ(count(html, "<section "), 3u);
}

TEST_F(StaticReport, APageWithoutItsAnchorsRefusesEvents) {
    std::string error;
    EXPECT_FALSE(report::appendStaticReportEntry(page, {{"id", "E1"}}, error));  // missing page: empty
    EXPECT_EQ(error, "静态报告缺少插入标记：<!--STATIC_REPORT_TOC_END-->");
    // With the contents marker present the check gets as far as the second marker, so the error
    // now names that one.
    kvtest::writeFile(page, "<html><!--STATIC_REPORT_TOC_END--></html>");
    EXPECT_FALSE(report::appendStaticReportEntry(page, {{"id", "E1"}}, error));
    EXPECT_EQ(error, "静态报告缺少插入标记：<!--STATIC_REPORT_EVENTS_END-->");
}

TEST_F(StaticReport, EventsOfUnexpectedTypesStillGiveASection) {
    shell({});
    std::string error;
    // No value has the type expected of it. The number as id and the array as title read as empty
    // text, which leaves only the separator in the heading, and list items that are not objects
    // must not stop the event from being filed.
    const json odd = {{"id", 7},
                      {"title", json::array()},
                      {"source_info", "x"},
                      {"trigger_sources", {1, "x"}},
                      {"hit_table", {nullptr}},
                      {"statistics", {"row"}},
                      {"images", {3}},
                      {"note", 4}};
    ASSERT_TRUE(report::appendStaticReportEntry(page, odd, error)) << error;
    EXPECT_NE(kvtest::readFile(page).find("<section id=\"\" class=\"report-event\"><h2> · </h2>"), std::string::npos);
}

}  // namespace
