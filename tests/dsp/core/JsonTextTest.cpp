/*
 * Checks reading and writing of JSON text through two functions that report failure by a false
 * result and an error sentence and leave the caller's output as it was. Reading is bounded by
 * nesting depth and text size and can either refuse or ignore what follows the first value.
 * Writing sorts keys, keeps UTF-8 readable and either refuses or replaces invalid bytes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dsp/core/JsonText.h"

namespace {

using nlohmann::json;

// The innermost pair is empty, so the depth equals the number of opening brackets: 64 is still
// accepted, 65 is not.
std::string nested(size_t depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); }

TEST(JsonText, ParsesWithinItsLimitsAndRefusesTheRestWithASentence) {
    struct Case {
        std::string text;
        dsp::JsonTrailing trailing;
        std::string error;  // empty: accepted
    };
    const std::string deepest = nested(64, '[', ']');
    std::string deepObject;
    for (int i = 0; i < 65; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(65, '}');
    // Byte positions count from 1 and name the byte where reading failed. In the first tail case
    // the t at byte 10 could still begin "true", so the error falls on the a at byte 11.
    const Case cases[] = {
        {R"({"b": [1, 2.5, "三"], "a": null})", dsp::JsonTrailing::Refuse, ""},
        {deepest, dsp::JsonTrailing::Refuse, ""},
        {nested(65, '[', ']'), dsp::JsonTrailing::Refuse, "JSON 嵌套超过 64 层，不予解析"},
        {deepObject, dsp::JsonTrailing::Refuse, "JSON 嵌套超过 64 层，不予解析"},
        // Far deeper than any stack would survive when copied or written.
        {nested(200000, '[', ']'), dsp::JsonTrailing::Refuse, "JSON 嵌套超过 64 层，不予解析"},
        {"{\"a\": 1} tail", dsp::JsonTrailing::Refuse, "不是有效的 JSON：第 11 字节附近出错"},
        {"{\"a\": 1} tail [[[[", dsp::JsonTrailing::Ignore, ""},
        {"{\"a\": 1 // note\n}", dsp::JsonTrailing::Refuse, "不是有效的 JSON：第 9 字节附近出错"},
        {"[\"\xff\"]", dsp::JsonTrailing::Refuse, "不是有效的 JSON：第 3 字节附近出错"},
        {"", dsp::JsonTrailing::Refuse, "不是有效的 JSON：第 1 字节附近出错"},
    };
    for (const Case& c : cases) {
        // One text is 400000 characters long, so the trace shows just its start.
        SCOPED_TRACE(c.text.substr(0, 40));
        json out = "untouched";
        std::string error;
        EXPECT_EQ(dsp::parseJson(c.text, out, error, c.trailing), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(out, "untouched");
        }
    }
    json out;
    std::string error;
    ASSERT_TRUE(dsp::parseJson(R"({"b": [1, 2.5, "三"], "a": null})", out, error));
    EXPECT_EQ(out, json({{"a", nullptr}, {"b", {1, 2.5, "三"}}}));
}

TEST(JsonText, RefusesATextOverTheSizeLimitBeforeParsing) {
    // The two brackets push the text to 67108864 + 2 bytes.
    std::string text = "[" + std::string(dsp::kJsonMaxTextBytes, ' ') + "]";
    json out;
    std::string error;
    EXPECT_FALSE(dsp::parseJson(text, out, error));
    EXPECT_EQ(error, "JSON 文本有 67108866 字节，超过 64 MiB 的上限，不予解析");
    // Cutting to one byte below the limit removes the closing bracket, so the last space is turned
    // into a new one to keep the text valid.
    text.resize(dsp::kJsonMaxTextBytes - 1);
    text.back() = ']';
    EXPECT_TRUE(dsp::parseJson(text, out, error)) << error;
}

TEST(JsonText, DumpsSortedRawUtf8WithoutAFinalLineBreak) {
    // A braced list becomes an object when every element is a pair starting with a string,
    // otherwise an array; that is why {true, nullptr} is written as [true,null].
    const json value = {{"录波", {{"b", 1000.0}, {"a", "通道"}}}, {"z", {true, nullptr}}, {"A", std::nan("")}};
    std::string text;
    std::string error;
    ASSERT_TRUE(dsp::dumpJson(value, -1, text, error));
    // Keys by their bytes: "A" < "z" < the UTF-8 of "录波"; non-finite numbers become null.
    EXPECT_EQ(text, R"({"A":null,"z":[true,null],"录波":{"a":"通道","b":1000.0}})");
    ASSERT_TRUE(dsp::dumpJson(json{{"k", {1}}}, 4, text, error));
    EXPECT_EQ(text, "{\n    \"k\": [\n        1\n    ]\n}");
    ASSERT_TRUE(dsp::dumpJson(json{{"k", 1}}, 2, text, error));
    EXPECT_EQ(text, "{\n  \"k\": 1\n}");
}

TEST(JsonText, AnInvalidUtf8TextFailsTheDumpInsteadOfThrowing) {
    std::string text = "kept";
    std::string error;
    // A byte that never occurs in UTF-8, a three-byte character cut after two, and an overlong
    // form. Each is tried as a value and as a key.
    for (const std::string& bad : {std::string("\xff"), std::string("ab\xe4\xb8"), std::string("\xc0\xaf")}) {
        EXPECT_FALSE(dsp::dumpJson(json{{"name", bad}}, 4, text, error));
        EXPECT_FALSE(dsp::dumpJson(json{{bad, 1}}, -1, text, error));
    }
    EXPECT_EQ(error, "JSON 里有不是有效 UTF-8 的文本，写不出来");
    EXPECT_EQ(text, "kept");

    // Replacing: every bad byte becomes U+FFFD, the good text around it stays.
    ASSERT_TRUE(dsp::dumpJson(json{{"源目录", "/rec/\xff\xfe录"}}, -1, text, error, dsp::JsonBadUtf8::Replace));
    EXPECT_EQ(text, "{\"源目录\":\"/rec/\xef\xbf\xbd\xef\xbf\xbd录\"}");
}

}  // namespace
