#include <gtest/gtest.h>

#include <cstring>

#include "dsp/core/TranslationHook.h"

namespace {

const char* toEnglish(const char* text) {
    if (std::strcmp(text, "端口 %u 不能用：要填 1~65535（默认 %u）。") == 0)
        return "Port %u unusable: use 1~65535 (default %u).";
    return text;
}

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

}  // namespace
