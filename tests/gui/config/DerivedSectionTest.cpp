// The derived-signal section with its power-analysis groups: checks, the version 1 migration and the
// writer's forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui/config/DerivedSection.h"
#include "tests/support/PowerGroups.h"

namespace {

using nlohmann::json;

// The writer's own JSON for the three-phase group, changed by `extra` as a JSON merge patch: a
// null member removes the key, a nested object merges, and a list replaces the old one whole.
// {"version", nullptr} therefore tests a missing version, not one that is null.
json groupObject(json extra = json::object()) {
    json object;
    gui::powerGroupToJson(kvtest::threePhaseGroup(), object);
    object.merge_patch(extra);
    return object;
}

// A definition that reads without error, as the version 1 test shows, so a row's refusal comes
// from its patch. Null removes a member here too, which is how the rows without `name` and without
// `inputs` are made.
json def(json extra = json::object()) {
    json d = {{"id", "d"}, {"name", ""}, {"op", "abs"}, {"inputs", {{{"ch", 0}}}}};
    d.merge_patch(extra);
    return d;
}

// Puts both lists into the section, so rows about a missing key or about version 1 spell out their
// section by hand.
json v2(json channels, json power = json::array()) {
    return {{"version", 2}, {"channels", std::move(channels)}, {"power_analysis", std::move(power)}};
}

// Pairs each faulty section with the exact sentence expected, so a change in the wording or in the
// order of the checks fails a row.
TEST(DerivedSection, RefusalsOfTheSectionDefinitionsAndGroups) {
    const std::string label = "第 1 组电力分析";
    // Several numbers test that a value is judged before it is narrowed: 4294967298 is 2^32 + 2
    // and would become 2 in 32 bits, a version the reader accepts, and 4294967296 as neutral_input
    // would become 0. Version 2.0 and ch 1.0 are refused because the JSON type must be an integer,
    // even when the value is whole. Two groups that share both the id "pa" and the name "A" are
    // refused for the name.
    const std::pair<json, std::string> rows[] = {
        {json::array(), "「派生信号」段必须是 JSON 对象"},
        {{{"channels", json::array()}}, "缺少 version（每段自带版本，缺少时无法判断字段格式）"},
        {{{"version", 2.0}, {"channels", json::array()}}, "version 不是整数"},
        {{{"version", 4294967298ull}, {"channels", json::array()}},
         "这一段是 v4294967298，程序只认 v1/v2（用当前版本重存一次）"},
        {{{"version", 2}}, "缺少 channels 数组（没有派生通道时应写为空数组，而不是省略该键）"},
        {v2({1}), "第 1 条派生通道不是对象"},
        {v2({def({{"name", nullptr}})}), "第 1 条派生通道缺 name（字符串）"},
        {v2({def({{"id", ""}})}), "第 1 条派生通道的 id 为空（绑定与引用均通过 id 定位，为空时无法引用该通道）"},
        {v2({def(), def()}), "第 2 条派生通道的 id「d」和前面某一条重复"},
        {v2({def({{"inputs", nullptr}})}), "第 1 条派生通道缺 inputs 数组"},
        {v2({def({{"inputs", {json::object()}}})}),
         "第 1 条派生通道的操作数要么写 ch（原始通道号）、要么写 derived（派生通道 id），不能两个都写或都不写"},
        {v2({def({{"inputs", {{{"ch", 1.0}}}}})}), "第 1 条派生通道的 ch 不是非负整数"},
        {v2({def({{"inputs", {{{"ch", 4294967298ull}}}}})}), "第 1 条派生通道的 ch 不是非负整数"},
        {v2({def({{"inputs", {{{"derived", ""}}}}})}), "第 1 条派生通道的 derived 引用不是非空字符串"},
        {v2({def({{"k", "2"}})}), "第 1 条派生通道的 k 不是数值"},
        {v2(json::array(), json::object()), "power_analysis 必须是数组（一组一个对象）"},
        {v2(json::array(), {1}), "power_analysis 的第 1 组不是对象"},
        {v2(json::array(), {groupObject({{"id", "p_1"}})}),
         label + "的 id「p_1」只能是字母开头、后接字母或数字（它会成为通道名的一部分）"},
        {v2(json::array(), {groupObject({{"id", "pa"}, {"name", "A"}}), groupObject({{"id", "pa"}, {"name", "A"}})}),
         "第 2 组电力分析的名字「A」和前面某一组重复（通道按名字找绑定，重名会认错）"},
        {v2(json::array(), {groupObject(), groupObject()}), "第 2 组电力分析的 id「pa」和前面某一组重复"},
        {v2(json::array(), {groupObject({{"version", nullptr}})}), label + "：power_analysis 缺少整数 version"},
        {v2(json::array(), {groupObject({{"algorithm_version", 2}})}),
         label + "：这份配置的电力分析算法版本比程序新，当前程序算不了（原始样本不受影响）"},
        {v2(json::array(), {groupObject({{"enabled", true}})}),
         label + "：power_analysis 的这一组里不该再有 enabled（有这一组就是参与计算，不要它请把这一组删掉）"},
        {v2(json::array(), {groupObject({{"neutral_input", 4294967296ull}})}),
         label + "：power_analysis 的 neutral_input 必须是整数"},
        {v2(json::array(), {groupObject({{"window_cycles", 4294967298ull}})}),
         label + "：power_analysis 的 window_cycles 必须是非负整数"},
        {v2(json::array(), {groupObject({{"v_rated", "220"}})}), label + "：power_analysis 的 v_rated 必须是有限数值"},
        {v2(json::array(), {groupObject({{"current_inputs", {{{"ch", 1}, {"derived", "x"}}}}})}),
         label + "：power_analysis 的 current_inputs 每一项要么写 ch、要么写 derived，不能两个都写或都不写"},
        {v2(json::array(), {groupObject({{"outputs", {""}}})}),
         label + "：power_analysis 的 outputs 里有非字符串或空串"},
        {{{"version", 1}, {"channels", json::array()}, {"power_analysis", {{"enabled", 1}}}},
         "power_analysis 的 enabled 必须是布尔"},
        {{{"version", 1}, {"channels", json::array()}, {"power_analysis", {{"enabled", false}}}},
         "power_analysis 缺少整数 version"},
        {{{"version", 1},
          {"channels", json::array()},
          {"power_analysis", {{"enabled", false}, {"version", 1}, {"wiring", "delta"}}}},
         "power_analysis 的 wiring 只能是 three_wire 或 four_wire"},
    };
    for (const auto& [section, message] : rows) {
        // One entry beforehand, so that a reader which clears or extends the caller's list before
        // its checks are done is caught by the size check below.
        std::vector<dsp::DerivedDef> defs(1);
        std::vector<dsp::PowerGroup> groups;
        std::string error, note;
        // The rows have no names, so the dumped section is what identifies a failing one.
        EXPECT_FALSE(gui::derivedFromJson(section, defs, groups, error, note)) << section.dump();
        EXPECT_EQ(error, message) << section.dump();
        EXPECT_EQ(defs.size(), 1u);  // never partly replaced
    }
}

// In version 1 power_analysis is one object with its own `enabled`, not a list. Switched on, it
// becomes a single group; switched off, it is dropped, because version 2 cannot hold a group that
// is off. Both reads succeed and report the change through `note`, not `error`.
TEST(DerivedSection, Version1PowerBecomesGroupPaOrIsDroppedWhenOff) {
    json power = groupObject();
    // With id and name taken out, the "pa" and "PA" checked below have to come from the migration.
    power.erase("id");
    power.erase("name");
    std::vector<dsp::DerivedDef> defs;
    // Two groups beforehand against one expected: appending would leave three.
    std::vector<dsp::PowerGroup> groups(2);
    std::string error, note;
    ASSERT_TRUE(gui::derivedFromJson({{"version", 1}, {"channels", {def()}}, {"power_analysis", power}}, defs, groups,
                                     error, note))
        << error;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "pa");
    EXPECT_EQ(groups[0].name, "PA");
    EXPECT_EQ(note, "「派生信号」段是 v1：那一整段电力分析已转成一组「PA」（存盘时写成 v2）");
    EXPECT_EQ(defs.size(), 1u);

    power["enabled"] = false;
    power["voltage_inputs"] = json::array();  // the shape check is skipped when off
    ASSERT_TRUE(gui::derivedFromJson({{"version", 1}, {"channels", json::array()}, {"power_analysis", power}}, defs,
                                     groups, error, note))
        << error;
    // `defs` still held the channel of the first read, so the empty list shows that it is
    // replaced, not added to.
    EXPECT_TRUE(groups.empty() && defs.empty());
    EXPECT_EQ(note,
              "「派生信号」段是 v1、电力分析当时是关着的：v2 "
              "没有「关着的一组」，这一组的参数没有带过来（要用请新建一组重新填）");

    // Without "power_analysis" the groups passed in go.
    groups.resize(1);
    // power_analysis may be left out, unlike `channels`, whose absence is refused in the rows
    // above.
    ASSERT_TRUE(gui::derivedFromJson({{"version", 2}, {"channels", json::array()}}, defs, groups, error, note));
    EXPECT_TRUE(groups.empty());
}

TEST(DerivedSection, TheWriterKeepsTheOperationsParametersAndNamesPowerOutputsAsSignals) {
    // The last three numbers are k, b and cutoff. All three definitions carry the same values, so
    // the checks show which of them the writer keeps for each operation: cutoff for "lowpass", k
    // for "scale", neither for "add".
    dsp::DerivedDef add{"a", "A", "add", {}, 2.0, 3.0, 4.0};
    add.inputs.resize(2);
    add.inputs[0].ch = 7;
    // A power output is written under the same `derived` key as a derived channel, so the file
    // does not tell the two apart, and the reader sets `derived` for it.
    add.inputs[1].power = true;
    add.inputs[1].ref = "PA_F";
    dsp::DerivedDef low{"l", "", "lowpass", {}, 2.0, 3.0, 4.0};
    dsp::DerivedDef scale{"s", "", "scale", {}, 2.0, 3.0, 4.0};
    json section;
    gui::derivedToJson({add, low, scale}, {}, section);
    EXPECT_EQ(section["version"], 2);
    EXPECT_EQ(section["power_analysis"], json::array());
    // Const on purpose: operator[] on a non-const object inserts a missing key as null, which
    // would upset the `contains` checks.
    const json& channels = section["channels"];
    EXPECT_EQ(channels[0]["inputs"], json::parse(R"([{"ch": 7}, {"derived": "PA_F"}])"));
    EXPECT_FALSE(channels[0].contains("k") || channels[0].contains("cutoff"));
    EXPECT_FALSE(channels[1].contains("k"));
    EXPECT_EQ(channels[1]["cutoff"], 4.0);
    EXPECT_EQ(channels[2]["k"], 2.0);
    EXPECT_FALSE(channels[2].contains("cutoff"));

    std::vector<dsp::DerivedDef> defs;
    std::vector<dsp::PowerGroup> groups;
    std::string error, note;
    ASSERT_TRUE(gui::derivedFromJson(section, defs, groups, error, note)) << error;
    EXPECT_EQ(defs[0].k, 1.0);  // not written for "add"
    EXPECT_TRUE(defs[0].inputs[1].derived);
    EXPECT_EQ(defs[2].b, 3.0);

    // A group with an empty IEEE 1459 list is written with the ten ids in effect.
    json group;
    gui::powerGroupToJson(kvtest::threePhaseGroup(), group);
    EXPECT_EQ(group["power1459_outputs"].size(), 10u);
    EXPECT_EQ(group["neutral_input"], -1);
    // The JSON type is checked besides the key, since a number can be stored as an integer or as a
    // float.
    EXPECT_TRUE(group["v_rated"].is_number_float());
}

}  // namespace
