// The source-configuration tab's structure edits and hand-over operations, without a frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/tabs/PrimaryButton.h"
#include "gui/tabs/TabItemSourceCfg.h"
#include "tests/gui/tabs/EngineProbe.h"
#include "tests/support/PowerGroups.h"
#include "tests/support/TempDir.h"

namespace {

// These tests call the tab's edit operations directly and check the draft lists, the selection,
// the status text and the id counters they leave behind. A hand-made RunContext stands for the
// engine's side: it gives the channel count, the information channel, where -1 means none, and the
// ids and names of running outputs. Edits change the drafts, markApplied() or adopting a power
// draft sets the applied lists, and revertDrafts() goes back to those. The last tests cover the
// button colours and the refusal to open a report folder under an unusable name.
dsp::RunContext context(uint32_t analog, int32_t info = -1) {
    dsp::RunContext ctx;
    ctx.layout.analogChannels = analog;
    ctx.infoChannel = info;
    return ctx;
}

// The name differs from the id so that a message shows which of the two it prints: d2 appears as
// nd2.
dsp::DerivedDef withId(const std::string& id) {
    dsp::DerivedDef def;
    def.id = id;
    def.name = "n" + id;
    def.op = "abs";
    def.inputs.resize(1);
    return def;
}

// Sets exactly one of the two flags, so the reference points either to another derived definition
// or to an output of a power group.
dsp::DerivedInput derivedRef(const std::string& id, bool power = false) {
    dsp::DerivedInput input;
    (power ? input.power : input.derived) = true;
    input.ref = id;
    return input;
}

TEST(SourceCfgTab, NewDerivedDefinitionsTakeTheFirstUsableChannels) {
    TabItemSourceCfg tab;
    tab.statusText = "stale";
    tab.addDerivedDef(context(4));
    tab.addDerivedDef(context(4));
    ASSERT_EQ(tab.derivedDraft.size(), 2u);
    const dsp::DerivedDef& first = tab.derivedDraft[0];
    EXPECT_EQ(first.id, "d0");
    EXPECT_EQ(first.name, "派生0");
    EXPECT_EQ(first.op, "sub");
    ASSERT_EQ(first.inputs.size(), 2u);
    EXPECT_EQ(first.inputs[0].ch, 0u);
    EXPECT_EQ(first.inputs[1].ch, 1u);
    EXPECT_EQ(first.k, 1.0);
    EXPECT_EQ(first.b, 0.0);
    EXPECT_EQ(tab.derivedDraft[1].id, "d1");
    EXPECT_EQ(tab.derivedDraft[1].name, "派生1");
    EXPECT_EQ(tab.derivedSel, 1u);
    EXPECT_FALSE(tab.powerSelected);
    EXPECT_EQ(tab.statusText, "");

    // With fewer than two usable channels the new definition falls back to the one-input
    // operation. Two channels with 0 as information channel leave channel 1; when none is left,
    // channel 0 is used anyway.
    const struct {
        dsp::RunContext ctx;
        uint32_t channel;
    } singles[] = {{context(2, 0), 1}, {context(1, 0), 0}, {context(0), 0}};
    for (const auto& c : singles) {
        TabItemSourceCfg fresh;
        fresh.addDerivedDef(c.ctx);
        EXPECT_EQ(fresh.derivedDraft[0].op, "abs");
        EXPECT_EQ(fresh.derivedDraft[0].inputs[0].ch, c.channel);
    }
}

TEST(SourceCfgTab, AdoptedIdsRaiseTheCountersButNeverLowerThem) {
    TabItemSourceCfg tab;
    tab.derivedSel = 2;
    tab.statusText = "stale";
    // The counter becomes the highest number plus one, here 10 + 1 = 11. Only a "d" followed by
    // nothing but digits counts, so the last four ids have no effect.
    tab.adoptDraft({withId("d3"), withId("d10"), withId("x"), withId("d"), withId("d1a"), withId("dd")});
    EXPECT_EQ(tab.derivedSeq, 11u);
    EXPECT_EQ(tab.derivedSel, 0u);
    EXPECT_EQ(tab.statusText, "");
    // d2 alone would give 3. Keeping 11 means that ids handed out or adopted earlier are not used
    // again.
    tab.adoptDraft({withId("d2")});
    EXPECT_EQ(tab.derivedSeq, 11u);
    tab.addDerivedDef(context(4));
    EXPECT_EQ(tab.derivedDraft.back().id, "d11");

    // The first group is plain "pa" and numbering goes on from pa2. "pa3" leads to pa4, "pa0"
    // still uses up the plain id, and "pb7" and "pa2x" do not fit the pattern.
    const struct {
        std::vector<std::string> ids;
        std::string next;
    } power[] = {{{}, "pa"}, {{"pa", "pa3"}, "pa4"}, {{"pa0"}, "pa2"}, {{"pb7", "pa2x"}, "pa"}};
    for (const auto& c : power) {
        TabItemSourceCfg fresh;
        std::vector<dsp::PowerGroup> groups;
        for (const std::string& id : c.ids) {
            groups.push_back(kvtest::threePhaseGroup());
            groups.back().id = id;
        }
        fresh.adoptPowerDraft(groups);
        EXPECT_EQ(fresh.powerApplied.size(), c.ids.size());
        fresh.addPowerGroup(context(6));
        EXPECT_EQ(fresh.powerDraft.back().id, c.next);
        EXPECT_TRUE(fresh.powerSelected);
        EXPECT_EQ(fresh.powerSel, fresh.powerDraft.size() - 1);
    }
}

TEST(SourceCfgTab, ANewPowerGroupHasTheDefaultsAndItsTagAsName) {
    TabItemSourceCfg tab;
    tab.addPowerGroup(context(6));
    tab.addPowerGroup(context(6, 1));
    const dsp::PowerGroup& first = tab.powerDraft[0];
    EXPECT_EQ(first.name, "PA");
    EXPECT_EQ(first.config.voltage_inputs.size(), 2u);
    EXPECT_EQ(first.config.current_inputs[0].ch, 3u);
    EXPECT_EQ(first.config.current_inputs[1].ch, 4u);
    EXPECT_EQ(first.config.outputs, dsp::defaultPowerOutputs());
    EXPECT_EQ(tab.powerDraft[1].id, "pa2");
    EXPECT_EQ(tab.powerDraft[1].name, "PA2");
    // Without channel 1 the usable channels are 0, 2, 3, 4 and 5, so the second voltage input
    // lands on 2.
    EXPECT_EQ(tab.powerDraft[1].config.voltage_inputs[1].ch, 2u) << "the information channel is skipped";
}

TEST(SourceCfgTab, DeleteRefusesWhileSomethingStillUsesTheItem) {
    TabItemSourceCfg tab;
    tab.derivedDraft = {withId("d2"), withId("d5")};
    tab.derivedDraft[1].op = "mul";
    // One definition that uses d2 in both inputs counts as one user in the message, not as two.
    tab.derivedDraft[1].inputs = {derivedRef("d2"), derivedRef("d2")};
    tab.derivedSel = 0;
    tab.deleteSelected(context(4), {});
    EXPECT_EQ(tab.statusText, "另有 1 条派生通道引用「nd2」，请先修改这些引用再删除。");
    EXPECT_EQ(tab.derivedDraft.size(), 2u);

    dsp::RunContext ctx = context(4);
    ctx.derivedIds = {"d5", "pa_f", "pa_theta", "pa_p_total"};
    ctx.derivedNames = {"five", "PA f", "", "PA P"};
    // The callback reports pa_f twice, as when two panels show the same output, and adds an id
    // that belongs to no power group.
    const TabItemSourceCfg::BoundIds bound = [] {
        return std::vector<std::string>{"pa_f", "pa_theta", "pa_p_total", "pa_f", "d5"};
    };
    // Only the selected item's own output blocks its deletion, so the pa_ ids are left out. The
    // name "five" is found at the same position in derivedNames as d5 in derivedIds.
    tab.derivedSel = 1;
    tab.deleteSelected(ctx, bound);
    EXPECT_EQ(tab.statusText, "画布上还绑着 1 条输出（five）：先在波形显示页解绑或关掉那一个面板，再删这一个。");
    tab.deleteSelected(ctx, {});
    EXPECT_EQ(tab.statusText, "");
    ASSERT_EQ(tab.derivedDraft.size(), 1u);
    EXPECT_EQ(tab.derivedSel, 0u) << "past the end moves to the last one";

    tab.powerDraft = {kvtest::threePhaseGroup()};
    tab.powerSelected = true;
    // References inside the drafts are checked before canvas bindings, so this message wins
    // although the callback reports bound outputs too.
    tab.derivedDraft[0].inputs = {derivedRef("pa_f", true), derivedRef("pa_theta", true)};
    tab.deleteSelected(ctx, bound);
    EXPECT_EQ(tab.statusText, "另有 1 条派生通道引用了「PA」的输出，请先修改这些引用再删除这一组。");
    tab.derivedDraft.clear();
    // The repeated pa_f counts once and d5 is not part of this group, which makes three. The
    // message names just the first two, and pa_theta is shown by its id.
    tab.deleteSelected(ctx, bound);
    EXPECT_EQ(tab.statusText,
              "画布上还绑着 3 条输出（PA f、pa_theta）：先在波形显示页解绑或关掉那一个面板，再删这一个。");
    tab.deleteSelected(ctx, {});
    EXPECT_TRUE(tab.powerDraft.empty());
    EXPECT_FALSE(tab.powerSelected);
}

TEST(SourceCfgTab, RevertBringsBackTheAppliedListsAndKeepsTheSelectionInside) {
    TabItemSourceCfg tab;
    tab.addPowerGroup(context(6));
    tab.addPowerGroup(context(6));
    tab.markApplied();
    EXPECT_TRUE(tab.hasApplied);
    tab.powerDraft.pop_back();
    tab.addDerivedDef(context(6));
    tab.powerSelected = true;
    // Index 1 is past the end of the shortened draft. Reverting restores the second group, so the
    // selection is valid again and stays where it is.
    tab.powerSel = 1;
    tab.applyNotes = {"note"};
    tab.revertDrafts();
    EXPECT_EQ(tab.powerDraft.size(), 2u);
    EXPECT_TRUE(tab.derivedDraft.empty());
    EXPECT_EQ(tab.powerSel, 1u);
    EXPECT_TRUE(tab.applyNotes.empty());
}

TEST(SourceCfgTab, PruningRemovesAnalogSourcesOnTheInformationChannelOnly) {
    // Kind 0 is an analog channel and kind 1 a digital bit, so equal channel numbers can mean
    // different signals.
    const auto source = [](uint8_t kind, uint16_t channel) {
        dsp::TriggerDef def;
        def.kind = kind;
        def.channel = channel;
        def.mode = "rising";
        return def;
    };
    TabItemSourceCfg tab;
    tab.triggerDraft.sources = {source(0, 2), source(0, 1), source(1, 2), source(0, 2)};
    tab.triggerFile.sources = {source(0, 2)};
    std::vector<std::string> notes{"trim"};
    EXPECT_EQ(tab.pruneTriggerForInfoChannel(-1, notes), 0u);
    EXPECT_EQ(tab.triggerDraft.sources.size(), 4u);
    // The copy in triggerFile is pruned too, but the result and the notes count only the two
    // sources removed from the draft. Notes are appended, so "trim" stays in front.
    EXPECT_EQ(tab.pruneTriggerForInfoChannel(2, notes), 2u);
    ASSERT_EQ(tab.triggerDraft.sources.size(), 2u);
    EXPECT_EQ(tab.triggerDraft.sources[0].channel, 1);
    EXPECT_EQ(tab.triggerDraft.sources[1].kind, 1) << "the digital bit of the same number stays";
    EXPECT_TRUE(tab.triggerFile.sources.empty());
    const std::string note = "触发录波：第 2 路模拟通道被指定成信息通道了，指向它的一个触发源已删除";
    EXPECT_EQ(notes, (std::vector<std::string>{"trim", note, note}));
}

TEST(SourceCfgTab, PrimaryButtonColoursFollowTheAccent) {
    const ImVec4 windowBg(0.1f, 0.2f, 0.3f, 1);
    const gui::PrimaryButtonColors light = gui::primaryButtonColors(ImVec4(0, 0.898f, 1, 1), windowBg);
    // Hovering moves each component 14 % of the way to white: 0 becomes 0.14, and 1 stays 1.
    // Pressing multiplies by 0.88 instead.
    EXPECT_FLOAT_EQ(light.hovered.x, 0.14f);
    EXPECT_FLOAT_EQ(light.hovered.z, 1.0f);
    EXPECT_FLOAT_EQ(light.active.y, 0.898f * 0.88f);
    EXPECT_FLOAT_EQ(light.text.x, windowBg.x) << "dark text on a light accent";
    const gui::PrimaryButtonColors dark = gui::primaryButtonColors(ImVec4(0.2f, 0.2f, 0.6f, 1), windowBg);
    // This accent is too dark for the window background as text colour, so the text turns white.
    // The border keeps the accent's own value.
    EXPECT_FLOAT_EQ(dark.text.x, 1.0f);
    EXPECT_FLOAT_EQ(dark.border.z, 0.6f);
}

TEST(SourceCfgReportFolder, ANameThatIsNoDirectoryNameOpensAndCreatesNothing) {
    kvtest::TempDir base;
    TabItemSourceCfg tab;
    tab.triggerDir = base.path();
    tabstest::logLines();
    for (const char* name : {"...", ""}) {
        tab.triggerDraft.report.name = name;
        EXPECT_FALSE(tab.openReportFolder()) << name;
    }
    // The name is checked before any folder is made, so not even the parent folder exists. Each
    // attempt logs one failure.
    EXPECT_FALSE(std::filesystem::exists(base / "Reports"));
    EXPECT_EQ(tabstest::logLines(), (std::vector<std::string>(2, "[FAIL] 打开报告目录失败：报告名字非法")));
}

}  // namespace
