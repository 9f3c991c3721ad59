/*
 * Checks formatting through korvessan's global translator hook, with and without a translator, and
 * the shortening of a formatted text to a buffer size. The format string passes through the hook
 * before its arguments are filled in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/core/TranslationHook.h"

namespace {

const char* toEnglish(const char* text) {
    if (std::strcmp(text, "端口 %u 不能用：要填 1~65535（默认 %u）。") == 0)
        return "Port %u unusable: use 1~65535 (default %u).";
    return text;
}

// The hook is global, so the destructor resets it at the end of the scope to keep it out of later
// checks. It sets null rather than the previous translator, so guards must not be nested.
struct HookGuard {
    explicit HookGuard(korvessan::Translator t) { korvessan::g_translator = t; }
    ~HookGuard() { korvessan::g_translator = nullptr; }
};

TEST(TranslationHook, FormatsWithAndWithoutHook) {
    EXPECT_EQ(korvessan::trFmt("端口 %u 不能用：要填 1~65535（默认 %u）。", 0u, 51888u),
              "端口 0 不能用：要填 1~65535（默认 51888）。");
    {
        HookGuard hook(toEnglish);
        EXPECT_EQ(korvessan::trFmt("端口 %u 不能用：要填 1~65535（默认 %u）。", 0u, 51888u),
                  "Port 0 unusable: use 1~65535 (default 51888).");
        // Arguments are not translated.
        EXPECT_EQ(korvessan::trFmt("%s", "端口 %u 不能用：要填 1~65535（默认 %u）。"),
                  "端口 %u 不能用：要填 1~65535（默认 %u）。");
        EXPECT_STREQ(korvessan::trText("无此行"), "无此行");
    }
    EXPECT_EQ(korvessan::trFmt("%s", ""), "");
}

TEST(TranslationHook, ACutTextEndsOnAWholeCharacter) {
    struct Case {
        size_t buffer;
        std::string text, kept;
    };
    // One byte of the buffer goes to the terminator, and each Chinese character here takes three
    // bytes in UTF-8.
    const Case cases[] = {
        {9, "ab测试", "ab测试"},         // 8 bytes fit a buffer of 9
        {8, "ab测试", "ab测"},           // the limit of 7 falls on the last byte of 试
        {7, "ab测试", "ab测"},           // on its second byte
        {6, "ab测试", "ab测"},           // right after 测
        {5, "ab测试", "ab"},             // inside 测
        {4, "a\xF0\x9F\x99\x82b", "a"},  // a four-byte character
        {1, "ab", ""},
        {0, "ab", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(korvessan::trFmtCut(c.buffer, "%s", c.text.c_str()), c.kept) << c.buffer;
    HookGuard hook(toEnglish);
    // The cut applies to the translated text: a buffer of 16 keeps 15 bytes, exactly "Port 0
    // unusable".
    EXPECT_EQ(korvessan::trFmtCut(16, "端口 %u 不能用：要填 1~65535（默认 %u）。", 0u, 51888u), "Port 0 unusable");
}

}  // namespace
