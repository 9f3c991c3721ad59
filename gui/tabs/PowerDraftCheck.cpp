/*
 * Checks a draft list of power groups before it is applied and supplies the texts and defaults its
 * editor needs. The draft check tries one group against its siblings, a scratch analysis, the
 * sample rate, the available channels and the display buffer, and stops at the first problem with
 * a sentence and a verdict. The remaining functions look up labels, explain unavailable outputs,
 * fill in input channels and hand out ids. Nothing is kept between calls; the id counter belongs
 * to the caller.
 */
#include "gui/tabs/PowerDraftCheck.h"

#include <algorithm>
#include <cmath>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/processing/PowerAnalysis.h"

namespace gui {

namespace {

struct Label {
    const char* key;
    const char* text;
};

constexpr Label kGroupLabels[] = {
    {"f", "频率 f"},
    {"theta", "相位角 θ"},
    {"p_total", "总有功 P_total"},
    {"p_pos", "正序有功 P1+"},
    {"q_pos", "正序无功 Q1+"},
    {"s_pos", "正序视在 S1+"},
    {"p_neg", "负序有功 P1-"},
    {"q_neg", "负序无功 Q1-"},
    {"s_neg", "负序视在 S1-"},
    {"p_zero", "零序有功 P0"},
    {"q_zero", "零序无功 Q0"},
    {"s_zero", "零序视在 S0"},
    {"alpha_beta_zero", "电压 Vαβ0（3 条）"},
    {"dq_zero", "电压 Vdq0（3 条）"},
    {"i_alpha_beta_zero", "电流 Iαβ0（3 条）"},
    {"i_dq_zero", "电流 Idq0（3 条）"},
    {"sequence_alpha_beta", "序 αβ（正/负 × V/I）"},
    {"sequence_dq", "序 dq（正/负 × V/I）"},
    {"p_inst", "瞬时功率 p(t)"},
    {"q_inst", "瞬时无功 q(t)"},
    {"third_phase", "补出的第三相"},
    {"power_1459", "IEEE 1459 分解（10 条）"},
};

constexpr Label k1459Labels[] = {
    {"pa_s_e", "视在功率 S_e"},         {"pa_s_e1", "基波视在 S_e1"}, {"pa_s_unb", "不平衡 S_U1"},
    {"pa_s_nonfund", "非基波视在 S_N"}, {"pa_d_i", "电流畸变 D_I"},   {"pa_d_v", "电压畸变 D_V"},
    {"pa_s_h", "谐波视在 S_H"},         {"pa_thd_v", "电压 THD_V"},   {"pa_thd_i", "电流 THD_I"},
    {"pa_pf_e", "等效功率因数 PF_e"},
};

// Linear search over a fixed table whose size is deduced. For an unknown key the result points
// into the caller's string, so it may be used only while that string lives and is unchanged; a
// found label is a literal and has no such limit.
template <size_t N>
const char* labelOf(const Label (&table)[N], const std::string& key) {
    for (const Label& row : table)
        if (key == row.key) return row.text;
    return key.c_str();
}

std::string withName(const dsp::PowerGroup& group, const std::string& sentence) {
    return dsp::powerGroupName(group) + tr("：") + sentence;
}

}  // namespace

const char* powerGroupLabel(const std::string& tag) { return labelOf(kGroupLabels, tag); }

const char* power1459Label(const std::string& id) { return labelOf(k1459Labels, id); }

// Null means the tag can be chosen, and that is also the answer for every tag not tested here. The
// reasons are returned untranslated.
const char* powerTagUnavailable(const dsp::PowerConfig& config, const std::string& tag) {
    if (tag == "p_neg" || tag == "q_neg" || tag == "s_neg" || tag == "sequence_alpha_beta" || tag == "sequence_dq")
        return config.sequence_separation ? nullptr : "需要开启正负序分离";
    if (tag == "p_zero" || tag == "q_zero" || tag == "s_zero")
        return config.wiring == 1 ? nullptr : "只在四线制里有定义";
    // Two inputs on either side are enough: with 2 voltages and 3 currents the tag stays
    // available, with 3 and 3 it does not.
    if (tag == "third_phase")
        return config.voltage_inputs.size() == 2 || config.current_inputs.size() == 2
                   ? nullptr
                   : "三路输入都齐了，没有第三相可补";
    if (tag == "power_1459") return config.harmonic_order >= 2 ? nullptr : "至少要算到 2 次谐波";
    return nullptr;
}

// The order of the checks decides which problem is reported, since the first one returns. The
// verdict is written only together with a problem, so the caller must set it beforehand to be able
// to read it after an empty result. An index past the end also gives an empty result, with a count
// of 0.
std::string powerDraftProblem(size_t index, const std::vector<dsp::PowerGroup>& groups,
                              const std::vector<dsp::DerivedDef>& derivedDefs, const dsp::RunContext& context,
                              uint32_t& outputCount, PowerDraftVerdict* verdict) {
    outputCount = 0;
    if (index >= groups.size()) return {};
    const dsp::PowerGroup& group = groups[index];
    const dsp::PowerConfig& config = group.config;
    // Every failure leaves through here, which keeps the verdict and the sentence in step and puts
    // the group's name in front. The verdict pointer may be null.
    const auto problem = [&](PowerDraftVerdict v, const std::string& sentence) {
        if (verdict) *verdict = v;
        return withName(group, sentence);
    };
    for (size_t j = 0; j < groups.size(); ++j) {
        if (j == index) continue;
        if (groups[j].id == group.id)
            return problem(PowerDraftVerdict::Refuse,
                           korvessan::trFmt("这一组的 id「%s」与另一组相同：输出的通道身份由它派生，两组不能同名同姓",
                                            group.id.c_str()));
        // Unnamed groups do not clash with each other; only their ids must differ.
        if (!group.name.empty() && groups[j].name == group.name)
            return problem(PowerDraftVerdict::Refuse,
                           korvessan::trFmt("这一组的名字「%s」与另一组重复：两行都叫这个名字时，列表与删除拒绝那句说的"
                                            "到底是哪一组看不出来",
                                            group.name.c_str()));
    }
    std::string error;
    {
        // The output count comes from configuring a throwaway analysis with the real id. It stays
        // set when a later check fails, so a group can have both a problem and a non-zero count.
        dsp::PowerAnalysis scratch;
        if (!scratch.setConfig(config, error, group.id, dsp::powerChannelTag(group.id)))
            return problem(PowerDraftVerdict::Refuse, error);
        outputCount = scratch.outputCount();
    }
    const double rate = context.sampleRate;
    if (!dsp::validatePowerConfig(config, rate, error)) {
        // Separates a rate that is too low for the requested harmonics from other invalid
        // settings. If order 50 is asked for and the rate allows 40, a failed validation is
        // reported as Adjust; with 50 or more allowed it is Refuse.
        const uint32_t highest = dsp::powerMaxHarmonic(rate, config.f_nom, config.samples_per_cycle);
        const bool lowered =
            dsp::powerNeedsSpectrum(config) && rate > 0 && (highest < config.harmonic_order || highest < 2);
        return problem(lowered ? PowerDraftVerdict::Adjust : PowerDraftVerdict::Refuse, error);
    }
    const uint32_t rawCount = context.layout.analogChannels;
    for (const std::vector<dsp::DerivedInput>* list : {&config.voltage_inputs, &config.current_inputs}) {
        for (const dsp::DerivedInput& input : *list) {
            // Derived inputs are matched by id and raw ones by channel number, so with 8 raw
            // channels number 8 is already out. Inputs marked as power are not checked here.
            if (input.derived) {
                const bool known = std::any_of(derivedDefs.begin(), derivedDefs.end(),
                                               [&](const dsp::DerivedDef& d) { return d.id == input.ref; });
                if (!known)
                    return problem(
                        PowerDraftVerdict::Delete,
                        korvessan::trFmt("电力分析引用了一条当前派生表里没有的通道 id「%s」", input.ref.c_str()));
            } else if (!input.power && input.ch >= rawCount) {
                return problem(PowerDraftVerdict::Delete,
                               korvessan::trFmt("电力分析的输入通道号 %u 超出了当前配置的 %u 路", input.ch, rawCount));
            }
        }
    }
    // A capacity of zero or a context not yet configured gives nothing to compare with, so the
    // check is skipped. Otherwise one point more than the window is needed: a window of 2000
    // samples fails with 2000 points held and passes with 2001, which at 10 kHz is shown as 0.20
    // s.
    const uint64_t displayPoints = context.capacity.pointsHeld;
    if (context.configured && displayPoints != 0) {
        const uint64_t window = dsp::powerWindowSamples(config, rate);
        if (displayPoints < window + 1)
            return problem(PowerDraftVerdict::Refuse,
                           korvessan::trFmt("分析窗要 %.2f s 的缓冲；当前「最大显示窗口」不够，应用会被拒",
                                            rate > 0 ? double(window + 1) / rate : 0.0));
    }
    return {};
}

// None and Refuse share the empty prefix, so a refusal shows its sentence alone.
const char* powerVerdictPrefix(PowerDraftVerdict verdict) {
    switch (verdict) {
        case PowerDraftVerdict::Adjust:
            return "应用时会自动调整：";
        case PowerDraftVerdict::Delete:
            return "应用时会删掉这一组：";
        default:
            return "";
    }
}

// Each new input takes the usable channel whose rank equals its place in the list; existing inputs
// count as places, but their channels are not compared. With 4 raw channels, start 0, information
// channel 1 and an empty list, n = 4 gives 0, 2, 3 and then 3 again, because the walk has run out.
void powerFillInputs(std::vector<dsp::DerivedInput>& inputs, size_t n, uint32_t startChannel,
                     const dsp::RunContext& context) {
    const uint32_t rawCount = context.layout.analogChannels;
    const int32_t info = context.infoChannel;
    while (inputs.size() < n) {
        const size_t wanted = inputs.size();
        // The fallback is set before the walk, and without raw channels it is 0 rather than a
        // wrapped-around index.
        uint32_t channel = rawCount == 0 ? 0 : rawCount - 1;
        size_t reached = 0;
        for (uint32_t c = startChannel; c < rawCount; ++c) {
            // The sign test comes first, as a negative number means no information channel and
            // must not be cast to unsigned.
            if (info >= 0 && c == uint32_t(info)) continue;
            if (reached++ == wanted) {
                channel = c;
                break;
            }
        }
        dsp::DerivedInput input;
        input.ch = channel;
        inputs.push_back(input);
    }
    // Only shortens: the loop above has already brought a short list to n, so this drops the
    // surplus from the end.
    inputs.resize(n);
}

// Counter values 0, 1, 2 give "pa", "pa2", "pa3"; "pa1" never occurs.
std::string nextPowerGroupId(uint64_t& counter) {
    const uint64_t n = counter++;
    return n == 0 ? std::string("pa") : "pa" + std::to_string(n + 1);
}

}  // namespace gui
