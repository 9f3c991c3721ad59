/*
 * Checks translation lookups in both languages, the fallback for unknown text and the counter of
 * misses. The language is global state, so each test begins in Chinese and switches through
 * EnglishGuard.
 */
#include "app/services/LangCatalog.h"

#include <gtest/gtest.h>

namespace {

// The destructor sets Chinese, not the language found before, so the next test starts from the
// same state.
struct EnglishGuard {
    EnglishGuard() { gui::setLang(gui::Lang::English); }
    ~EnglishGuard() { gui::setLang(gui::Lang::Chinese); }
};

TEST(LangTranslate, LookupsAndMisses) {
    EXPECT_STREQ(gui::tr(nullptr), "");
    const char* known = "这一路数据源不支持发送";
    EXPECT_EQ(gui::tr(known), known);  // Chinese returns the argument itself
    EnglishGuard english;
    EXPECT_STREQ(gui::tr(nullptr), "");
    EXPECT_STREQ(gui::tr(known), "This data source does not support sending");
    EXPECT_STREQ(gui::trIn(gui::Lang::Chinese, known), known);

    gui::resetMissCount();
    const char* unknown = "没有这一行";
    // EXPECT_EQ compares the pointers here: a miss hands back the argument itself.
    EXPECT_EQ(gui::tr(unknown), unknown);
    EXPECT_EQ(gui::missCount(), 1u);
    EXPECT_EQ(gui::trData(unknown), unknown);
    EXPECT_EQ(gui::trIn(gui::Lang::English, unknown), unknown);
    // Still 1, so neither trData nor trIn counted its miss.
    EXPECT_EQ(gui::missCount(), 1u);
}

TEST(LangTranslate, LabelsKeepTheirIdentifier) {
    EXPECT_EQ(gui::trLabel("##filter"), "##filter");
    EnglishGuard english;
    EXPECT_EQ(gui::trLabel("##filter"), "##filter");
    EXPECT_EQ(gui::trLabel("这一路数据源不支持发送###x"), "This data source does not support sending###x");
    EXPECT_EQ(gui::trLabel("这一路数据源不支持发送"), "This data source does not support sending");
}

}  // namespace
