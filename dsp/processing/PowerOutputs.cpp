// The output channels of the power-analysis stage: the channel table, the expansion of a group's
// selection, and the per-sample computation of every output.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/processing/PowerAnalysis.h"

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// Stands for "no value" throughout: writeChunk stores it as a float NaN and counts it in invalid_.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Strips the prefix only at the very start: "pa_p_pos" without "pa_" is "p_pos". Text that doesn't
// begin with it, or is shorter, comes back whole.
std::string withoutPrefix(const char* text, const std::string& prefix) {
    const std::string s = text;
    return s.compare(0, prefix.size(), prefix) == 0 ? s.substr(prefix.size()) : s;
}

// A sample's records as the output rules combine them: nothing, one record held, or two records
// interpolated at fraction t.
struct Pick {
    // Null `a` means no usable record, and both readers then give NaN. `b` is set only together
    // with `a`; t counts only when `b` is set and lies between 0 and 1.
    const PowerAnalysis::MeasRecord* a = nullptr;
    const PowerAnalysis::MeasRecord* b = nullptr;
    double t = 0;

    // Linear between the two records: 50.0 and 50.2 Hz at t = 0.25 give 50.05 Hz. A NaN at either
    // end makes the result NaN. Theta passes through here before it is wrapped, since
    // interpolating across a wrap would sweep the angle backwards.
    double of(double PowerAnalysis::MeasRecord::*field) const {
        if (!a) return kNaN;
        return b ? a->*field + (b->*field - a->*field) * t : a->*field;
    }
    // `index` is a place in the record's windowed array, as windowedIndex_ holds it, not an output
    // slot.
    double windowed(uint16_t index) const {
        if (!a) return kNaN;
        return b ? a->windowed[index] + (b->windowed[index] - a->windowed[index]) * t : a->windowed[index];
    }
};

// The instantaneous set rebuilt at sample k from a record's sequence phasor, through Clarke. The
// phasor gives the phase at the first sample of its window, `windowStart`, not at the centre.
AlphaBetaZero sequenceSet(Complex phasor, double frequency, double windowStart, double k, double fs, bool positive,
                          ClarkeScale scale) {
    // The phasor is RMS, so the peak is sqrt(2) times its magnitude.
    const double amplitude = std::sqrt(2.0) * std::abs(phasor);
    // The distance is taken in doubles, so a sample before the window start simply turns the phase
    // back. At 50 Hz and fs = 10000, 50 samples past the start add a quarter turn, pi/2.
    const double phi = std::arg(phasor) + kTwoPi * frequency * (k - windowStart) / fs;
    // Phase b lags phase a by 120 degrees in the positive set and leads it in the negative one;
    // flipping the sign swaps b and c.
    const double shift = positive ? kTwoPi / 3 : -kTwoPi / 3;
    return clarke({amplitude * std::cos(phi), amplitude * std::cos(phi - shift), amplitude * std::cos(phi + shift)},
                  scale);
}

// One group's Clarke components and, where wanted and the angle is known, its Park components, into
// the six outputs from `out` on: alpha, beta, zero, d, q, dq zero.
static_assert(PowerAnalysis::OutVZeroDq == PowerAnalysis::OutVAlpha + 5 &&
              PowerAnalysis::OutIZeroDq == PowerAnalysis::OutIAlpha + 5);
// Returns the Clarke components so that the caller can form q(t) from them without a second
// transform.
AlphaBetaZero writeClarkePark(const Abc& x, ClarkeScale scale, bool withPark, double cosTheta, double sinTheta,
                              double* out) {
    const AlphaBetaZero c = clarke(x, scale);
    // Without a known angle all three Park outputs are NaN, the zero component included, although
    // it doesn't depend on the angle.
    const DqZero dq = withPark ? park(c, cosTheta, sinTheta) : DqZero{kNaN, kNaN, kNaN};
    // This order has to match the order of the ids from OutVAlpha and OutIAlpha on; the assertion
    // above checks only the distance between the first and the last.
    const double values[6] = {c.alpha, c.beta, c.zero, dq.d, dq.q, dq.zero};
    std::copy(values, values + 6, out);
    return c;
}

}  // namespace

// Rows of one group become channels in the order they stand here. The last field marks values
// taken once per window: such a row needs a case in storeWindowed, while any other row needs its
// entry of `values` set in writeChunk.
const std::vector<PowerAnalysis::ChannelRow>& PowerAnalysis::channelTable() {
    // Built on the first call and shared by all instances afterwards, so the returned reference
    // stays valid.
    static const std::vector<ChannelRow> table{
        {OutF, "pa_f", "PA f", "f", false},
        {OutTheta, "pa_theta", "PA theta", "theta", false},
        {OutPTotal, "pa_p_total", "PA P_total", "p_total", true},
        {OutPPos, "pa_p_pos", "PA P1+", "p_pos", true},
        {OutQPos, "pa_q_pos", "PA Q1+", "q_pos", true},
        {OutSPos, "pa_s_pos", "PA S1+", "s_pos", true},
        {OutPNeg, "pa_p_neg", "PA P1-", "p_neg", true},
        {OutQNeg, "pa_q_neg", "PA Q1-", "q_neg", true},
        {OutSNeg, "pa_s_neg", "PA S1-", "s_neg", true},
        {OutPZero, "pa_p_zero", "PA P0", "p_zero", true},
        {OutQZero, "pa_q_zero", "PA Q0", "q_zero", true},
        {OutSZero, "pa_s_zero", "PA S0", "s_zero", true},
        {OutVAlpha, "pa_v_alpha", "PA V_alpha", "alpha_beta_zero", false},
        {OutVBeta, "pa_v_beta", "PA V_beta", "alpha_beta_zero", false},
        {OutVZero, "pa_v_zero", "PA V_zero", "alpha_beta_zero", false},
        {OutVD, "pa_v_d", "PA Vd", "dq_zero", false},
        {OutVQ, "pa_v_q", "PA Vq", "dq_zero", false},
        {OutVZeroDq, "pa_v_zero_dq", "PA V0(dq)", "dq_zero", false},
        {OutIAlpha, "pa_i_alpha", "PA I_alpha", "i_alpha_beta_zero", false},
        {OutIBeta, "pa_i_beta", "PA I_beta", "i_alpha_beta_zero", false},
        {OutIZero, "pa_i_zero", "PA I_zero", "i_alpha_beta_zero", false},
        {OutID, "pa_i_d", "PA Id", "i_dq_zero", false},
        {OutIQ, "pa_i_q", "PA Iq", "i_dq_zero", false},
        {OutIZeroDq, "pa_i_zero_dq", "PA I0(dq)", "i_dq_zero", false},
        {OutVAlphaPos, "pa_v_alpha_pos", "PA V_alpha+", "sequence_alpha_beta", false},
        {OutVBetaPos, "pa_v_beta_pos", "PA V_beta+", "sequence_alpha_beta", false},
        {OutVAlphaNeg, "pa_v_alpha_neg", "PA V_alpha-", "sequence_alpha_beta", false},
        {OutVBetaNeg, "pa_v_beta_neg", "PA V_beta-", "sequence_alpha_beta", false},
        {OutIAlphaPos, "pa_i_alpha_pos", "PA I_alpha+", "sequence_alpha_beta", false},
        {OutIBetaPos, "pa_i_beta_pos", "PA I_beta+", "sequence_alpha_beta", false},
        {OutIAlphaNeg, "pa_i_alpha_neg", "PA I_alpha-", "sequence_alpha_beta", false},
        {OutIBetaNeg, "pa_i_beta_neg", "PA I_beta-", "sequence_alpha_beta", false},
        {OutVDPos, "pa_v_d_pos", "PA Vd+", "sequence_dq", false},
        {OutVQPos, "pa_v_q_pos", "PA Vq+", "sequence_dq", false},
        {OutVDNeg, "pa_v_d_neg", "PA Vd-", "sequence_dq", false},
        {OutVQNeg, "pa_v_q_neg", "PA Vq-", "sequence_dq", false},
        {OutIDPos, "pa_i_d_pos", "PA Id+", "sequence_dq", false},
        {OutIQPos, "pa_i_q_pos", "PA Iq+", "sequence_dq", false},
        {OutIDNeg, "pa_i_d_neg", "PA Id-", "sequence_dq", false},
        {OutIQNeg, "pa_i_q_neg", "PA Iq-", "sequence_dq", false},
        {OutPInst, "pa_p_inst", "PA p(t)", "p_inst", false},
        {OutQInst, "pa_q_inst", "PA q(t)", "q_inst", false},
        {OutVThird, "pa_v_third", "PA Vc(rec)", "third_phase", false},
        {OutIThird, "pa_i_third", "PA Ic(rec)", "third_phase", false},
        {OutSE, "pa_s_e", "PA S_e", "power_1459", true},
        {OutSE1, "pa_s_e1", "PA S_e1", "power_1459", true},
        {OutSUnb, "pa_s_unb", "PA S_U1", "power_1459", true},
        {OutSNonfund, "pa_s_nonfund", "PA S_N", "power_1459", true},
        {OutDI, "pa_d_i", "PA D_I", "power_1459", true},
        {OutDV, "pa_d_v", "PA D_V", "power_1459", true},
        {OutSH, "pa_s_h", "PA S_H", "power_1459", true},
        {OutThdV, "pa_thd_v", "PA THD_V", "power_1459", true},
        {OutThdI, "pa_thd_i", "PA THD_I", "power_1459", true},
        {OutPfE, "pa_pf_e", "PA PF_e", "power_1459", true},
    };
    return table;
}

// Fills rows_, ids_, names_ and windowedIndex_ in step, one entry per output, so a slot number
// means the same output in all four. The outer loop follows powerOutputGroups(), so the order of
// tags in config_.outputs doesn't affect the channel order, and a tag repeated there adds nothing.
bool PowerAnalysis::buildOutputs(std::string& error) {
    rows_.clear();
    ids_.clear();
    names_.clear();
    windowedIndex_.clear();
    windowedCount_ = 0;
    // The lists are emptied first, so a rejected configuration leaves no outputs of an earlier one
    // behind.
    if (!validatePowerConfigShape(config_, error)) return false;
    for (const std::string& tag : powerOutputGroups()) {
        if (!groupSelected(tag)) continue;
        for (const ChannelRow& row : channelTable()) {
            if (tag != row.group) continue;
            // This group is also filtered row by row, by table id; the other groups come whole,
            // apart from the third-phase rows.
            if (tag == "power_1459" && !power1459Has(config_, row.tableId)) continue;
            // A reconstructed phase exists only where exactly two inputs were given, so voltage
            // and current are decided separately.
            if (row.id == OutVThird && config_.voltage_inputs.size() != 2) continue;
            if (row.id == OutIThird && config_.current_inputs.size() != 2) continue;
            // Tested before the row is added, so indices stay below kMaxWindowed. On overflow
            // everything gathered so far is dropped, leaving no partial selection.
            if (row.windowed && windowedCount_ == kMaxWindowed) {
                rows_.clear();
                ids_.clear();
                names_.clear();
                windowedIndex_.clear();
                windowedCount_ = 0;
                error = korvessan::trText("电力分析的窗量输出太多，超过暂存上限");
                return false;
            }
            rows_.push_back(row.id);
            // With groupId_ "g1", the row "pa_p_pos" gets the id "g1_p_pos".
            ids_.push_back(groupId_ + "_" + withoutPrefix(row.tableId, "pa_"));
            names_.push_back(prefix_ + " " + withoutPrefix(row.name, "PA "));
            // Windowed rows are numbered densely, skipping the others: OutF, OutPTotal, OutPPos
            // get kNotWindowed, 0, 1. Records therefore hold only the windowed values that were
            // selected.
            windowedIndex_.push_back(row.windowed ? uint16_t(windowedCount_++) : kNotWindowed);
        }
    }
    // One counter per output, raised by writeChunk for each sample it has to store as NaN.
    invalid_.assign(rows_.size(), 0);
    return true;
}

// The slot is the output's offset from firstOutput_ in the store. Callers must test for kNoOutput,
// which means the output was not selected.
uint32_t PowerAnalysis::slotOf(OutId id) const {
    const auto it = std::find(rows_.begin(), rows_.end(), id);
    return it == rows_.end() ? kNoOutput : uint32_t(it - rows_.begin());
}

bool PowerAnalysis::groupSelected(const std::string& tag) const {
    return std::find(config_.outputs.begin(), config_.outputs.end(), tag) != config_.outputs.end();
}

// Copies the selected windowed values of one measurement into the places that buildOutputs
// assigned. Pick::windowed reads them back by the same index, so records filled under one
// selection can't be read under another.
void PowerAnalysis::storeWindowed(const PowerMeasure& m, MeasRecord& record) const {
    for (size_t o = 0; o < rows_.size(); ++o) {
        if (windowedIndex_[o] == kNotWindowed) continue;
        // Stays NaN for a windowed row that has no case below.
        double value = kNaN;
        switch (rows_[o]) {
            case OutPTotal:
                value = m.meanP;
                break;
            case OutPPos:
                value = m.positivePower.s.real();
                break;
            case OutQPos:
                value = m.positivePower.s.imag();
                break;
            case OutSPos:
                value = m.positivePower.magnitude;
                break;
            case OutPNeg:
                value = m.negativePower.s.real();
                break;
            case OutQNeg:
                value = m.negativePower.s.imag();
                break;
            case OutSNeg:
                value = m.negativePower.magnitude;
                break;
            case OutPZero:
                value = m.zeroPower.s.real();
                break;
            case OutQZero:
                value = m.zeroPower.s.imag();
                break;
            case OutSZero:
                value = m.zeroPower.magnitude;
                break;
            case OutSE:
                value = m.ieee.se;
                break;
            case OutSE1:
                value = m.ieee.se1;
                break;
            case OutSUnb:
                value = m.ieee.su1;
                break;
            case OutSNonfund:
                value = m.ieee.seN;
                break;
            case OutDI:
                value = m.ieee.deI;
                break;
            case OutDV:
                value = m.ieee.deV;
                break;
            case OutSH:
                value = m.ieee.seH;
                break;
            case OutThdV:
                value = m.ieee.thdeV;
                break;
            case OutThdI:
                value = m.ieee.thdeI;
                break;
            case OutPfE:
                // The ratio has no value at zero apparent power, and the comparison also fails for
                // a NaN. The sign of the mean power is kept: -800 W over 1000 VA gives -0.8.
                value = m.ieee.se > 0 ? m.meanP / m.ieee.se : kNaN;
                break;
            default:
                break;
        }
        record.windowed[windowedIndex_[o]] = value;
    }
}

// Fills every output up to `end` from placeholder_ and moves outputPos_ along, so later computed
// samples follow on without a gap. These samples are not counted in invalid_. An `end` at or
// before outputPos_ writes nothing.
void PowerAnalysis::writePlaceholders(ChannelStore& store, uint64_t end) {
    while (outputPos_ < end) {
        // The minimum is taken in 64 bits before narrowing; a remaining distance above 32 bits
        // would otherwise be cut off.
        const uint32_t n = uint32_t(std::min<uint64_t>(chunk_, end - outputPos_));
        for (size_t o = 0; o < rows_.size(); ++o) store.onAnalog(uint16_t(firstOutput_ + o), placeholder_.data(), n);
        outputPos_ += n;
    }
}

// The loop ends only because writeChunk moves outputPos_ forward by the count it was given.
void PowerAnalysis::writeOutputs(ChannelStore& store, uint64_t end) {
    while (outputPos_ < end) writeChunk(store, outputPos_, uint32_t(std::min<uint64_t>(chunk_, end - outputPos_)));
}

// Works out which intermediate results the selected rows depend on, so writeChunk can skip the
// rest for each sample. The tests are ranges of ids, so a new id placed inside a range takes on
// its needs. OutVD alone, for example, sets raw, voltageClarke, voltagePark and trig.
PowerAnalysis::SampleNeeds PowerAnalysis::sampleNeeds() const {
    SampleNeeds needs;
    for (OutId row : rows_) {
        // The Park ids lie inside these ranges on purpose: Park works on the Clarke components, so
        // d or q alone still requires them.
        const bool voltage = row >= OutVAlpha && row <= OutVZeroDq, current = row >= OutIAlpha && row <= OutIZeroDq;
        const bool park = (row >= OutVD && row <= OutVZeroDq) || (row >= OutID && row <= OutIZeroDq);
        needs.raw = needs.raw || voltage || current || (row >= OutPInst && row <= OutIThird);
        // q(t) is built from both Clarke sets, so it switches on voltage and current together.
        needs.voltageClarke = needs.voltageClarke || voltage || row == OutQInst;
        needs.currentClarke = needs.currentClarke || current || row == OutQInst;
        needs.voltagePark = needs.voltagePark || (voltage && park);
        needs.currentPark = needs.currentPark || (current && park);
        needs.theta = needs.theta || row == OutTheta;
        needs.sequences = needs.sequences || (row >= OutVAlphaPos && row <= OutIQNeg);
        // The sequence alpha and beta outputs need no sine or cosine, only the sequence dq ones
        // do.
        needs.trig = needs.trig || park || (row >= OutVDPos && row <= OutIQNeg);
    }
    return needs;
}

// Gives six values per sample, three voltages and then three currents. The pointer leads into one
// of two member buffers, so it serves only until that buffer is refilled. With a window of 400
// samples from 1000, a chunk of 100 at 1200 starts at index 1200 of windowSamples_, while one at
// 1350 runs past the end and is read anew.
const double* PowerAnalysis::chunkSamples(const ChannelStore& store, uint64_t first, uint32_t count) {
    // The window was read from the same traces; it serves while they still hold the chunk.
    if (first >= windowFirst_ && first + count <= windowFirst_ + windowCount_ && inputsHeld(store, first, count))
        return &windowSamples_[6 * size_t(first - windowFirst_)];
    readInputs(store, first, count, chunkRaw_, true);
    processPhases(chunkRaw_, count, chunkSamples_.data());
    return chunkSamples_.data();
}

// `count` must not exceed chunk_, which is the row length of outputValues_.
void PowerAnalysis::writeChunk(ChannelStore& store, uint64_t first, uint32_t count) {
    // Stays null when no selected row depends on the input samples, which saves reading them.
    const double* samples = needs_.raw ? chunkSamples(store, first, count) : nullptr;
    const ClarkeScale scale = scale_;
    const SampleNeeds needs = needs_;
    const EventFit& event = tracker_.held();
    // Only moves forward, as k rises and the records are ordered by centre, so the ring is walked
    // at most once per chunk.
    size_t atOrBefore = 0;  // records with centre <= k
    // Only the entries of selected rows are set, and read.
    double values[kOutIdCount];

    for (uint32_t j = 0; j < count; ++j) {
        const uint64_t k = first + j;
        while (atOrBefore < ringCount_ && recordAt(atOrBefore).centre <= k) ++atOrBefore;
        const MeasRecord* before = atOrBefore > 0 ? &recordAt(atOrBefore - 1) : nullptr;
        // A sample exactly on a centre takes that record as both neighbours. With centres 100 and
        // 200, k = 100 gives 100 and 100, k = 150 gives 100 and 200, and k = 250 gives 200 and
        // none.
        const MeasRecord* after = before && before->centre == k ? before
                                  : atOrBefore < ringCount_     ? &recordAt(atOrBefore)
                                                                : nullptr;
        const bool beforeValid = before && before->valid, afterValid = after && after->valid;
        Pick pick;
        // Interpolates only between two different valid records: centres 100 and 200 at k = 130
        // give t = 0.3. Otherwise the earlier valid record is held, and the later one serves only
        // when there is no valid earlier one. The differences are taken before the conversion to
        // double, which keeps them exact for large sample numbers.
        if (afterValid && beforeValid && before->centre != after->centre && config_.interpolate_periodic)
            pick = {before, after, double(k - before->centre) / double(after->centre - before->centre)};
        else if (beforeValid)
            pick = {before};
        else if (afterValid)
            pick = {after};

        double frequency = pick.of(&MeasRecord::frequency), theta = pick.of(&MeasRecord::theta);
        // Inside the event window the fitted curve replaces the frequency and angle of the
        // records, which would smear a step across their windows. Without a usable record both
        // stay NaN even during an event. Windowed outputs still come from the records.
        if (pick.a && tracker_.holding()) {
            const double time = double(k) / fs_;
            if (tracker_.inEventWindow(time)) {
                frequency = event.frequencyAt(time);
                theta = event.phaseAt(time) + tracker_.phaseOffset();
            }
        }
        // A NaN angle turns off the outputs that depend on it, while Clarke components and
        // instantaneous power go on.
        const bool angle = std::isfinite(theta);
        values[OutF] = frequency;
        // Wrapped only for output, into -pi to pi: 7 rad becomes about 0.717.
        if (needs.theta) values[OutTheta] = angle ? std::remainder(theta, kTwoPi) : kNaN;
        // The zeros are never seen in an output: Park is skipped without an angle, and without
        // needs.trig no dq row is selected.
        const double cosTheta = needs.trig && angle ? std::cos(theta) : 0.0;
        const double sinTheta = needs.trig && angle ? std::sin(theta) : 0.0;

        if (samples) {
            const double* x = samples + 6 * size_t(j);
            const Abc v{x[0], x[1], x[2]}, i{x[3], x[4], x[5]};
            // These stay zero when no selected row needs them. The q(t) computed below is then
            // meaningless but also unread, since selecting it requests both sets.
            AlphaBetaZero vc, ic;
            if (needs.voltageClarke) {
                vc = writeClarkePark(v, scale, needs.voltagePark && angle, cosTheta, sinTheta, values + OutVAlpha);
            }
            if (needs.currentClarke) {
                ic = writeClarkePark(i, scale, needs.currentPark && angle, cosTheta, sinTheta, values + OutIAlpha);
            }
            values[OutPInst] = instantaneousPower(v, i);
            values[OutQInst] = instantaneousQ(vc, ic);
            values[OutVThird] = voltageCount_ == 2 ? v.c : kNaN;
            values[OutIThird] = currentCount_ == 2 ? i.c : kNaN;
        }

        if (needs.sequences) {
            // The order of preference is the reverse of the one above: the later record comes
            // first. Its phasor is turned to sample k rather than interpolated, so a single record
            // is enough.
            const MeasRecord* source = afterValid ? after : beforeValid ? before : nullptr;
            const Complex phasors[4] = {source ? source->v1 : Complex{}, source ? source->v2 : Complex{},
                                        source ? source->i1 : Complex{}, source ? source->i2 : Complex{}};
            // Runs through V+, V-, I+, I-, the order of the ids: s = 2 lands on OutVAlphaPos + 4,
            // which is OutIAlphaPos. Even s is the positive sequence.
            for (int s = 0; s < 4; ++s) {
                AlphaBetaZero ab{kNaN, kNaN, kNaN};
                DqZero dq{kNaN, kNaN, kNaN};
                if (angle && source) {
                    const bool positive = s % 2 == 0;
                    // Subtracting lag_ from the centre gives the window start, where the phasor's
                    // phase applies. The record's own frequency turns it from there, not the
                    // interpolated or event frequency.
                    ab = sequenceSet(phasors[s], source->frequency, double(source->centre - lag_), double(k), fs_,
                                     positive, scale);
                    // The negative set rotates backwards, so it is projected on the angle -theta:
                    // same cosine, negated sine. In steady state its d and q are then constant
                    // instead of swinging at twice the frequency.
                    dq = park(ab, cosTheta, positive ? sinTheta : -sinTheta);
                }
                values[OutVAlphaPos + 2 * s] = ab.alpha;
                values[OutVAlphaPos + 2 * s + 1] = ab.beta;
                values[OutVDPos + 2 * s] = dq.d;
                values[OutVDPos + 2 * s + 1] = dq.q;
            }
        }

        // outputValues_ holds one row of chunk_ samples per output. Stepping by chunk_ stays in
        // column j: with chunk_ = 4096, sample 5 of output 2 is at 8197.
        float* out = outputValues_.data() + j;
        for (size_t o = 0; o < rows_.size(); ++o, out += chunk_) {
            const double value =
                windowedIndex_[o] == kNotWindowed ? values[rows_[o]] : pick.windowed(windowedIndex_[o]);
            // Tested after narrowing, because a finite double such as 1e39 becomes infinite as a
            // float. Such values are stored as NaN and counted like missing ones.
            const float single = float(value);
            if (std::isfinite(single)) {
                *out = single;
            } else {
                *out = std::numeric_limits<float>::quiet_NaN();
                ++invalid_[o];
            }
        }
    }
    // Rows start chunk_ apart even when a short last chunk fills only `count` of each.
    for (size_t o = 0; o < rows_.size(); ++o)
        store.onAnalog(uint16_t(firstOutput_ + o), outputValues_.data() + o * chunk_, count);
    // Moved on only after every output has received its samples, so all channels stay equally
    // long.
    outputPos_ = first + count;
}

}  // namespace dsp
