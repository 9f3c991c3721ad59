/*
 * Runs the report's name and text helpers on fixed inputs. Names must come out as one usable
 * directory name or be refused; texts are formatted and translated with the language passed as 0
 * for Chinese or 1 for English, then through the copied language. That copy is shared by the whole
 * process, so the last steps set it back to Chinese for later tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/services/LangCatalog.h"
#include "dsp/recording/TriggerRecorder.h"
#include "report/ReportText.h"

namespace {

TEST(ReportText, NamesBecomeOneDirectoryName) {
    // Name and result: `pad` letters 'n' (`outPad` in the result) followed by the text.
    const struct {
        // Lengths are in bytes, at most 96. 93 letters and the three-byte 报 just fit; after 94 it
        // would end at 97 and is dropped whole, never split. With 95 letters and ".报" the cut
        // leaves a final dot, which goes too.
        size_t pad;
        const char* name;
        bool ok;
        size_t outPad;
        const char* out;
    } cases[] = {
        {0, "a/b:c", true, 0, "a_b_c"},
        {0, "触发 报告-1_x.y", true, 0, "触发 报告-1_x.y"},
        {0, "name...", true, 0, "name"},
        {0, "...", false, 0, ""},
        {0, "", false, 0, ""},
        {0, "..", false, 0, ""},
        {0, "b\\c*?\"<>|\n\x01", true, 0, "b_c________"},
        {100, "", true, 96, ""},
        {95, "报", true, 95, ""},
        {94, "报", true, 94, ""},
        {93, "报x", true, 93, "报"},
        {95, ".报", true, 95, ""},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.pad, 'n') + c.name;
        // Shows that a refused name also clears the output.
        std::string out = "stale";
        EXPECT_EQ(report::sanitizeReportName(name, out), c.ok) << name;
        EXPECT_EQ(out, std::string(c.outPad, 'n') + c.out) << name;
    }
    std::string out;
    // The explicit length keeps the zero byte inside the string.
    EXPECT_TRUE(report::sanitizeReportName(std::string("a\0b", 3), out));
    EXPECT_EQ(out, "a_b");
}

TEST(ReportText, TextsFollowTheCopiedLanguage) {
    EXPECT_EQ(report::reportFormat(0, "%llu（省略 %llu）", 3, 2), "3（省略 2）");
    // Longer results are cut to 191 bytes.
    EXPECT_EQ(report::reportFormat(0, std::string(300, 'x').append("%llu").c_str(), 7).size(), 191u);
    EXPECT_EQ(report::reportDynamicText(0, "rising"), "上升沿");
    EXPECT_EQ(report::reportDynamicText(1, "falling"), "Falling edge");
    EXPECT_EQ(report::reportDynamicText(1, "撤防"), "disarmed");
    // Every reason the trigger recorder writes is translated and stays as stored in Chinese.
    for (const char* reason : {dsp::kTriggerClosePostDone, dsp::kTriggerCloseDisarmed, dsp::kTriggerCloseStreamBroke,
                               dsp::kTriggerCloseFallback}) {
        EXPECT_EQ(report::reportDynamicText(0, reason), reason);
        EXPECT_NE(report::reportDynamicText(1, reason), reason);
        const auto& known = report::reportCloseReasons();
        EXPECT_TRUE(std::any_of(known.begin(), known.end(), [&](const char* k) { return std::strcmp(k, reason) == 0; }))
            << reason;
    }
    EXPECT_EQ(report::reportDynamicText(1, "布防撤除"), "disarmed");
    EXPECT_EQ(report::reportDynamicText(1, "something else"), "something else");
    EXPECT_EQ(report::reportDynamicText(1, nullptr), "");

    // Holds only while no earlier test has left English copied.
    EXPECT_EQ(report::reportLanguage(), 0);
    gui::setLang(gui::Lang::English);
    EXPECT_EQ(report::reportLanguage(), 0);  // only a refresh copies it
    report::refreshReportLanguage();
    EXPECT_EQ(report::reportLanguage(), 1);
    EXPECT_EQ(report::reportText("报告事务不可用"), "The report transaction is not available");
    EXPECT_EQ(report::reportText(0, "报告事务不可用"), "报告事务不可用");
    gui::setLang(gui::Lang::Chinese);
    report::refreshReportLanguage();
    EXPECT_EQ(report::reportLanguage(), 0);
}

}  // namespace
