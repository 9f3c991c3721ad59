// The trigger section: defaults, the reader's checks in order, the compatibility rules and a round trip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui/config/TriggerProfile.h"
#include "tests/gui/config/ProfileCheck.h"

namespace {

using nlohmann::json;

// A valid analog source with the given changes merged in. In a merge patch a null removes the key,
// which is how a row below gets a source without its threshold. The default is an empty object
// because a patch that is not an object would replace the whole source.
json analog(json extra = json::object()) {
    json s = {{"kind", "analog"}, {"channel", 0}, {"mode", "rising"}, {"threshold", 1.5}};
    s.merge_patch(extra);
    return s;
}

// A valid group that leaves out overview and detail, so tests can see what the reader assumes for
// them.
json group(json extra = json::object()) {
    json g = {{"id", "g"}, {"name", ""}, {"digital", false}, {"channels", json::array()}};
    g.merge_patch(extra);
    return g;
}

TEST(TriggerSection, RefusalsInReadingOrder) {
    // Apart from the first two rows, each section starts from a version and adds at most one
    // fault, so the message shows which check spoke. Several numbers would pass if they were cut
    // to a smaller type: 4294967298 is 2^32 + 2 and would read as version 2, 4294967299 would read
    // as level 3, and 65536 would become channel 0. The threshold 1e39 is finite as a double but
    // beyond the range of a float. Sources are counted from 1 in the messages.
    const std::pair<json, std::string> rows[] = {
        {json::array(), "「触发录波」段必须是 JSON 对象"},
        {json::object(), "缺 version 或不是整数"},
        {{{"version", 3.0}}, "缺 version 或不是整数"},
        {{{"version", "3"}}, "缺 version 或不是整数"},
        {{{"version", 4}}, "这一段是 v4，程序只认 v1 ~ v3（用当前版本重存一次）"},
        {{{"version", 4294967298ull}}, "这一段是 v4294967298，程序只认 v1 ~ v3（用当前版本重存一次）"},
        {{{"version", 3}, {"combine", "AND"}}, "combine 只接受「and」或「or」，实际为「AND\""},
        {{{"version", 3}, {"combine", 1}}, "combine 只接受「and」或「or」，实际为「number\""},
        {{{"version", 3}, {"pre_ms", -1}}, "pre_ms 必须是非负有限数"},
        {{{"version", 3}, {"post_ms", "1"}}, "post_ms 必须是非负有限数"},
        {{{"version", 3}, {"sources", json::object()}}, "sources 必须是数组（没配触发源就写空数组，而不是不写这一项）"},
        {{{"version", 3}, {"sources", {analog(), {{"channel", 1}}}}}, "第 2 个触发源缺 kind（analog / digital）"},
        {{{"version", 3}, {"sources", {analog({{"kind", "Analog"}})}}},
         "第 1 个触发源的 kind 只接受「analog」或「digital」，实际为「Analog\""},
        {{{"version", 3}, {"sources", {analog({{"channel", 65536}})}}}, "第 1 个触发源缺 channel（非负整数）"},
        {{{"version", 3}, {"sources", {analog({{"channel", -1}})}}}, "第 1 个触发源缺 channel（非负整数）"},
        {{{"version", 3}, {"sources", {analog({{"mode", "Rising"}})}}},
         "第 1 个触发源的触发方式「Rising」不在方式表中"},
        {{{"version", 3}, {"sources", {analog({{"threshold", nullptr}})}}},
         "第 1 个触发源缺 threshold（模拟源的阈值）"},
        {{{"version", 3}, {"sources", {analog({{"threshold", 1e39}})}}}, "第 1 个触发源的 threshold 必须是有限数"},
        {{{"version", 3}, {"sources", {analog({{"invert", 0}})}}}, "第 1 个触发源的 invert 必须是布尔"},
        {{{"version", 3}, {"max_hits_per_episode", 10.0}}, "max_hits_per_episode 必须是非负整数"},
        {{{"version", 3}, {"max_hits_per_episode", -5}}, "max_hits_per_episode 必须是非负整数"},
        {{{"version", 3}, {"max_hits_per_episode", 1001}}, "max_hits_per_episode 必须在 1 ~ 1000 之间"},
        {{{"version", 3}, {"base_dir", 1}}, "base_dir 必须是字符串"},
        {{{"version", 3}, {"compression_level", 3.5}}, "compression_level 必须是整数"},
        {{{"version", 3}, {"compression_level", -1}}, "compression_level 必须在 1 ~ 12 之间"},
        {{{"version", 3}, {"compression_level", 4294967299ull}}, "compression_level 必须在 1 ~ 12 之间"},
        {{{"version", 3}, {"report", 1}}, "report 必须是对象"},
        {{{"version", 3}, {"report", {{"interactive_style", "Lanes"}}}},
         "report.interactive_style 只能是 lanes 或 shared"},
        {{{"version", 3}, {"report", {{"detail_ms", "1"}}}}, "report.detail_ms 必须是数字"},
        {{{"version", 3}, {"report", {{"detail_ms", -1}}}}, "report.detail_ms 必须是非负有限数"},
        {{{"version", 3}, {"report", {{"groups", {1}}}}}, "第 1 个曲线组不是对象"},
        {{{"version", 3}, {"report", {{"groups", {group({{"id", ""}})}}}}}, "曲线组缺 id"},
        {{{"version", 3}, {"report", {{"groups", {group({{"channels", {1, 65536}}})}}}}},
         "曲线组 channels 必须是非负整数数组"},
        {{{"version", 3}, {"report", {{"groups", {group({{"detail", 1}})}}}}}, "曲线组 detail 必须是布尔"},
    };
    for (const auto& [section, message] : rows) {
        gui::TriggerProfile profile;
        std::string error;
        // The section is printed on failure, as the rows have no names of their own.
        EXPECT_FALSE(gui::triggerFromJson(section, profile, error)) << section.dump();
        EXPECT_EQ(error, message) << section.dump();
    }
}

TEST(TriggerSection, DefaultsLegacyNamesAndTheSingleReportSwitch) {
    gui::TriggerProfile p;
    // Reading successfully leaves the error string alone, unlike the layout writer, which clears
    // it. A caller cannot use the string to tell success from failure.
    std::string error = "untouched";
    ASSERT_TRUE(gui::triggerFromJson({{"version", 3}}, p, error));
    EXPECT_EQ(error, "untouched");
    // Apart from the version each key may be missing, and a missing key gives the value of a
    // default-constructed profile.
    EXPECT_TRUE(kvtest::sameTrigger(p, gui::TriggerProfile()));
    EXPECT_EQ(p.namePrefix, "trigger");
    EXPECT_EQ(p.report.name, "trigger_report");

    // An old section. The level modes map to edges, level_low to falling and level_high to rising.
    // The digital source carries a threshold that is not even a number, which is accepted because
    // a digital source does not use one.
    const json section = {{"version", 1},
                          {"sources",
                           {analog({{"mode", "level_low"}}),
                            {{"kind", "digital"}, {"channel", 3}, {"mode", "level_high"}, {"threshold", "x"}}}},
                          {"report", {{"enabled", true}, {"groups", {group()}}}}};
    ASSERT_TRUE(gui::triggerFromJson(section, p, error));
    EXPECT_EQ(p.sources[0].mode, "falling");
    EXPECT_EQ(p.sources[1].mode, "rising");
    EXPECT_EQ(p.sources[1].threshold, 0.0f);
    // The old format had one switch for the report. Without the two newer keys, enabled turns on
    // the static report and leaves the interactive one off.
    EXPECT_TRUE(p.report.staticEnabled);
    EXPECT_FALSE(p.report.interactiveEnabled);
    ASSERT_EQ(p.report.groups.size(), 1u);
    EXPECT_TRUE(p.report.groups[0].overview && p.report.groups[0].detail);  // not the record's false defaults
    json written;
    gui::triggerToJson(p, written);
    // The writer puts out version 3 whatever version was read, so saving an old section also
    // converts its mode names.
    EXPECT_EQ(written["version"], 3);
    EXPECT_EQ(written["sources"][0]["mode"], "falling");
    EXPECT_FALSE(written["sources"][1].contains("threshold"));
    EXPECT_EQ(written["report"]["static_enabled"], true);

    gui::TriggerProfile interactive;
    // Turning on the interactive report is enough for the written enabled to be true, so a reader
    // that knows just the single switch still sees a report.
    interactive.report.interactiveEnabled = true;
    // The value still holds the previous section, so old content must be replaced here too.
    gui::triggerToJson(interactive, written);
    EXPECT_EQ(written["report"]["enabled"], true);
}

TEST(TriggerSection, RoundTrip) {
    const gui::TriggerProfile rich = kvtest::richProfile().trigger;
    json section;
    gui::triggerToJson(rich, section);
    // preMs is 0.0 in the sample and must still be written as a floating-point number, not as the
    // integer 0.
    EXPECT_TRUE(section["pre_ms"].is_number_float());
    // The float is widened to a double when written, giving 0.10000000149011612 and not 0.1.
    // Reading it back then yields exactly the same float.
    EXPECT_EQ(section["sources"][0]["threshold"].get<double>(), double(0.1f));
    gui::TriggerProfile back;
    std::string error;
    ASSERT_TRUE(gui::triggerFromJson(section, back, error)) << error;
    // Also covers the NUL inside the base directory and the values at the edge of their ranges.
    EXPECT_TRUE(kvtest::sameTrigger(back, rich));
}

}  // namespace
