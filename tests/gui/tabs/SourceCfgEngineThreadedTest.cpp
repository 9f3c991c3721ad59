// The source-configuration tab with the tab bar over a real engine on the virtual device: applying
// derived definitions and power groups, arming, a trigger on a sine and disarming.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "gui/tabs/MainTabBar.h"
#include "tests/gui/tabs/EngineProbe.h"
#include "tests/support/PowerGroups.h"
#include "tests/support/TempDir.h"

namespace {

using tabstest::logLines;

// The channel is its index in the frame layout; everything else keeps the TriggerDef defaults.
dsp::TriggerDef rising(uint16_t channel) {
    dsp::TriggerDef def;
    def.channel = channel;
    def.mode = "rising";
    return def;
}

// Compares whole strings, so "pa_f" is not satisfied by "pa2_f".
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Gives each test a fresh engine and tab bar. The hardware draft is filled in but not applied, so
// a test that needs a configured engine has to call applyFromTheTab first.
class SourceCfgEngine : public ::testing::Test {
protected:
    SourceCfgEngine() : engine(std::make_unique<dsp::AcquisitionEngine>()), bar(std::make_unique<MainTabBar>()) {
        bar->hwTab.draft.analogCount = 6;
        bar->hwTab.draft.waveShape = 1;  // a sine of 50 Hz around 0
        bar->hwTab.draft.commRate = 10000;
        bar->hwTab.draft.warmupFrames = 0;
        gui::fitChannelNames(bar->hwTab.draft);
        logLines();
    }
    // Members are destroyed in reverse order of declaration, which would take the tab bar first.
    // The explicit reset ends the engine while the bar still exists.
    ~SourceCfgEngine() override { engine.reset(); }

    // Raises the request flag and lets the tab bar carry it out against the engine. The context is
    // read without a sync, so the apply must have finished when carryOutRequests returns. On a
    // refusal the reason is in the tab's statusText.
    dsp::RunContext applyFromTheTab() {
        bar->sourceTab.applyRequested = true;
        bar->carryOutRequests(*engine);
        return engine->context();
    }

    std::unique_ptr<dsp::AcquisitionEngine> engine;
    std::unique_ptr<MainTabBar> bar;
};

TEST_F(SourceCfgEngine, AppliedDraftsReachTheEngineAndBecomeTheAppliedLists) {
    TabItemSourceCfg& tab = bar->sourceTab;
    dsp::RunContext ctx;
    // The engine has no layout before the first apply, so the drafts are built against a hand-made
    // context with the same six channels as the hardware draft.
    ctx.layout.analogChannels = 6;
    tab.addDerivedDef(ctx);
    tab.addPowerGroup(ctx);
    tab.addPowerGroup(ctx);
    const dsp::RunContext applied = applyFromTheTab();
    ASSERT_TRUE(applied.configured) << tab.statusText;
    EXPECT_EQ(tab.statusText, "");
    EXPECT_TRUE(tab.hasApplied);
    EXPECT_EQ(tab.derivedApplied.size(), 1u);
    EXPECT_EQ(tab.powerApplied.size(), 2u);
    EXPECT_TRUE(contains(applied.derivedIds, "d0"));
    EXPECT_TRUE(contains(applied.derivedIds, "pa_f"));
    // The second group gets a number in its prefix, which keeps its identifiers apart from those
    // of the first.
    EXPECT_TRUE(contains(applied.derivedIds, "pa2_f"));
    EXPECT_EQ(applied.powerStages.size(), 2u);
}

TEST_F(SourceCfgEngine, AnArmBeforeAnyApplyGivesTheEnginesReason) {
    kvtest::TempDir episodes;
    TabItemSourceCfg& tab = bar->sourceTab;
    tab.triggerDraft.sources = {rising(0)};
    tab.triggerDir = episodes.path();
    tab.armRequested = true;
    bar->carryOutRequests(*engine);
    // The part after the first colon is the engine's reason, shown to the user unchanged.
    EXPECT_EQ(tab.armMessage, "启用触发失败：启用触发前须先应用配置（触发源按帧布局中的通道编号引用）");
    EXPECT_FALSE(tab.triggerFileSet);
}

TEST_F(SourceCfgEngine, ArmTriggerOnASineThenDisarmLogsTheCountsAndLocksTheApply) {
    kvtest::TempDir episodes;
    TabItemSourceCfg& tab = bar->sourceTab;
    ASSERT_TRUE(applyFromTheTab().configured) << tab.statusText;
    // A 50 Hz sine around 0 rises through its middle once every 20 ms, so an episode should come
    // soon after the start.
    tab.triggerDraft.sources = {rising(0)};
    tab.triggerDraft.preMs = 10;
    tab.triggerDraft.postMs = 20;
    tab.triggerDir = episodes.path();
    tab.triggerCompress = false;
    tab.armRequested = true;
    bar->carryOutRequests(*engine);
    ASSERT_TRUE(engine->triggerStats().armed) << tab.armMessage;
    EXPECT_EQ(logLines().back(), "[INFO] 触发记录已启用：1 个源，全部与，前 10 ms / 后 20 ms，不压缩");

    engine->post(dsp::StartAcquire{});
    ASSERT_TRUE(engine->sync(8000));
    // The wait is bounded and ends silently on a timeout; the episode count asserted below then
    // reports the failure.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine->triggerStats().episodes == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engine->post(dsp::StopAcquire{});
    ASSERT_TRUE(engine->sync(5000));
    // Taken after the stop has been synced, so the episode count no longer moves and can be
    // compared with the disarm message.
    const dsp::TriggerRecorder::Stats armed = engine->triggerStats();
    ASSERT_GE(armed.episodes, 1u);
    ASSERT_FALSE(armed.lastEpisodeDir.empty());
    EXPECT_TRUE(std::filesystem::is_directory(armed.lastEpisodeDir)) << armed.lastEpisodeDir;
    // The episode carries the configuration it was armed with: hardware, derived signals, trigger, page.
    std::ifstream description(armed.lastEpisodeDir + "/wave_000.json");
    const nlohmann::json shard = nlohmann::json::parse(description, nullptr, false);
    ASSERT_TRUE(shard.is_object()) << armed.lastEpisodeDir;
    for (const char* section : {"硬件配置", "派生信号", "触发录波", "画布布局"})
        EXPECT_TRUE(shard.contains(section)) << section;
    EXPECT_EQ(shard["触发录波"]["sources"].size(), 1u);

    // While armed, the configuration cannot change.
    tab.applyRequested = true;
    bar->carryOutRequests(*engine);
    EXPECT_EQ(tab.statusText, "触发记录已启用，请先停用再改配置");

    logLines();
    // The snapshot's episodeOpen decides whether the message mentions an episode closed early, so
    // the expected text below uses the same value.
    tab.disarmTrigger(*engine, armed.episodeOpen);
    EXPECT_FALSE(engine->triggerStats().armed);
    const std::vector<std::string> log = logLines();
    ASSERT_EQ(log.size(), 1u);
    // Episodes come from the snapshot before disarming, hits from the engine afterwards: the hit
    // count stays readable once the trigger is disarmed.
    EXPECT_EQ(log[0], "[INFO] 触发记录已停用：共 " + std::to_string(armed.episodes) + " 段 / " +
                          std::to_string(engine->triggerStats().hits) + " 点" +
                          (armed.episodeOpen ? "（正在录的段已当场收尾，文件完整）" : ""));
}

}  // namespace
