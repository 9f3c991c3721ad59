/*
 * Validates disturbances of a six-channel power signal, queues them for a given sample and ends
 * them when their time is up. `queue` runs the checks, records the outcome in `targets_` at once
 * and appends the request to `scheduled_`. `applyStart` carries a request into the running ramps
 * and harmonics, and `applyExpiry` leads them back to nominal. `targets_` therefore runs ahead of
 * the signal: later checks and `status` read it, so a change to how one side interprets a request
 * has to be made on the other too.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/TranslationHook.h"
#include "dsp/sources/PowerSignal.h"

namespace dsp {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180;
constexpr double kRadToDeg = 180 / std::numbers::pi;

// The comparison already refuses NaN; `isfinite` adds infinity, which would otherwise reach
// `llround` in the sample conversions.
bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0; }

// Channels 0 to 2 are the voltages and 3 to 5 the currents.
bool targetsChannel(uint8_t target, uint32_t channel) {
    return target == kInjectBoth || (target == kInjectVoltages && channel < 3) ||
           (target == kInjectCurrents && channel >= 3);
}

std::string harmonicAboveNyquist(uint32_t order, double frequency, double nyquist) {
    return korvessan::trFmt("第 %u 次谐波在 %.3f Hz，超过等效奈奎斯特频率 %.3f Hz；混叠后不会出现在此频率", order,
                            order * frequency, nyquist);
}

// Returns false in every case, so a refusal can set its text and leave in one statement.
bool fail(std::string& error, const char* translated) {
    error = translated;
    return false;
}

// The shape of a disturbance, without the layout.
bool checkShape(const PowerInject& inject, double fs, double f, std::string& error) {
    // Written as negated comparisons so that NaN is refused as well.
    if (!(fs > 0) || !(f > 0)) return fail(error, korvessan::trText("采样率/基波频率非法，无法校验注入参数"));
    const double nyquist = fs / 2;
    switch (inject.kind) {
        case PowerInjectKind::Fundamental:
            if (inject.target > kInjectBoth)
                return fail(error, korvessan::trText("基波注入的对象只能是电压、电流或两者"));
            if (!finiteNonNegative(inject.fundamentalCycles))
                return fail(error, korvessan::trText("基波注入的持续周期不能为负"));
            if (!finiteNonNegative(inject.fundamentalTransitionMs))
                return fail(error, korvessan::trText("基波注入的过渡时长不能为负"));
            // Scales from 0 to 10 inclusive pass. All three phases are checked even when the
            // request restores the fundamental and will not use them.
            for (int phase = 0; phase < 3; ++phase) {
                const double scale = inject.scale[phase];
                if (!std::isfinite(scale) || scale < 0 || scale > 10)
                    return fail(error, korvessan::trText("基波幅值倍率必须在 0~10 之间"));
                if (!std::isfinite(inject.phaseDeg[phase]))
                    return fail(error, korvessan::trText("基波相位偏移必须是有限数"));
            }
            return true;
        case PowerInjectKind::Harmonics:
            // Clearing ignores the rows, so their contents are not checked.
            if (inject.harmonics.clear) return true;
            for (uint32_t k = 0; k < 4; ++k) {
                // Unused rows go through the value checks too; order 0 exempts a row only from the
                // frequency limit.
                for (const PowerHarmonicInject* row : {&inject.harmonics.voltage[k], &inject.harmonics.current[k]}) {
                    if (!finiteNonNegative(row->cycles))
                        return fail(error, korvessan::trText("谐波注入的持续周期不能为负"));
                    if (!finiteNonNegative(row->percent))
                        return fail(error, korvessan::trText("谐波幅值必须是不小于 0 的有限数"));
                    if (!std::isfinite(row->phaseDeg))
                        return fail(error, korvessan::trText("谐波相对相位必须是有限数"));
                    if (row->order == 1) {
                        return fail(error,
                                    korvessan::trText("谐波阶次只能为 0（该槽位不使用）或不小于 2：1 阶为基波本身"));
                    }
                    // A harmonic exactly at the limit is refused. At fs 10000 and f 50 the limit
                    // is 5000 Hz: order 99 at 4950 Hz passes, order 100 does not.
                    if (row->order != 0 && row->order * f >= nyquist) {
                        error = harmonicAboveNyquist(row->order, f, nyquist);
                        return false;
                    }
                }
            }
            return true;
        case PowerInjectKind::Frequency:
            if (!finiteNonNegative(inject.frequencyCycles))
                return fail(error, korvessan::trText("频率注入的持续周期不能为负"));
            if (!finiteNonNegative(inject.frequencyTransitionMs))
                return fail(error, korvessan::trText("频率注入的过渡时长不能为负"));
            // A restore goes to the configured nominal frequency, so `frequencyHz` is left
            // unchecked.
            if (inject.restoreFrequency) return true;
            if (!std::isfinite(inject.frequencyHz) || !(inject.frequencyHz > 0) || !(inject.frequencyHz < nyquist)) {
                error = korvessan::trFmt("目标频率必须大于 0 且小于等效奈奎斯特频率 %.3f Hz", nyquist);
                return false;
            }
            return true;
        case PowerInjectKind::RestoreAll:
            return true;
    }
    return true;  // unknown kinds pass
}

}  // namespace

// Checks the request alone, against the fundamental passed in. It knows nothing of harmonics in
// force, a held frequency or the peak, so `queue` can still refuse what passes here.
bool checkPowerInjectShape(const PowerInject& inject, const FrameLayout& layout, double fs, double fundamentalHz,
                           std::string& error) {
    const SampleType type = layout.sampleType;
    const bool signedType = type == SampleType::Int16 || type == SampleType::Int32 || type == SampleType::Float32;
    if (layout.analogChannels != kPowerChannels || !signedType) {
        return fail(error, korvessan::trText("三相电力注入要求 6 路有符号模拟通道"));
    }
    return checkShape(inject, fs, fundamentalHz, error);
}

// Converts cycles of the nominal frequency, even while another frequency is held: at fs 10000 and
// 50 Hz nominal, 2.5 cycles give 500 samples. A positive count gives at least one sample, so its
// end lies after its start and can't be mistaken for 0, which stands for no end.
uint64_t PowerSignalRuntime::durationSamples(double cycles) const {
    if (!(cycles > 0) || !(fs_ > 0) || !(config_.nominalHz > 0)) return 0;
    return static_cast<uint64_t>(std::max(1LL, std::llround(fs_ * cycles / config_.nominalHz)));
}

// Unlike a duration, a transition may round to 0: at fs 10000, 10 ms give 100 samples and 0.04 ms
// give none.
uint64_t PowerSignalRuntime::tauSamples(double ms) const {
    if (!(ms > 0) || !(fs_ > 0)) return 0;
    return static_cast<uint64_t>(std::llround(fs_ * ms / 1000));
}

// All checks come before the first change of state, so a refused request leaves `targets_` and
// `scheduled_` as they were.
bool PowerSignalRuntime::queue(const PowerInject& inject, double noiseUpper, double noiseLower, uint64_t start,
                               std::string& error) {
    if (!(fs_ > 0)) return fail(error, korvessan::trText("三相电力信号尚未初始化"));
    // Once sampling has begun, a request must start at the very next sample. If the signal has
    // moved on since the caller chose `start`, the request is refused and has to be made again
    // with a new one.
    if (sampled_ && start != lastSample_ + 1) return fail(error, korvessan::trText("注入落点不连续：请重试一次"));

    // Check harmonics against the highest fundamental the signal may reach.
    double f = config_.nominalHz;
    // With 50 Hz nominal, 55 Hz held and fs 5000, a 48th harmonic is judged at 2640 Hz instead of
    // 2400 and refused at the 2500 Hz limit.
    if (targets_.frequencyActive) f = std::max(f, targets_.frequency);
    const bool frequencyMove = inject.kind == PowerInjectKind::Frequency;
    // `frequencyHz` is still unchecked here. NaN loses the comparison inside `std::max`, and
    // `checkShape` refuses it and infinity right after.
    if (frequencyMove && !inject.restoreFrequency) f = std::max(f, inject.frequencyHz);
    if (!checkShape(inject, fs_, f, error)) return false;

    if (frequencyMove) {
        // A frequency move never pushes a running harmonic past the Nyquist frequency.
        const double nyquist = fs_ / 2;
        const double next = inject.restoreFrequency ? config_.nominalHz : inject.frequencyHz;
        // `targets_` also holds harmonics that are queued but not yet running, so they limit the
        // move too.
        for (const TargetHarmonic& h : targets_.harmonics) {
            if (h.on && h.order * next >= nyquist) {
                error = harmonicAboveNyquist(h.order, next, nyquist);
                return false;
            }
        }
    }
    if (!validateTargetPeak(inject, noiseUpper, noiseLower, start, error)) return false;

    // An `end` of 0 means no expiry. It stays 0 for harmonics, whose rows each carry their own
    // duration, and for a full restore.
    uint64_t end = 0;
    uint64_t transition = 0;
    if (inject.kind == PowerInjectKind::Fundamental || frequencyMove) {
        const double cycles = frequencyMove ? inject.frequencyCycles : inject.fundamentalCycles;
        const double ms = frequencyMove ? inject.frequencyTransitionMs : inject.fundamentalTransitionMs;
        if (cycles > 0) end = start + durationSamples(cycles);
        transition = tauSamples(ms);
    }
    // Updating the targets now lets a second request queued for the same sample be checked against
    // this one.
    applyInjectToTarget(inject, start, end);
    scheduled_.push_back({start, end, transition, inject});
    return true;
}

// Bounds the peak by adding zero sequence, fundamental and harmonics as if all their maxima met at
// one instant. With a voltage peak of 100, scale 1.2, harmonics of 10 percent and zero sequence 5,
// that is 5 + 120 + 10 = 135.
bool PowerSignalRuntime::validateTargetPeak(const PowerInject& inject, double noiseUpper, double noiseLower,
                                            uint64_t now, std::string& error) const {
    double worstVoltage = 1;
    double worstCurrent = 1;
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        // Starting at 1 keeps a reduced scale from lowering the bound, because the channel returns
        // to full amplitude when the reduction ends.
        double worst = 1;
        // A channel still ramping down from a larger scale counts with the amplitude it has at
        // `now`.
        if (sampled_) worst = std::max(worst, channels_[c].amplitude.at(now));
        // The new scale replaces the old target on the channels it addresses; on the others the
        // active target still counts.
        if (inject.kind == PowerInjectKind::Fundamental && targetsChannel(inject.target, c)) {
            worst = std::max(worst, inject.restoreFundamental ? 1.0 : inject.scale[c % 3]);
        } else if (inject.kind != PowerInjectKind::RestoreAll && targets_.channels[c].active) {
            worst = std::max(worst, targets_.channels[c].factor);
        }
        double& group = c < 3 ? worstVoltage : worstCurrent;
        group = std::max(group, worst);
    }

    double voltagePercent = 0;
    double currentPercent = 0;
    // A harmonic request replaces the whole table, so only its own rows add up. The other kinds
    // keep the harmonics already targeted, except a full restore, which removes them.
    if (inject.kind == PowerInjectKind::Harmonics) {
        if (!inject.harmonics.clear) {
            for (uint32_t k = 0; k < 8; ++k) {
                const PowerHarmonicInject& row = inject.harmonics.slot(k);
                if (row.order >= 2) (k < 4 ? voltagePercent : currentPercent) += row.percent;
            }
        }
    } else if (inject.kind != PowerInjectKind::RestoreAll) {
        for (uint32_t k = 0; k < 8; ++k) {
            if (targets_.harmonics[k].on) (k < 4 ? voltagePercent : currentPercent) += targets_.harmonics[k].percent;
        }
    }

    const double voltage =
        config_.zeroSeqVoltagePeak + config_.voltagePeak * worstVoltage + config_.voltagePeak * voltagePercent / 100;
    const double current =
        config_.zeroSeqCurrentPeak + config_.currentPeak * worstCurrent + config_.currentPeak * currentPercent / 100;
    const double peak = std::max(voltage, current);
    // Finite percentages can still add up to infinity, hence the `isfinite` test. The peak is
    // applied in both directions around the noise: with a range of -32768 to 32767 and noise of 50
    // either way, a peak of 32700 fits and 32720 does not.
    if (std::isfinite(peak) && noiseUpper + peak <= highest_ && lowest_ <= noiseLower - peak) return true;
    error = korvessan::trFmt(
        "注入后电压峰值 %.3f / 电流峰值 %.3f，加噪声后超出该存储类型的取值范围 [%.3f, %.3f]；"
        "会被削顶，因此拒绝",
        voltage, current, lowest_, highest_);
    return false;
}

// Records what a request will lead to without touching the running signal. Offsets are stored in
// radians, while harmonic rows keep percent and degrees, as `status` reports them.
void PowerSignalRuntime::applyInjectToTarget(const PowerInject& inject, uint64_t start, uint64_t end) {
    switch (inject.kind) {
        case PowerInjectKind::Fundamental:
            for (uint32_t c = 0; c < kPowerChannels; ++c) {
                if (!targetsChannel(inject.target, c)) continue;
                TargetChannel& t = targets_.channels[c];
                // `c % 3` gives a current channel the values of its own phase, so channel 4 uses
                // entry 1 just as channel 1 does.
                t.factor = inject.restoreFundamental ? 1.0 : inject.scale[c % 3];
                t.offset = inject.restoreFundamental ? 0.0 : inject.phaseDeg[c % 3] * kDegToRad;
                t.active = true;
                t.end = end;
            }
            break;
        case PowerInjectKind::Harmonics:
            for (uint32_t k = 0; k < 8; ++k) {
                const PowerHarmonicInject& row = inject.harmonics.slot(k);
                TargetHarmonic& t = targets_.harmonics[k];
                // Each slot is emptied first, so an unused row switches off the harmonic that was
                // there. The skip condition below has to stay the same as in `applyStart`.
                t = {};
                if (inject.harmonics.clear || row.order < 2 || !(row.percent > 0)) continue;
                t = {true, row.order, row.percent, row.phaseDeg,
                     row.cycles > 0 ? start + durationSamples(row.cycles) : 0};
            }
            break;
        case PowerInjectKind::Frequency:
            targets_.frequency = inject.restoreFrequency ? config_.nominalHz : inject.frequencyHz;
            targets_.frequencyActive = true;
            targets_.frequencyEnd = end;
            break;
        case PowerInjectKind::RestoreAll:
            resetTargets();
            break;
    }
}

void PowerSignalRuntime::resetTargets() {
    targets_ = {};
    // `status` reports this frequency even when none is held, so it must be the configured nominal
    // and not the default left by the clearing.
    targets_.frequency = config_.nominalHz;
}

// Puts a request into effect at sample `s`. `targets_` is left alone, because `queue` has already
// updated it and later requests may have changed it since.
void PowerSignalRuntime::applyStart(const Scheduled& scheduled, uint64_t s) {
    const PowerInject& inject = scheduled.inject;
    switch (inject.kind) {
        case PowerInjectKind::Fundamental:
            for (uint32_t c = 0; c < kPowerChannels; ++c) {
                if (!targetsChannel(inject.target, c)) continue;
                Channel& channel = channels_[c];
                const double factor = inject.restoreFundamental ? 1.0 : inject.scale[c % 3];
                const double offset = inject.restoreFundamental ? 0.0 : inject.phaseDeg[c % 3] * kDegToRad;
                // The ramp starts from the value reached at `s`, not from the old target. A
                // channel at 1.1 on its way to 1.2 that is sent to 0.8 leaves from 1.1, without a
                // jump.
                channel.amplitude.set(channel.amplitude.at(s), factor, s, scheduled.transition);
                channel.phase.set(channel.phase.at(s), offset, s, scheduled.transition);
                channel.active = true;
                channel.end = scheduled.end;
                // Kept so that `applyExpiry` can return over the same number of samples.
                channel.transition = scheduled.transition;
            }
            break;
        case PowerInjectKind::Harmonics:
            for (uint32_t k = 0; k < 8; ++k) {
                const PowerHarmonicInject& row = inject.harmonics.slot(k);
                Harmonic& h = harmonics_[k];
                h = {};
                if (inject.harmonics.clear || row.order < 2 || !(row.percent > 0)) continue;
                // The percentage refers to the configured peak, not to the scaled one: 5 percent
                // of 100 stays 5 while the fundamental is held at 1.2. Harmonics have no ramp and
                // take effect at `s`.
                const double peak = k < 4 ? config_.voltagePeak : config_.currentPeak;
                h = {true, row.order, peak * row.percent / 100, row.phaseDeg * kDegToRad,
                     row.cycles > 0 ? s + durationSamples(row.cycles) : 0};
            }
            break;
        case PowerInjectKind::Frequency:
            frequency_.ramp.set(frequency_.ramp.at(s), inject.restoreFrequency ? config_.nominalHz : inject.frequencyHz,
                                s, scheduled.transition);
            frequency_.active = true;
            frequency_.end = scheduled.end;
            frequency_.transition = scheduled.transition;
            break;
        case PowerInjectKind::RestoreAll:
            // A full restore uses transitions of length 0 and clears the ends, so nothing is left
            // to expire.
            for (Channel& channel : channels_) {
                channel.amplitude.set(channel.amplitude.at(s), 1, s, 0);
                channel.phase.set(channel.phase.at(s), 0, s, 0);
                channel.active = false;
                channel.end = 0;
                channel.transition = 0;
            }
            frequency_.ramp.set(frequency_.ramp.at(s), config_.nominalHz, s, 0);
            frequency_.active = false;
            frequency_.end = 0;
            frequency_.transition = 0;
            harmonics_ = {};
            break;
    }
}

// `end` is the first sample after the hold: a start at 100 with 500 samples holds from 100 to 599
// and begins its return at 600. An `end` of 0 is skipped, which keeps open-ended disturbances in
// force.
void PowerSignalRuntime::applyExpiry(uint64_t s) {
    if (frequency_.active && frequency_.end != 0 && frequency_.end <= s) {
        frequency_.ramp.set(frequency_.ramp.at(s), config_.nominalHz, s, frequency_.transition);
        // The hold is over although the ramp back may still be running. `status` therefore reads
        // the ramp itself to report ramping.
        frequency_.active = false;
        frequency_.end = 0;
        targets_.frequency = config_.nominalHz;
        targets_.frequencyActive = false;
        targets_.frequencyEnd = 0;
    }
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        Channel& channel = channels_[c];
        if (!channel.active || channel.end == 0 || channel.end > s) continue;
        channel.amplitude.set(channel.amplitude.at(s), 1, s, channel.transition);
        channel.phase.set(channel.phase.at(s), 0, s, channel.transition);
        channel.active = false;
        channel.end = 0;
        // The target is cleared along with the hold, so later peak checks no longer count its
        // scale.
        targets_.channels[c] = {};
    }
    for (uint32_t k = 0; k < 8; ++k) {
        Harmonic& h = harmonics_[k];
        if (!h.on || h.end == 0 || h.end > s) continue;
        // A harmonic stops at once, without a return ramp.
        h.on = false;
        h.end = 0;
        targets_.harmonics[k].on = false;
        targets_.harmonics[k].end = 0;
    }
}

// Comparing first keeps the unsigned subtraction from wrapping around. With 500 samples left at fs
// 10000 and 50 Hz nominal the result is 2.5.
double PowerSignalRuntime::remainingCycles(uint64_t end, uint64_t now) const {
    if (end == 0) return -1;
    if (now < end) return static_cast<double>(end - now) * config_.nominalHz / fs_;
    return 0;
}

// Reports the targets, not the momentary ramp values, so a new scale shows in full from the moment
// it is queued.
PowerInjectionStatus PowerSignalRuntime::status(uint64_t now) const {
    PowerInjectionStatus status;
    status.valid = fs_ > 0;
    if (!status.valid) return status;
    status.frequencyTarget = targets_.frequency;
    status.frequencyHeld = targets_.frequencyActive;
    // Taking the later of `now` and the ramp's start means a ramp that has yet to begin counts as
    // ramping, while one of zero length never does.
    status.frequencyRamping = std::max(now, frequency_.ramp.start) < frequency_.ramp.end;
    if (targets_.frequencyActive) status.frequencyRemaining = remainingCycles(targets_.frequencyEnd, now);
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        const TargetChannel& t = targets_.channels[c];
        status.scale[c] = t.factor;
        status.phaseDeg[c] = t.offset * kRadToDeg;
        status.channelHeld[c] = t.active;
        if (t.active) status.channelRemaining[c] = remainingCycles(t.end, now);
    }
    for (uint32_t k = 0; k < 8; ++k) {
        const TargetHarmonic& t = targets_.harmonics[k];
        // A harmonic whose end has been reached is left out even if `applyExpiry` has not yet
        // switched it off.
        if (!t.on || t.order < 2 || (t.end != 0 && now >= t.end)) continue;
        // Entries are packed from the front and lose their slot number, so `k < 4` records whether
        // the row was a voltage one.
        status.harmonics[status.harmonicCount++] = {k < 4, t.order, t.percent, t.phaseDeg, remainingCycles(t.end, now)};
    }
    return status;
}

}  // namespace dsp
