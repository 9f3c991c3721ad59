/*
 * Checks how page records become JSON, both as a value through toSectionJson and as indented text
 * through toJsonText. Pages come from the shared fixture or are built on the spot, and single
 * panels go through panelJson, which reads them back out of a whole section. The cases run from a
 * full golden page and an empty page to unknown codes, non-finite numbers, reused output values
 * and text that cannot be encoded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "gui/config/LayoutFile.h"
#include "tests/gui/config/LayoutFixture.h"

namespace {

using nlohmann::json;

// Opens in binary mode so line ends arrive unchanged and the comparison is byte for byte. A file
// that cannot be opened gives an empty string, which then fails the comparison in the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Wraps the panel in a page with one canvas, because the writer takes whole pages, then picks that
// single panel out of the section.
json panelJson(const gui::PanelLayout& panel) {
    gui::PageLayout page;
    page.canvases.emplace_back().panels.push_back(panel);
    json section;
    gui::LayoutFile::toSectionJson(page, section);
    return section["canvases"][0]["panels"][0];
}

// The golden text was checked key by key against the format's tables: every key of each level and
// kind, integers, unsigned numbers and floating-point numbers told apart (2 against 2.0), tags for the
// trend statistic and the analysis scopes, numbers for the meter and measure codes, sorted keys, raw
// UTF-8, and the defaults of every kind in the third canvas.
TEST(LayoutWriter, WritesTheFixturePageAsTheGoldenText) {
    // Both strings start with old content, so success has to replace the text and also clear the
    // error.
    std::string text = "old";
    std::string error = "old";
    ASSERT_TRUE(gui::LayoutFile::toJsonText(layout_fixture::everyKindPage(), text, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(text, readFile(KV_SOURCE_DIR "/tests/gui/config/golden/every_kind_layout.json"));
}

TEST(LayoutWriter, ADefaultPageIsAFewIndentedLines) {
    std::string text;
    std::string error = "old";
    ASSERT_TRUE(gui::LayoutFile::toJsonText(gui::PageLayout{}, text, error));
    EXPECT_EQ(error, "");
    // Pins the layout of the text: two-space indents, sorted keys, an empty array on one line and
    // no newline at the end. The rate keeps its ".0" because it is a floating-point number, while
    // the two counts are integers.
    EXPECT_EQ(text,
              "{\n"
              "  \"canvases\": [],\n"
              "  \"channels\": {\n"
              "    \"analog_num\": 0,\n"
              "    \"digital_bits\": 0,\n"
              "    \"fs_eff_hz\": 0.0\n"
              "  },\n"
              "  \"version\": 2\n"
              "}");
}

TEST(LayoutWriter, WritesWhatTheRecordsHoldWithoutJudgingIt) {
    // No kind is called "Scope", so the panel gets the keys of a plot while its own kind text is
    // written unchanged.
    gui::PanelLayout unknown = layout_fixture::panel("Scope", "p", "t");
    unknown.cells.emplace_back();  // a meter row's field on a panel of another kind is not written
    const json plot = panelJson(unknown);
    EXPECT_EQ(plot["kind"], "Scope");
    EXPECT_EQ(plot["traces"], json::array());
    EXPECT_EQ(plot["digitals"], json::array());
    EXPECT_EQ(plot["y_min"], 0.0);
    EXPECT_EQ(plot["y_max"], 1.0);
    EXPECT_FALSE(plot.contains("cells"));
    EXPECT_EQ(plot.size(), 15u);  // the five common keys and the ten of a plot

    struct Codes {
        int32_t stat;
        int32_t scope;
        const char* statTag;
        const char* scopeTag;
    };
    // Codes 0 to 3 have their own tags and anything else falls back to the first one. 259 is 256 +
    // 3, so a code cut to eight bits would wrongly come out as "pp" and "anchor".
    for (const Codes& c : {Codes{0, 0, "mean", "screen"}, Codes{1, 1, "rms", "tail_ms"},
                           Codes{2, 2, "peak", "cursor_ab"}, Codes{3, 3, "pp", "anchor"}, Codes{4, 4, "mean", "screen"},
                           Codes{-1, -1, "mean", "screen"}, Codes{259, 259, "mean", "screen"}}) {
        gui::PanelLayout trend = layout_fixture::panel("trend", "p", "t");
        trend.trendStat = c.stat;
        trend.trendScope = c.scope;
        const json written = panelJson(trend);
        EXPECT_EQ(written["stat"], c.statTag) << c.stat;
        EXPECT_EQ(written["scope"], c.scopeTag) << c.scope;
    }

    // An unlisted window name and a negative range are written as they stand, since the writer
    // does not check values.
    gui::PanelLayout spectro = layout_fixture::panel("spectro", "p", "t");
    spectro.window = "hamming";
    spectro.dbRange = -5.0;
    spectro.maxFreqHz = std::nan("");
    spectro.fullScale = INFINITY;
    const json odd = panelJson(spectro);
    EXPECT_EQ(odd["window"], "hamming");
    EXPECT_EQ(odd["db_range"], -5.0);
    gui::PageLayout page;
    page.canvases.emplace_back().panels.push_back(spectro);
    std::string text;
    std::string error;
    // JSON has no form for NaN or infinity, and the library turns them into null when it produces
    // text. That is why these two are looked up in the text and not in the value from panelJson.
    ASSERT_TRUE(gui::LayoutFile::toJsonText(page, text, error));
    EXPECT_NE(text.find("\"max_freq_hz\": null"), std::string::npos);
    EXPECT_NE(text.find("\"full_scale\": null"), std::string::npos);
}

TEST(LayoutWriter, TheSectionReplacesWhatTheValueHeld) {
    // A writer that merged into the old object would leave "stale" behind.
    json section = {{"stale", 1}, {"version", "x"}};
    gui::LayoutFile::toSectionJson(gui::PageLayout{}, section);
    EXPECT_EQ(section, json::parse(R"({"canvases": [], "channels": {"analog_num": 0, "digital_bits": 0,
                                      "fs_eff_hz": 0.0}, "version": 2})"));
    // Setting a named key on a JSON array throws in this library, so the writer has to replace the
    // value before filling it.
    json array = json::array({1, 2});
    gui::LayoutFile::toSectionJson(gui::PageLayout{}, array);
    EXPECT_TRUE(array.is_object());
}

TEST(LayoutWriter, TextThatIsNotUtf8IsASentenceNotAnException) {
    using Break = void (*)(gui::PageLayout&);
    // Each entry spoils one string in a different way: bytes that never occur in UTF-8, an
    // overlong encoding of a slash, a lone continuation byte, and a three-byte character without
    // its last byte. The indexes rely on the fixture having these canvases, panels and traces.
    const std::pair<const char*, Break> breaks[] = {
        {"canvas title", [](gui::PageLayout& p) { p.canvases[1].title = "a\xff\xfe"; }},
        {"panel title", [](gui::PageLayout& p) { p.canvases[0].panels[2].title = "\xc0\xaf"; }},
        {"trace name", [](gui::PageLayout& p) { p.canvases[0].panels[0].traces[1].name = "P\x80"; }},
        {"send text cut in a character", [](gui::PageLayout& p) { p.canvases[1].panels[0].sendText = "\xe6\xb8"; }},
    };
    for (const auto& [where, spoil] : breaks) {
        // A fresh page for each case, so one spoilt string cannot hide whether the next is
        // noticed.
        gui::PageLayout page = layout_fixture::everyKindPage();
        spoil(page);
        // The library throws on such text while dumping. The writer must turn that into false and
        // a message, and leave the caller's text as it was.
        std::string text = "kept";
        std::string error;
        EXPECT_FALSE(gui::LayoutFile::toJsonText(page, text, error)) << where;
        EXPECT_EQ(error, "画布布局里有不是有效 UTF-8 的文本（画布或面板的标题、通道名、发送框的内容），写不出来")
            << where;
        EXPECT_EQ(text, "kept") << where;
    }
}

}  // namespace
