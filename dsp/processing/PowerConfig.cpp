/*
 * Decides whether the settings of a power-analysis group can be used, and turns their cycle counts
 * into sample counts. Checking runs from validatePowerConfig to validatePowerConfigShape and on to
 * the event, input and output checks, stopping at the first problem and leaving its text in the
 * error argument. The tag and id tables define which outputs are accepted and in which order the
 * IEEE 1459 ids appear. The window, lag and hop functions are independent of that checking and
 * return 0 for unusable rates. The comparison functions tell whether two configurations or group
 * lists are equivalent.
 */
#include "dsp/processing/PowerConfig.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "dsp/core/TranslationHook.h"

namespace dsp {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A NaN fails the comparisons with 0 and an infinity fails isfinite, so callers can divide by the
// nominal frequency and round the quotient afterwards.
bool usableRates(double sampleRate, double fNominal) {
    return sampleRate > 0 && fNominal > 0 && std::isfinite(sampleRate) && std::isfinite(fNominal);
}

// Odd counts go up to the next even one; below 16 the count is 16.
uint64_t evenAtLeast16(long long c) { return c <= 15 ? 16 : uint64_t(c + (c & 1)); }

// Takes 5 % more than the nominal cycles: 10 cycles at 10000 S/s and 50 Hz are 2000 samples, here
// 2100. PhasorExtractor::check asks for ceil(cycles * fs / f) + 1 samples, so a grid frequency
// below nominal needs more than the nominal count; 2100 suffice down to about 47.6 Hz. The caller
// must have passed usableRates first.
long long windowCount(const PowerConfig& config, double sampleRate) {
    return std::llround(double(config.window_cycles) * sampleRate / config.f_nom * 1.05);
}

// Lists the outputs that validateOutputs refuses while sequence_separation is off. A new negative-
// or zero-sequence tag in powerOutputGroups has to be added here too, or it would be accepted
// without the separation.
bool needsSequenceSeparation(const std::string& tag) {
    static const std::vector<std::string> tags{
        "p_neg", "q_neg", "s_neg", "p_zero", "q_zero", "s_zero", "sequence_alpha_beta", "sequence_dq"};
    return contains(tags, tag);
}

// These three tags are also in needsSequenceSeparation, so they need both the separation and
// four-wire input.
bool zeroSequence(const std::string& tag) { return tag == "p_zero" || tag == "q_zero" || tag == "s_zero"; }

// The result is false in each case, so a check can store its message and leave in one return
// statement.
bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

bool validateEventSettings(const PowerConfig& c, std::string& error) {
    if (c.event_tau_candidates_ms.empty()) return fail(error, korvessan::trText("开启事件检测时过渡时长候选不能为空"));
    // Lies below each permitted value, so the first candidate passes the ordering test.
    double previous = -1;
    for (double tau : c.event_tau_candidates_ms) {
        // Written as a negated comparison so that NaN is refused as well; infinity fails the upper
        // bound.
        if (!(tau > 0) || tau > 20) return fail(error, korvessan::trText("过渡时长候选必须在 (0, 20] ms 内"));
        if (!(tau > previous)) return fail(error, korvessan::trText("过渡时长候选必须严格递增"));
        previous = tau;
    }
    if (!(c.event_min_df >= 0) || !std::isfinite(c.event_min_df))
        return fail(error, korvessan::trText("事件的最小频率变化不能是负数"));
    if (!(c.event_min_confidence >= 0 && c.event_min_confidence <= 1))
        return fail(error, korvessan::trText("事件置信度门限要在 0~1 之间"));
    return true;
}

bool validateInputs(const PowerConfig& c, std::string& error) {
    const size_t voltages = c.voltage_inputs.size(), currents = c.current_inputs.size();
    if (c.wiring == 0) {
        // Two inputs are enough with three wires because the line voltages sum to zero, as do the
        // line currents, so the third follows from the other two. Phase voltages with a neutral
        // have no such constraint, hence exactly three below.
        if (voltages < 2 || voltages > 3) return fail(error, korvessan::trText("三线制要 2~3 路线电压"));
        if (currents < 2 || currents > 3) return fail(error, korvessan::trText("三线制要 2~3 路线电流"));
    } else {
        if (voltages != 3) return fail(error, korvessan::trText("四线制要三路相电压（第三路不能由前两路补出）"));
        if (currents != 3) return fail(error, korvessan::trText("四线制要三路线电流（中性线输入本版不支持）"));
    }
    // One set covers both lists, so a channel can serve neither two phases nor a voltage and a
    // current at once.
    std::set<std::string> seen;
    for (const std::vector<DerivedInput>* list : {&c.voltage_inputs, &c.current_inputs}) {
        for (const DerivedInput& input : *list) {
            if (input.absolute || input.power)
                return fail(error, korvessan::trText("电力分析的输入只能写原始通道号或前级派生 id"));
            if (input.derived && input.ref.empty())
                return fail(error, korvessan::trText("电力分析的输入引用了空的派生 id"));
            // The prefixes keep the two kinds apart: a derived id "3" becomes "d:3" and channel 3
            // becomes "c:3". The flags refused above need no place in the key.
            const std::string key = input.derived ? "d:" + input.ref : "c:" + std::to_string(input.ch);
            if (!seen.insert(key).second) return fail(error, korvessan::trText("电力分析的输入通道不能重复"));
        }
    }
    return true;
}

bool validateOutputs(const PowerConfig& c, std::string& error) {
    if (c.outputs.empty()) return fail(error, korvessan::trText("电力分析至少选一组输出"));
    const std::vector<std::string>& table = powerOutputGroups();
    for (size_t k = 0; k < c.outputs.size(); ++k) {
        const std::string& tag = c.outputs[k];
        if (!contains(table, tag)) return fail(error, korvessan::trFmt("不认识的电力分析输出组「%s」", tag.c_str()));
        // Searches only the entries before k, so the error arises at the second occurrence and a
        // tag never matches itself.
        if (std::find(c.outputs.begin(), c.outputs.begin() + k, tag) != c.outputs.begin() + k)
            return fail(error, korvessan::trFmt("电力分析输出组「%s」重复了", tag.c_str()));
        if (needsSequenceSeparation(tag) && !c.sequence_separation)
            return fail(error, korvessan::trFmt("输出组「%s」需要开启正负序分离", tag.c_str()));
        if (zeroSequence(tag) && c.wiring == 0)
            return fail(error, korvessan::trFmt("输出组「%s」只在四线制里有定义", tag.c_str()));
        // The id selection is checked only when this group is chosen. An empty selection passes,
        // since it stands for all ids.
        if (tag == "power_1459") {
            const std::vector<std::string>& ids = power1459OutputIds();
            const std::vector<std::string>& chosen = c.power1459_outputs;
            for (size_t j = 0; j < chosen.size(); ++j) {
                if (!contains(ids, chosen[j]))
                    return fail(error, korvessan::trFmt("不认识的 IEEE 1459 输出项「%s」", chosen[j].c_str()));
                if (std::find(chosen.begin(), chosen.begin() + j, chosen[j]) != chosen.begin() + j)
                    return fail(error, korvessan::trFmt("IEEE 1459 输出项「%s」重复了", chosen[j].c_str()));
            }
            // The general check allows order 1; the decomposition needs at least one harmonic
            // above the fundamental.
            if (c.harmonic_order < 2) return fail(error, korvessan::trText("IEEE 1459 分解至少要算到 2 次谐波"));
        }
        // Relies on validateInputs having run: each list then holds two or three inputs, and one
        // list of two is enough. Four-wire groups have three of both and are refused here.
        if (tag == "third_phase" && c.voltage_inputs.size() != 2 && c.current_inputs.size() != 2)
            return fail(error, korvessan::trText("三路输入都齐了，没有第三相可补"));
    }
    return true;
}

}  // namespace

// The complete set of tags that validateOutputs accepts. The table is built on first use and lives
// until the program ends, so the reference may be kept.
const std::vector<std::string>& powerOutputGroups() {
    static const std::vector<std::string> table{"f",
                                                "theta",
                                                "p_total",
                                                "p_pos",
                                                "q_pos",
                                                "s_pos",
                                                "p_neg",
                                                "q_neg",
                                                "s_neg",
                                                "p_zero",
                                                "q_zero",
                                                "s_zero",
                                                "alpha_beta_zero",
                                                "dq_zero",
                                                "i_alpha_beta_zero",
                                                "i_dq_zero",
                                                "sequence_alpha_beta",
                                                "sequence_dq",
                                                "p_inst",
                                                "q_inst",
                                                "third_phase",
                                                "power_1459"};
    return table;
}

// None of these needs sequence separation, four wires or the spectrum, so the defaults stay
// acceptable whichever way those settings are turned.
std::vector<std::string> defaultPowerOutputs() {
    return {"f", "theta", "p_total", "p_pos", "q_pos", "s_pos", "alpha_beta_zero", "dq_zero"};
}

// The order matters: effectivePower1459Outputs returns its selection in this order.
const std::vector<std::string>& power1459OutputIds() {
    static const std::vector<std::string> table{"pa_s_e", "pa_s_e1", "pa_s_unb", "pa_s_nonfund", "pa_d_i",
                                                "pa_d_v", "pa_s_h",  "pa_thd_v", "pa_thd_i",     "pa_pf_e"};
    return table;
}

std::vector<std::string> defaultPower1459Outputs() { return power1459OutputIds(); }

uint32_t powerMaxHarmonic(double sampleRate, double fNominal, uint32_t samplesPerCycle) {
    if (!usableRates(sampleRate, fNominal) || samplesPerCycle < 8) return 0;
    // Keeps 2 * m below the points per cycle, as PhasorExtractor::check demands: 128 points give
    // 63, 8 points give 3.
    const double byDensity = std::floor((double(samplesPerCycle) - 1) / 2);
    // The ceiling minus one excludes a harmonic lying exactly on half the sample rate: 1000 S/s at
    // 50 Hz gives 10 - 1 = 9, because the 10th would sit at 500 Hz.
    const double byRate = std::ceil(sampleRate / (2 * fNominal)) - 1;
    const double m = std::min(byDensity, byRate);
    // Capped while still a double, so a very high rate with a dense cycle cannot overflow the
    // conversion to uint32_t.
    if (m > 64) return 64;
    if (m < 1) return 0;
    return uint32_t(m);
}

bool powerNeedsSpectrum(const PowerConfig& config) { return contains(config.outputs, "power_1459"); }

// The nominal cycles without the 5 % margin of powerWindowSamples, made even and at least 16: 10
// cycles at 10000 S/s and 50 Hz give 2000.
uint64_t powerWindowCoreSamples(const PowerConfig& config, double sampleRate) {
    if (!usableRates(sampleRate, config.f_nom) || config.window_cycles == 0) return 0;
    return evenAtLeast16(std::llround(double(config.window_cycles) * sampleRate / config.f_nom));
}

uint64_t powerWindowSamples(const PowerConfig& config, double sampleRate) {
    if (!usableRates(sampleRate, config.f_nom) || config.window_cycles == 0) return 0;
    return evenAtLeast16(windowCount(config, sampleRate));
}

uint64_t powerLagSamples(const PowerConfig& config, double sampleRate) {
    if (!usableRates(sampleRate, config.f_nom) || config.window_cycles == 0) return 0;
    const long long c = windowCount(config, sampleRate);
    // Exactly half of powerWindowSamples, whose count is even: 2100 gives 1050, and the minimum of
    // 16 gives 8. A change to the rounding in evenAtLeast16 must be repeated here.
    return c <= 15 ? 8 : uint64_t(c + (c & 1)) / 2;
}

uint64_t powerHopSamples(const PowerConfig& config, double sampleRate) {
    if (!usableRates(sampleRate, config.f_nom)) return 0;
    const double x = sampleRate * config.hop_cycles / config.f_nom;
    // At least one sample, so that a hop always advances; the negated test also catches NaN before
    // it reaches llround. The default 0.125 cycles at 10000 S/s and 50 Hz give 25 samples.
    if (!(x >= 1)) return 1;
    return uint64_t(std::llround(x));
}

bool sameDerivedInput(const DerivedInput& a, const DerivedInput& b) {
    if (a.derived != b.derived || a.absolute != b.absolute || a.power != b.power) return false;
    // Compares only the field that the derived flag selects, so a leftover channel number in a
    // derived input makes no difference.
    return a.derived ? a.ref == b.ref : a.ch == b.ch;
}

bool samePowerConfig(const PowerConfig& a, const PowerConfig& b) {
    const auto sameInputs = [](const std::vector<DerivedInput>& x, const std::vector<DerivedInput>& y) {
        // The sizes come first because this form of std::equal reads as many elements from y as x
        // has.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameDerivedInput);
    };
    // A new field of PowerConfig has to be added here, or a change to it goes unnoticed. Inputs
    // and outputs are compared in order and numbers exactly, while the IEEE 1459 selection is
    // compared by its effect: empty equals all ids listed, in whatever order.
    return a.wiring == b.wiring && a.phase_order == b.phase_order && a.neutral_input == b.neutral_input &&
           a.v_rated == b.v_rated && a.i_rated == b.i_rated && a.f_nom == b.f_nom &&
           a.window_cycles == b.window_cycles && a.hop_cycles == b.hop_cycles &&
           a.samples_per_cycle == b.samples_per_cycle && a.harmonic_order == b.harmonic_order &&
           a.transform == b.transform && a.sequence_separation == b.sequence_separation &&
           a.interpolate_periodic == b.interpolate_periodic && a.event_detection == b.event_detection &&
           a.event_min_df == b.event_min_df && a.event_min_confidence == b.event_min_confidence &&
           a.event_tau_candidates_ms == b.event_tau_candidates_ms && a.outputs == b.outputs &&
           effectivePower1459Outputs(a) == effectivePower1459Outputs(b) &&
           sameInputs(a.voltage_inputs, b.voltage_inputs) && sameInputs(a.current_inputs, b.current_inputs);
}

bool samePowerGroup(const PowerGroup& a, const PowerGroup& b) {
    return a.id == b.id && a.name == b.name && samePowerConfig(a.config, b.config);
}

bool samePowerGroups(const std::vector<PowerGroup>& a, const std::vector<PowerGroup>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), samePowerGroup);
}

std::string powerChannelTag(const std::string& id) {
    std::string tag = id;
    for (char& c : tag)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return tag;
}

std::string powerGroupName(const PowerGroup& group) {
    return group.name.empty() ? powerChannelTag(group.id) : group.name;
}

std::vector<std::string> effectivePower1459Outputs(const PowerConfig& config) {
    if (config.power1459_outputs.empty()) return power1459OutputIds();
    std::vector<std::string> ids;
    // Walking the table instead of the selection gives table order and drops duplicates and
    // unknown ids: pa_thd_i, pa_s_e comes out as pa_s_e, pa_thd_i.
    for (const std::string& id : power1459OutputIds())
        if (contains(config.power1459_outputs, id)) ids.push_back(id);
    return ids;
}

// Looks at the id selection alone; whether the power_1459 group is chosen at all is answered by
// powerNeedsSpectrum.
bool power1459Has(const PowerConfig& config, const std::string& id) {
    return contains(effectivePower1459Outputs(config), id);
}

// Covers what can be judged without a sample rate. The numeric tests on doubles are phrased so
// that NaN fails them.
bool validatePowerConfigShape(const PowerConfig& c, std::string& error) {
    error.clear();
    if (c.wiring > 1) return fail(error, korvessan::trText("接线方式只支持三线制或四线制"));
    if (c.phase_order != "abc" && c.phase_order != "acb")
        return fail(error, korvessan::trText("相序只能填 abc 或 acb"));
    if (c.neutral_input != -1) return fail(error, korvessan::trText("本版不支持单独的中性线输入；四线制请给三路电流"));
    if (!(c.v_rated > 0) || !std::isfinite(c.v_rated)) return fail(error, korvessan::trText("额定电压必须大于 0"));
    if (!(c.i_rated > 0) || !std::isfinite(c.i_rated)) return fail(error, korvessan::trText("额定电流必须大于 0"));
    if (!(std::fabs(c.f_nom - 50) <= 1e-9 || std::fabs(c.f_nom - 60) <= 1e-9))
        return fail(error, korvessan::trText("电网基频只能是 50 Hz 或 60 Hz"));
    if (c.window_cycles < 1 || c.window_cycles > 20) return fail(error, korvessan::trText("窗长要在 1~20 个周期内"));
    // A hop no longer than the window leaves no samples between consecutive windows.
    if (!(c.hop_cycles > 0) || !std::isfinite(c.hop_cycles) || c.hop_cycles > double(c.window_cycles))
        return fail(error, korvessan::trText("hop 必须大于 0 且不超过窗长"));
    if (c.samples_per_cycle < 8 || c.samples_per_cycle > 1024)
        return fail(error, korvessan::trText("每周期重采样点数要在 8~1024 之间"));
    if (c.harmonic_order < 1 || c.harmonic_order > 64) return fail(error, korvessan::trText("谐波次数超出实现上限"));
    if (c.transform != "amplitude" && c.transform != "power")
        return fail(error, korvessan::trText("Clarke/Park 系数只能填 amplitude 或 power"));
    // Skipped when detection is off, so unusable event settings do not block such a group.
    if (c.event_detection && !validateEventSettings(c, error)) return false;
    if (!validateInputs(c, error)) return false;
    return validateOutputs(c, error);
}

bool validatePowerConfig(const PowerConfig& config, double sampleRate, std::string& error) {
    if (!validatePowerConfigShape(config, error)) return false;
    error.clear();
    if (!(sampleRate > 0)) return fail(error, korvessan::trText("等效采样率为 0，算不了电力分析"));
    if (powerNeedsSpectrum(config)) {
        const uint32_t m = powerMaxHarmonic(sampleRate, config.f_nom, config.samples_per_cycle);
        // Handled apart from the next test so that the message never offers a range ending below
        // the required 2nd harmonic; 200 S/s at 50 Hz gives m = 1.
        if (m < 2)
            return fail(error,
                        korvessan::trFmt("这一组勾了 IEEE 1459 分解，但当前采样率装不下 2 次谐波（%.0f S/s、%.0f Hz）",
                                         sampleRate, config.f_nom));
        // The default order 31 fails at 3000 S/s and 50 Hz, where m is 29, and the message names
        // that limit.
        if (m < config.harmonic_order)
            return fail(error, korvessan::trFmt(
                                   "这一组勾了 IEEE 1459 分解，最高谐波次数要在 1~%u 之间（当前 %.0f S/s、%.0f Hz）", m,
                                   sampleRate, config.f_nom));
    }
    return true;
}

}  // namespace dsp
