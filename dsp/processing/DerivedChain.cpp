/*
 * Turns power groups and derived definitions into configured stages plus the pipeline over them,
 * then describes the result for a run. buildDerivedChain readies one stage per group, lists each
 * in a spec and lets the pipeline assign the slots. describeDerivedChain pairs stages, groups and
 * slot ranges by index, so all three must stay in group order.
 */
#include "dsp/processing/DerivedChain.h"

#include "dsp/core/TranslationHook.h"

namespace dsp {

namespace {

// Sinks number channels with 16 bits: a slot beyond that would land on another channel's trace.
constexpr uint64_t kMaxStoreSlots = 65536;

}  // namespace

bool buildDerivedChain(const std::vector<DerivedDef>& definitions, const std::vector<PowerGroup>& groups,
                       uint32_t analogChannels, double sampleRate, uint32_t blockPoints, DerivedChain& chain,
                       std::string& error, std::vector<std::string>& problems) {
    // The pipeline goes first because it holds plain pointers into `stages`. Every failure below
    // returns before the chain is filled, so the caller is left with an empty one.
    chain.pipeline.clear();
    chain.stages.clear();
    problems.clear();

    // Each stage lives on the heap, so the pointers kept in `specs` survive both growth of this
    // vector and its move into the chain.
    std::vector<std::unique_ptr<PowerAnalysis>> stages;
    std::vector<PowerStageSpec> specs;
    for (size_t i = 0; i < groups.size(); ++i) {
        const PowerGroup& group = groups[i];
        if (group.id.empty()) {
            error = korvessan::trFmt("第 %zu 组电力分析没有 id（通道的身份由它派生，不能为空）", i + 1);
            return false;
        }
        auto stage = std::make_unique<PowerAnalysis>();
        const std::string name = powerGroupName(group);
        if (!stage->setConfig(group.config, error, group.id, powerChannelTag(group.id))) {
            error = name + korvessan::trText("：") + error;
            return false;
        }
        // Voltage inputs come first, then current inputs; the pipeline resolves them to slots in
        // this same order.
        PowerStageSpec spec{group.id, name, group.config.voltage_inputs, stage.get()};
        spec.inputs.insert(spec.inputs.end(), group.config.current_inputs.begin(), group.config.current_inputs.end());
        specs.push_back(std::move(spec));
        stages.push_back(std::move(stage));
    }

    DerivedPipeline pipeline;
    if (!pipeline.configure(definitions, analogChannels, sampleRate, blockPoints, specs, error, problems)) return false;
    // Summed in 64 bits so that it cannot wrap. A total of 65536 passes, with 65535 as the highest
    // slot; 65537 is refused.
    const uint64_t slots = uint64_t(analogChannels) + pipeline.outputCount();
    if (slots > kMaxStoreSlots) {
        error = korvessan::trFmt("模拟通道与派生输出共 %llu 路，超出 %llu 路的上限（通道编号只有 16 位）",
                                 (unsigned long long)slots, (unsigned long long)kMaxStoreSlots);
        return false;
    }
    chain.pipeline = std::move(pipeline);  // before the stages it points to are replaced
    chain.stages = std::move(stages);
    return true;
}

void describeDerivedChain(const DerivedPipeline& pipeline, const std::vector<std::unique_ptr<PowerAnalysis>>& stages,
                          const std::vector<PowerGroup>& groups, RunContext& context) {
    context.derivedNames = pipeline.names();
    context.derivedIds = pipeline.ids();
    context.outputStages.clear();
    for (uint32_t i = 0; i < pipeline.outputCount(); ++i)
        context.outputStages.push_back(int8_t(pipeline.stageOf(pipeline.rawChannelCount() + i)));
    context.powerStages.clear();
    // Stops at the shortest of the three lists, so a mismatch yields fewer entries instead of an
    // out-of-range read.
    for (size_t i = 0; i < stages.size() && i < groups.size() && i < pipeline.stageRanges().size(); ++i) {
        const PowerAnalysis& stage = *stages[i];
        const DerivedPipeline::StageRange range = pipeline.stageRanges()[i];
        // Turns an output's position within its stage into a store slot, or -1 if the stage does
        // not produce it: with range.first 10, position 3 gives slot 13.
        const auto slotOf = [&](PowerAnalysis::OutId id) {
            const uint32_t output = stage.slotOf(id);
            return output == PowerAnalysis::kNoOutput ? -1 : int32_t(range.first + output);
        };
        PowerStageInfo info;
        info.groupId = groups[i].id;
        info.groupName = powerGroupName(groups[i]);
        info.firstSlot = range.first;
        info.outputCount = range.count;
        info.validFrom = pipeline.powerValidFrom(i);
        info.windowSamples = stage.windowSamples();
        info.holdBackSamples = stage.holdBack();
        info.frequencySlot = slotOf(PowerAnalysis::OutF);
        info.phaseSlot = slotOf(PowerAnalysis::OutTheta);
        context.powerStages.push_back(std::move(info));
    }
}

}  // namespace dsp
