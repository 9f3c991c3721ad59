#include "gui/tabs/TabItemSourceCfg.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/tabs/TabSelect.h"

namespace {

// The number after `prefix` when the rest of the id is decimal digits only (an empty rest gives
// `whenEmpty`); false for any other id.
bool idNumber(const std::string& id, const char* prefix, uint64_t whenEmpty, uint64_t& number) {
    const std::string_view head(prefix);
    if (id.compare(0, head.size(), head) != 0) return false;
    const char* first = id.data() + head.size();
    const char* last = id.data() + id.size();
    if (first == last) {
        number = whenEmpty;
        return true;
    }
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::from_chars(first, last, number).ec == std::errc{};
}

}  // namespace

void TabItemSourceCfg::Show(dsp::AcquisitionEngine&, const BoundIds&) {
    shownThisFrame = false;
    if (!ImGui::BeginTabItem(gui::trLabel("信号源配置###tab_信号源").c_str(), nullptr,
                             gui::takeTabSelection(selectRequested)))
        return;
    shownThisFrame = true;
    ImGui::TextColored(gui::col(gui::Role::TextMuted), "%s",
                       gui::tr("派生信号、电力分析与触发录波的编辑尚未接入本版本。"));
    ImGui::EndTabItem();
}

void TabItemSourceCfg::adoptDraft(const std::vector<dsp::DerivedDef>& definitions) {
    derivedDraft = definitions;
    for (const dsp::DerivedDef& def : derivedDraft) {
        uint64_t n = 0;
        if (def.id.size() >= 2 && idNumber(def.id, "d", 0, n) && n != UINT64_MAX)
            derivedSeq = std::max(derivedSeq, n + 1);
    }
}

void TabItemSourceCfg::adoptPowerDraft(const std::vector<dsp::PowerGroup>& groups) {
    powerDraft = groups;
    powerApplied = groups;
    seedPowerSeq();
    clampPowerSel();
}

void TabItemSourceCfg::seedPowerSeq() {
    // Counter n names the next group "pa" (n = 0) or "pa" + (n + 1); "pa" and "pa0" both stand for 1.
    for (const dsp::PowerGroup& group : powerDraft) {
        uint64_t n = 0;
        if (idNumber(group.id, "pa", 1, n)) powerSeq = std::max(powerSeq, std::max<uint64_t>(n, 1));
    }
}

void TabItemSourceCfg::clampPowerSel() {
    if (powerDraft.empty()) {
        powerSelected = false;
        powerSel = 0;
    } else if (powerSel >= powerDraft.size()) {
        powerSel = powerDraft.size() - 1;
    }
}

void TabItemSourceCfg::markApplied() {
    derivedApplied = derivedDraft;
    powerApplied = powerDraft;
    hasApplied = true;
    statusText.clear();
}

void TabItemSourceCfg::adoptTriggerDraft(const gui::TriggerProfile& profile) {
    triggerDraft = profile;
    triggerFile = profile;
    triggerFileSet = true;
}

gui::TriggerArmParams TabItemSourceCfg::triggerArmParams() const {
    return {triggerDraft, triggerDir, triggerPrefix, triggerCompress, triggerLevel, triggerRecordData};
}

void TabItemSourceCfg::finishArm(dsp::AcquisitionEngine& engine) {
    OperationLog& log = OperationLog::Instance();
    if (engine.triggerStats().armed) {
        triggerFile = triggerDraft;
        triggerFileSet = true;
        armMessage.clear();
        const std::string storage = triggerCompress ? "zstd 等级 " + std::to_string(triggerLevel) : "不压缩";
        log.AddF(LogLevel::Info, "触发记录已启用：%zu 个源，%s，前 %.0f ms / 后 %.0f ms，%s%s",
                 triggerDraft.sources.size(), triggerDraft.combine == dsp::TriggerCombine::Or ? "全部或" : "全部与",
                 triggerDraft.preMs, triggerDraft.postMs, storage.c_str(),
                 triggerRecordData ? "" : "（不保存 .dat / .json）");
        return;
    }
    std::string reason = engine.lastError();
    if (reason.empty()) reason = gui::tr("引擎未给出具体原因（请检查本页触发源、保存目录与配置是否已应用）");
    armMessage = gui::tr("启用触发失败：") + reason;
    log.AddF(LogLevel::Fail, "启用触发失败：%s", reason.c_str());
}

size_t TabItemSourceCfg::pruneTriggerForInfoChannel(int32_t infoChannel, std::vector<std::string>& notes) {
    if (infoChannel < 0) return 0;
    const auto readsInfo = [channel = uint16_t(infoChannel)](const dsp::TriggerDef& def) {
        return def.kind == 0 && def.channel == channel;
    };
    const size_t removed = std::erase_if(triggerDraft.sources, readsInfo);
    std::erase_if(triggerFile.sources, readsInfo);
    for (size_t i = 0; i < removed; ++i)
        notes.push_back(
            korvessan::trFmt("触发录波：第 %d 路模拟通道被指定成信息通道了，指向它的一个触发源已删除", infoChannel));
    return removed;
}
