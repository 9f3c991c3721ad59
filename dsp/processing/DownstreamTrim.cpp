/*
 * Fits derived definitions and power groups to a changed hardware setup by deleting what can no
 * longer be fed and lowering what is merely out of reach. Work happens on copies held in one
 * DownstreamTrim, which also gathers a readable note for each change. Definitions and groups can
 * read each other, so the two removal passes alternate until neither finds anything. Harmonic
 * limits are adjusted last, on the groups that survived.
 */
#include "dsp/processing/DownstreamTrim.h"

#include <algorithm>

#include "dsp/core/TranslationHook.h"
#include "dsp/processing/PowerAnalysis.h"

namespace dsp {

namespace {

// The output ids a group would produce in the derived pipeline; false when its settings are refused.
bool outputIdsOf(const PowerGroup& group, std::vector<std::string>& ids) {
    // A throwaway stage is configured just to learn the ids, so they come from the power analysis
    // itself and not from a second list kept here.
    PowerAnalysis stage;
    std::string error;
    if (!stage.setConfig(group.config, error, group.id, powerChannelTag(group.id))) return false;
    ids = stage.outputIds();
    return true;
}

// The reason a raw channel no longer fits, or an empty text.
std::string rawChannelProblem(uint32_t channel, uint32_t analogChannels, int32_t infoChannel) {
    // Channel numbers are zero-based: with 4 analog channels, 3 fits and 4 is refused. A negative
    // infoChannel means there is none, and testing that first keeps the cast from turning it into
    // a huge channel number.
    if (channel >= analogChannels)
        return korvessan::trFmt("它要的第 %u 路原始模拟通道在新配置里没有了（现在只有 %u 路）", channel,
                                analogChannels);
    if (infoChannel >= 0 && channel == uint32_t(infoChannel))
        return korvessan::trFmt(
            "它要的第 %u 路原始模拟通道被指定成信息通道了（信息通道只按协议字节解释，不参与波形、派生与电力分析）",
            channel);
    return {};
}

std::string missingDerived(const std::string& id) {
    return korvessan::trFmt("它引用的派生通道「%s」已经不在这套配置里", id.c_str());
}

bool hasDefinition(const std::vector<DerivedDef>& definitions, const std::string& id) {
    return std::any_of(definitions.begin(), definitions.end(), [&](const DerivedDef& d) { return d.id == id; });
}

// A power output id is gone only when every remaining group tells its outputs and none has it.
bool powerOutputGone(const std::vector<PowerGroup>& groups, const std::string& id) {
    // A refused group leaves the answer open, and then the reading definition is kept. With no
    // groups left the loop does not run and the output counts as gone.
    for (const PowerGroup& group : groups) {
        std::vector<std::string> ids;
        if (!outputIdsOf(group, ids)) return false;
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) return false;
    }
    return true;
}

// Returns the first problem among the operands, or an empty text if the definition can stay.
// Absolute operands are skipped, as they name a store slot and not a configured channel.
std::string definitionProblem(const DerivedDef& def, const DownstreamTrim& trim, uint32_t analogChannels,
                              int32_t infoChannel) {
    for (const DerivedInput& input : def.inputs) {
        if (input.absolute) continue;
        if (input.derived) {
            // A reference to itself is not reported as missing; DerivedSignals::configure rejects
            // it as a cycle.
            if (input.ref != def.id && !hasDefinition(trim.definitions, input.ref)) return missingDerived(input.ref);
        } else if (input.power) {
            if (powerOutputGone(trim.groups, input.ref))
                return korvessan::trFmt("它引用的电力分析输出「%s」已经不在这套配置里", input.ref.c_str());
        } else {
            std::string problem = rawChannelProblem(input.ch, analogChannels, infoChannel);
            if (!problem.empty()) return problem;
        }
    }
    return {};
}

// The counterpart for groups, covering voltage inputs before current inputs. Power operands are
// passed over here.
std::string groupProblem(const PowerGroup& group, const DownstreamTrim& trim, uint32_t analogChannels,
                         int32_t infoChannel) {
    for (const std::vector<DerivedInput>* list : {&group.config.voltage_inputs, &group.config.current_inputs}) {
        for (const DerivedInput& input : *list) {
            if (input.absolute || input.power) continue;
            if (input.derived) {
                // An empty ref names no definition, so it is no reason to delete the group.
                if (!input.ref.empty() && !hasDefinition(trim.definitions, input.ref)) return missingDerived(input.ref);
            } else {
                std::string problem = rawChannelProblem(input.ch, analogChannels, infoChannel);
                if (!problem.empty()) return problem;
            }
        }
    }
    return {};
}

std::string groupLabel(const PowerGroup& group) {
    return korvessan::trFmt("电力分析「%s」", powerGroupName(group).c_str());
}

bool removeDefinitions(DownstreamTrim& trim, uint32_t analogChannels, int32_t infoChannel) {
    bool removed = false;
    // k advances only when an entry stays, because erasing moves the next one into its place. A
    // definition already passed may have read one erased later in this pass; the caller's next
    // round catches that.
    for (size_t k = 0; k < trim.definitions.size();) {
        const DerivedDef& def = trim.definitions[k];
        const std::string problem = definitionProblem(def, trim, analogChannels, infoChannel);
        if (problem.empty()) {
            ++k;
            continue;
        }
        // Must be built before the erase, since def refers to the element about to go.
        const std::string label = def.name.empty() ? korvessan::trFmt("第 %zu 条派生通道", k + 1)
                                                   : korvessan::trFmt("派生通道「%s」", def.name.c_str());
        trim.notes.push_back(label + korvessan::trText("：") + problem + korvessan::trText("，整条删掉"));
        trim.definitions.erase(trim.definitions.begin() + k);
        removed = true;
    }
    return removed;
}

bool removeGroups(DownstreamTrim& trim, uint32_t analogChannels, int32_t infoChannel) {
    bool removed = false;
    for (size_t k = 0; k < trim.groups.size();) {
        const std::string problem = groupProblem(trim.groups[k], trim, analogChannels, infoChannel);
        if (problem.empty()) {
            ++k;
            continue;
        }
        trim.notes.push_back(groupLabel(trim.groups[k]) + korvessan::trText("：") + problem +
                             korvessan::trText("，这一组删掉"));
        trim.groups.erase(trim.groups.begin() + k);
        removed = true;
    }
    return removed;
}

// Adjusts settings without deleting groups. Groups that need no spectrum keep their harmonic
// order, however high it is.
void fitHarmonicReach(DownstreamTrim& trim, double sampleRate) {
    for (PowerGroup& group : trim.groups) {
        PowerConfig& c = group.config;
        if (!powerNeedsSpectrum(c)) continue;
        const uint32_t m = powerMaxHarmonic(sampleRate, c.f_nom, c.samples_per_cycle);
        // No harmonic above the fundamental can be computed, so the decomposition is dropped from
        // the outputs and harmonic_order stays as it was.
        if (m <= 1) {
            c.outputs.erase(std::remove(c.outputs.begin(), c.outputs.end(), "power_1459"), c.outputs.end());
            trim.notes.push_back(groupLabel(group) +
                                 korvessan::trFmt("：当前 %.0f S/s、%.0f Hz 算不到 2 次谐波，已摘掉 IEEE 1459 分解",
                                                  sampleRate, c.f_nom));
        } else if (c.harmonic_order > m) {
            trim.notes.push_back(groupLabel(group) +
                                 korvessan::trFmt("：最高谐波次数 %u → %u（当前 %.0f S/s、%.0f Hz 算不到更高）",
                                                  c.harmonic_order, m, sampleRate, c.f_nom));
            // Assigned after the note, which quotes the old value: an order of 50 with m = 40
            // reads 50 → 40.
            c.harmonic_order = m;
        }
    }
}

}  // namespace

DownstreamTrim trimDownstreamForHardware(uint32_t analogChannels, double sampleRate, int32_t infoChannel,
                                         const std::vector<DerivedDef>& definitions,
                                         const std::vector<PowerGroup>& groups) {
    DownstreamTrim trim{definitions, groups, {}};
    // Removing a group can orphan a definition that reads it, and the other way round.
    for (;;) {
        // Say D1 reads a lost channel, group G reads D1, and D2 reads an output of G, the only
        // group. Round one removes D1 and then G, round two removes D2, round three finds nothing
        // and ends the loop. It must end, as each earlier round deletes at least one entry.
        const bool definitionsRemoved = removeDefinitions(trim, analogChannels, infoChannel);
        const bool groupsRemoved = removeGroups(trim, analogChannels, infoChannel);
        if (!definitionsRemoved && !groupsRemoved) break;
    }
    // Comes after the loop so that no harmonic note is written for a group that is then deleted.
    fitHarmonicReach(trim, sampleRate);
    return trim;
}

}  // namespace dsp
