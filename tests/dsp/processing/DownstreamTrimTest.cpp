/*
 * Checks how definitions and power groups are cut down when the hardware configuration changes.
 * The trim takes the new channel count, sample rate and information channel (-1 for none), removes
 * what can no longer be fed, and goes on to whatever read the removed items. It returns the
 * remaining definitions and groups, with one note for each change.
 */
#include <gtest/gtest.h>

#include "dsp/processing/DownstreamTrim.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace {

using namespace dsp;
using derivedtest::def;
using derivedtest::powerRef;
using derivedtest::raw;
using derivedtest::ref;

// The currents are fixed on channels 6 and 7, so a group needs at least eight channels to survive;
// tests vary only the voltages.
PowerGroup group(const std::string& id, std::vector<DerivedInput> voltages) {
    PowerGroup g;
    g.id = id;
    g.config.voltage_inputs = std::move(voltages);
    g.config.current_inputs = {raw(6), raw(7)};
    return g;
}

std::vector<std::string> ids(const std::vector<DerivedDef>& defs) {
    std::vector<std::string> out;
    for (const DerivedDef& d : defs) out.push_back(d.id);
    return out;
}

// When everything still fits, both lists come back equal to the input and no note is written.
TEST(DownstreamTrim, NothingToTrim) {
    const std::vector<DerivedDef> defs{def("d1", "add", {raw(0), raw(1)}, "sum"), def("d2", "abs", {powerRef("pa_f")})};
    const std::vector<PowerGroup> groups{group("pa", {raw(2), raw(3)})};
    const DownstreamTrim t = trimDownstreamForHardware(8, 10000, -1, defs, groups);
    EXPECT_TRUE(sameDerivedTable(t.definitions, defs));
    EXPECT_TRUE(samePowerGroups(t.groups, groups));
    EXPECT_TRUE(t.notes.empty());
}

// Channels count from zero, so with four of them raw(3) stays and raw(5) goes. Places in the notes
// refer to the list as it stands at that moment: d2 was second, but is called first once d1 is
// gone.
TEST(DownstreamTrim, FewerChannelsRemoveDefinitionsAndWhatReadsThem) {
    // The reader comes later in the list: both go in one pass.
    DownstreamTrim t = trimDownstreamForHardware(
        4, 10000, -1,
        {def("d1", "abs", {raw(5)}, "Ua5"), def("d2", "abs", {ref("d1")}), def("d3", "abs", {raw(3)}, "keep")}, {});
    EXPECT_EQ(ids(t.definitions), std::vector<std::string>{"d3"});
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_EQ(t.notes[0], "派生通道「Ua5」：它要的第 5 路原始模拟通道在新配置里没有了（现在只有 4 路），整条删掉");
    EXPECT_EQ(t.notes[1], "第 1 条派生通道：它引用的派生通道「d1」已经不在这套配置里，整条删掉");

    // The reader comes first: it goes in the next pass, labelled by its place among those left.
    t = trimDownstreamForHardware(4, 10000, -1,
                                  {def("d0", "abs", {raw(0)}, "a"), def("d9", "abs", {raw(1)}, "b"),
                                   def("d2", "abs", {ref("d1")}), def("d1", "abs", {raw(5)}, "Ua5")},
                                  {});
    EXPECT_EQ(ids(t.definitions), (std::vector<std::string>{"d0", "d9"}));
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_EQ(t.notes[0], "派生通道「Ua5」：它要的第 5 路原始模拟通道在新配置里没有了（现在只有 4 路），整条删掉");
    EXPECT_EQ(t.notes[1], "第 3 条派生通道：它引用的派生通道「d1」已经不在这套配置里，整条删掉");
}

// Channel 2 still exists but may no longer be used as a signal. Group "pa" reads it and goes,
// which takes d1 along; "pa2" reads other channels and stays. A group without a name is labelled
// with its id in capitals.
TEST(DownstreamTrim, InformationChannelRemovesAGroupAndItsReaders) {
    const std::vector<DerivedDef> defs{def("d1", "abs", {powerRef("pa_p_pos")}, "P"),
                                       def("d2", "abs", {ref("d2")}, "self")};
    PowerGroup named = group("pa2", {raw(4), raw(5)});
    named.name = "Feeder";
    const DownstreamTrim t = trimDownstreamForHardware(8, 10000, 2, defs, {group("pa", {raw(2), raw(3)}), named});
    ASSERT_EQ(t.groups.size(), 1u);
    EXPECT_EQ(t.groups[0].id, "pa2");
    EXPECT_EQ(ids(t.definitions), std::vector<std::string>{"d2"});  // a self reference is not the trim's concern
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_EQ(
        t.notes[0],
        "电力分析「PA」：它要的第 2 路原始模拟通道被指定成信息通道了（信息通道只按协议字节解释，不参与波形、派生与电"
        "力分析），这一组删掉");
    EXPECT_EQ(t.notes[1], "派生通道「P」：它引用的电力分析输出「pa_p_pos」已经不在这套配置里，整条删掉");
}

// d1 asks for channel 9 of 8 and goes first, then group "pa" loses the input it took from d1.
TEST(DownstreamTrim, GroupsFollowTheirDerivedInputs) {
    const DownstreamTrim t = trimDownstreamForHardware(
        8, 10000, -1, {def("d1", "abs", {raw(9)})}, {group("pa", {ref("d1"), raw(1)}), group("pb", {ref(""), raw(2)})});
    ASSERT_EQ(t.groups.size(), 1u);  // an empty derived id is not the trim's concern either
    EXPECT_EQ(t.groups[0].id, "pb");
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_EQ(t.notes[1], "电力分析「PA」：它引用的派生通道「d1」已经不在这套配置里，这一组删掉");
}

// With no groups at all, the power output cannot exist and its reader goes.
TEST(DownstreamTrim, PowerReferencesWithoutOrWithUnusableGroups) {
    const std::vector<DerivedDef> defs{def("d1", "abs", {powerRef("pa_f")}, "f"), def("d2", "abs", {raw(0)})};
    DownstreamTrim t = trimDownstreamForHardware(8, 10000, -1, defs, {});
    EXPECT_EQ(ids(t.definitions), std::vector<std::string>{"d2"});
    EXPECT_EQ(t.notes,
              std::vector<std::string>{"派生通道「f」：它引用的电力分析输出「pa_f」已经不在这套配置里，整条删掉"});

    // A group whose settings are refused hides its outputs: the reference is kept.
    PowerGroup unusable = group("px", {raw(2), raw(3)});
    // The kept reference does not even carry this group's id, so an unusable group holds back the
    // removal as long as its outputs cannot be listed.
    unusable.config.phase_order = "cab";
    t = trimDownstreamForHardware(8, 10000, -1, defs, {unusable});
    EXPECT_EQ(t.definitions.size(), 2u);
    EXPECT_TRUE(t.notes.empty());
}

// The highest harmonic must stay below half the sample rate. At 1000 S/s and 50 Hz, 9 x 50 = 450
// fits under 500 and 10 x 50 does not, so 31 is lowered to 9.
TEST(DownstreamTrim, HarmonicReachOfTheNewSampleRate) {
    PowerGroup ieee = group("pa", {raw(0), raw(1)});
    ieee.config.outputs.push_back("power_1459");
    const PowerGroup plain = group("pb", {raw(2), raw(3)});

    DownstreamTrim t = trimDownstreamForHardware(8, 1000, -1, {}, {ieee, plain});
    ASSERT_EQ(t.groups.size(), 2u);
    EXPECT_EQ(t.groups[0].config.harmonic_order, 9u);
    EXPECT_EQ(t.groups[1].config.harmonic_order, 31u);  // no IEEE 1459: left as it is
    EXPECT_EQ(t.notes,
              std::vector<std::string>{"电力分析「PA」：最高谐波次数 31 → 9（当前 1000 S/s、50 Hz 算不到更高）"});

    // At 200 S/s even the second harmonic, 100 Hz, sits on the limit. The decomposition is taken
    // out and the default outputs remain; the order stays at 31 because nothing uses it any
    // longer.
    t = trimDownstreamForHardware(8, 200, -1, {}, {ieee});
    EXPECT_EQ(t.groups[0].config.outputs, defaultPowerOutputs());
    EXPECT_EQ(t.groups[0].config.harmonic_order, 31u);
    EXPECT_EQ(t.notes,
              std::vector<std::string>{"电力分析「PA」：当前 200 S/s、50 Hz 算不到 2 次谐波，已摘掉 IEEE 1459 分解"});
}

}  // namespace
