/*
 * Generates a three-phase voltage and current test signal point by point, and checks beforehand
 * that a configuration and its noise fit the layout, sampling rate and value range. reset stores
 * the configuration and returns the running state to an undisturbed signal at phase zero. sample
 * then applies due starts and expiries, reads the ramps, evaluates the six channels and only
 * afterwards advances the phase accumulator they share. valueAt and advancedAccumulator also serve
 * the block path, so changing them alters both. powerSignalBaseValue computes the undisturbed
 * signal directly from the index, without running state.
 */
#include "dsp/sources/PowerSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/TranslationHook.h"

namespace dsp {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDegToRad = std::numbers::pi / 180;

bool isVoltage(uint32_t channel) { return channel < 3; }

// 0, -2π/3, +2π/3 by phase; the two non-zero offsets swap sign for the "acb" sequence.
double sequenceOffset(const PowerSignalConfig& config, uint32_t channel) {
    const uint32_t phase = channel % 3;
    if (phase == 0) return 0;
    // Any text other than "acb" counts as "abc" here; checkPowerSignal is what refuses other
    // spellings.
    const double sign = config.phaseOrder == "acb" ? -1.0 : 1.0;
    return sign * (phase == 1 ? -2 * kPi / 3 : 2 * kPi / 3);
}

// Zero sequence added to a channel in four-wire mode; it follows neither ramps nor harmonics.
double zeroSequence(const PowerSignalConfig& config, uint32_t channel, double accumulator) {
    if (config.wiring != PowerWiring::FourWire) return 0;
    if (isVoltage(channel)) return config.zeroSeqVoltagePeak * std::sin(accumulator);
    return config.zeroSeqCurrentPeak * std::sin(accumulator + config.zeroSeqAngleDeg * kDegToRad);
}

// The lag is subtracted, so a positive currentLagDeg delays the currents. With "abc" and 30
// degrees, channel 4 sits at -120 - 30 = -150 degrees from the accumulator.
double channelAngle(const PowerSignalConfig& config, uint32_t channel, double accumulator, double offset) {
    const double lag = isVoltage(channel) ? 0 : config.currentLagDeg * kDegToRad;
    return sequenceOffset(config, channel) - lag + accumulator + offset;
}

double basePeakOf(const PowerSignalConfig& config, uint32_t channel) {
    return isVoltage(channel) ? config.voltagePeak : config.currentPeak;
}

}  // namespace

const char* powerChannelName(PowerWiring wiring, uint32_t channel) {
    static const char* const kThreeWire[] = {"Uab", "Ubc", "Uca", "Ia", "Ib", "Ic"};
    static const char* const kFourWire[] = {"Ua", "Ub", "Uc", "Ia", "Ib", "Ic"};
    // Keeps the index inside the six-entry tables; callers get an empty string, not a null
    // pointer.
    if (channel >= kPowerChannels) return "";
    return wiring == PowerWiring::ThreeWire ? kThreeWire[channel] : kFourWire[channel];
}

// Adds the two peaks as if both sines crested together, which makes the sum an upper bound
// whatever the zero-sequence angle. The wiring is not consulted.
double powerSignalBasePeak(const PowerSignalConfig& config, bool voltage) {
    return voltage ? config.voltagePeak + config.zeroSeqVoltagePeak : config.currentPeak + config.zeroSeqCurrentPeak;
}

double powerSignalBaseValue(const PowerSignalConfig& config, double fs, uint64_t sampleIndex, uint32_t channel) {
    if (!(fs > 0) || channel >= kPowerChannels) return 0;
    // At 50 Hz and fs = 10000, sample 50 gives 2π · 50 · 50 / 10000 = π/2, so channel 0 is at its
    // positive peak there.
    const double accumulator = kTwoPi * config.nominalHz * static_cast<double>(sampleIndex) / fs;
    return basePeakOf(config, channel) * std::sin(channelAngle(config, channel, accumulator, 0)) +
           zeroSequence(config, channel, accumulator);
}

bool samePowerSignalConfig(const PowerSignalConfig& a, const PowerSignalConfig& b) { return a == b; }

// Stops at the first rule broken and writes error only then; on success error keeps its previous
// content.
bool checkPowerSignal(const PowerSignalConfig& config, const FrameLayout& layout, double fs, double lowest,
                      double highest, std::string& error) {
    using std::isfinite;
    if (layout.analogChannels != kPowerChannels) {
        error = korvessan::trFmt("三相电力信号固定 %u 路模拟通道：当前是 %u 路", kPowerChannels, layout.analogChannels);
        return false;
    }
    const SampleType type = layout.sampleType;
    if (type != SampleType::Int16 && type != SampleType::Int32 && type != SampleType::Float32) {
        error = korvessan::trText("无符号类型装不下负半周：三相电力信号只允许 Int16 / Int32 / Float32");
        return false;
    }
    if (config.nominalHz != 50 && config.nominalHz != 60) {
        error = korvessan::trText("基波频率只能是 50 或 60 Hz");
        return false;
    }
    // The limit is strict: 50 Hz at fs = 100 is refused. The negated comparisons also refuse a NaN
    // rate.
    if (!(fs > 0) || !(config.nominalHz < fs / 2)) {
        error = korvessan::trFmt("基波频率 %.3f Hz 必须小于等效奈奎斯特频率 %.3f Hz", config.nominalHz, fs / 2);
        return false;
    }
    if (config.phaseOrder != "abc" && config.phaseOrder != "acb") {
        error = korvessan::trText("相序只能是 abc 或 acb");
        return false;
    }
    if (!isfinite(config.voltagePeak) || !isfinite(config.currentPeak) || !(config.voltagePeak > 0) ||
        !(config.currentPeak > 0)) {
        error = korvessan::trText("电压/电流峰值必须大于 0 且为有限数");
        return false;
    }
    if (!isfinite(config.currentLagDeg) || !isfinite(config.zeroSeqAngleDeg) || !isfinite(config.zeroSeqVoltagePeak) ||
        !isfinite(config.zeroSeqCurrentPeak) || config.zeroSeqVoltagePeak < 0 || config.zeroSeqCurrentPeak < 0) {
        error = korvessan::trText("电流滞后角/零序参数必须是有限数，零序峰值不能为负");
        return false;
    }
    // The generator ignores these peaks in three-wire mode, but powerSignalBasePeak would still
    // add them, so zero keeps the range check in line with the signal.
    if (config.wiring == PowerWiring::ThreeWire && (config.zeroSeqVoltagePeak != 0 || config.zeroSeqCurrentPeak != 0)) {
        error =
            korvessan::trText("三线制没有零序通路：线电压不含零序，线电流之和必须为 0。请把零序电压/电流峰值设为 0");
        return false;
    }
    // Must follow the finiteness checks, because comparisons with NaN are false and would let it
    // through. A voltage peak of 311 with a zero sequence of 20 needs a range reaching both 331
    // and -331.
    const double peak = std::max(powerSignalBasePeak(config, true), powerSignalBasePeak(config, false));
    if (peak > highest || -peak < lowest) {
        error = korvessan::trFmt("基础三相信号峰值 %.3f 超出该存储类型的取值范围 [%.3f, %.3f]", peak, lowest, highest);
        return false;
    }
    return true;
}

// Does not check config itself, so it expects one that checkPowerSignal has accepted. Disabled
// noise passes whatever its other fields hold.
bool checkPowerSignalNoise(const PowerSignalConfig& config, const NoiseConfig& noise, const FrameLayout& layout,
                           double lowest, double highest, std::string& error) {
    if (!noise.enabled) return true;
    if (!std::isfinite(noise.lo) || !std::isfinite(noise.hi) || noise.lo > noise.hi) {
        error = korvessan::trText("随机信号的上限必须不小于下限，而且两个都得是有限数");
        return false;
    }
    if (noise.channels.empty()) {
        error = korvessan::trText("已勾选随机信号但未选择通道：数据不会发生变化。请至少选择一个通道，或取消勾选。");
        return false;
    }
    for (uint32_t channel : noise.channels) {
        if (channel >= layout.analogChannels) {
            error = korvessan::trFmt("随机信号选中的第 %u 路不存在：当前布局只有 %u 个模拟通道", channel + 1,
                                     layout.analogChannels);
            return false;
        }
    }
    // The larger peak is used whichever channels carry the noise, so noise on currents alone is
    // still measured against the voltage peak when that is larger.
    const double peak = std::max(powerSignalBasePeak(config, true), powerSignalBasePeak(config, false));
    if (noise.hi + peak > highest) {
        error = korvessan::trFmt(
            "三相信号峰值 %.3f 加上噪声上限 %.3f 后为 %.3f，超过该存储类型的上限 %.3f；顶部会被截断为看似正常的直线，"
            "因此在此拒绝",
            peak, noise.hi, noise.hi + peak, highest);
        return false;
    }
    if (noise.lo - peak < lowest) {
        error = korvessan::trFmt(
            "三相信号最低为 %.3f，加上噪声下限 %.3f 后为 %.3f，低于该存储类型的下限 %.3f；底部会被截断，因此在此拒绝",
            -peak, noise.lo, noise.lo - peak, lowest);
        return false;
    }
    return true;
}

void PowerSignalRuntime::Ramp::set(double rampFrom, double rampTo, uint64_t rampStart, uint64_t length) {
    from = rampFrom;
    to = rampTo;
    start = rampStart;
    end = rampStart + length;
}

double PowerSignalRuntime::Ramp::at(uint64_t sampleIndex) const {
    // Tested first so that a zero-length ramp gives its target at any index, even before start. It
    // also guarantees end > start for the division below.
    if (std::max(sampleIndex, start) >= end) return to;
    if (sampleIndex <= start) return from;
    // A ramp from 1 to 0.5 starting at 100 with length 20 gives 1 + 10/20 · (-0.5) = 0.75 at index
    // 110.
    return from + static_cast<double>(sampleIndex - start) / static_cast<double>(end - start) * (to - from);
}

void PowerSignalRuntime::reset(const PowerSignalConfig& config, double fs, double lowest, double highest) {
    // Stored before resetDynamic runs, which takes the starting frequency from config_.
    config_ = config;
    fs_ = fs;
    lowest_ = lowest;
    highest_ = highest;
    sampled_ = false;
    lastSample_ = 0;
    scheduled_.clear();
    resetTargets();
    resetDynamic();
}

// Clears the phase and the disturbances in progress, but leaves scheduled_ and targets_ alone;
// reset handles those.
void PowerSignalRuntime::resetDynamic() {
    accumulator_ = 0;
    frequency_ = {};
    frequency_.ramp.set(config_.nominalHz, config_.nominalHz, 0, 0);
    for (Channel& channel : channels_) {
        channel = {};
        // A default Ramp yields 0, which would silence the fundamental, so the factor is set to 1.
        // The phase ramp can stay at its default, a zero offset.
        channel.amplitude.set(1, 1, 0, 0);
    }
    harmonics_ = {};
}

double PowerSignalRuntime::basePeak(uint32_t channel) const { return basePeakOf(config_, channel); }

// The constant part of channelAngle, to which fastValues adds accumulator and offset itself. Both
// must change together, or block values drift out of their tolerance of exactValue.
double PowerSignalRuntime::basePhase(uint32_t channel) const {
    return sequenceOffset(config_, channel) - (isVoltage(channel) ? 0 : config_.currentLagDeg * kDegToRad);
}

double PowerSignalRuntime::channelAmpAt(uint32_t channel, uint64_t sampleIndex) const {
    return channels_[channel].amplitude.at(sampleIndex);
}

void PowerSignalRuntime::sample(uint64_t sampleIndex, double out[kPowerChannels]) {
    std::fill(out, out + kPowerChannels, 0.0);
    if (!(fs_ > 0)) return;
    // Must precede the ramp reads, so a disturbance due at this index already shapes this point.
    startAndExpire(sampleIndex);
    const double f = frequency_.ramp.at(sampleIndex);
    for (uint32_t c = 0; c < kPowerChannels; ++c) {
        const Channel& channel = channels_[c];
        out[c] = valueAt(c, accumulator_, channel.amplitude.at(sampleIndex), channel.phase.at(sampleIndex));
    }
    // Advancing last puts the first point after a reset at phase 0. The frequency read at this
    // index sets the step to the next one: 50 Hz at fs = 10000 adds 2π/200.
    accumulator_ = advancedAccumulator(accumulator_, f);
    sampled_ = true;
    lastSample_ = sampleIndex;
}

void PowerSignalRuntime::startAndExpire(uint64_t sampleIndex) {
    if (!scheduled_.empty()) {
        // The stable partition keeps queue order, so of several disturbances due at one point the
        // later entry is applied last.
        auto due = std::stable_partition(scheduled_.begin(), scheduled_.end(),
                                         [&](const Scheduled& s) { return s.start <= sampleIndex; });
        // Copied out and erased first, so the loop stays valid whatever applyStart does to
        // scheduled_.
        const std::vector<Scheduled> starting(scheduled_.begin(), due);
        scheduled_.erase(scheduled_.begin(), due);
        for (const Scheduled& s : starting) applyStart(s, sampleIndex);
    }
    applyExpiry(sampleIndex);
}

// The amplitude factor scales only the fundamental; harmonics have absolute amplitudes. They
// multiply the whole angle, phase offset and lag included: at order 3 the 2π/3 phase shifts become
// 2π, so third harmonics coincide across the three phases.
double PowerSignalRuntime::valueAt(uint32_t c, double accumulator, double amplitude, double offset) const {
    const double theta = channelAngle(config_, c, accumulator, offset);
    double value = basePeak(c) * amplitude * std::sin(theta);
    const uint32_t group = isVoltage(c) ? 0 : 4;
    for (uint32_t k = group; k < group + 4; ++k) {
        const Harmonic& h = harmonics_[k];
        if (h.on && h.order >= 2) value += h.amplitude * std::sin(h.order * theta + h.phase);
    }
    return value + zeroSequence(config_, c, accumulator);
}

double PowerSignalRuntime::advancedAccumulator(double accumulator, double f) const {
    // A zero, negative or non-finite frequency holds the phase instead of corrupting the
    // accumulator for later points.
    if (!(f > 0 && std::isfinite(f))) return accumulator;
    const double x = accumulator + kTwoPi * f / fs_;
    // std::fmod is exact, and so is one subtraction of 2π from below 4π: the usual step needs no call.
    if (x >= 0 && x < kTwoPi) return x;
    if (x >= kTwoPi && x < 2 * kTwoPi) return x - kTwoPi;
    // With the accumulator in [0, 2π), this is reached only when f exceeds fs, a step of more than
    // one turn.
    const double r = std::fmod(x, kTwoPi);
    return r < 0 ? r + kTwoPi : r;
}

}  // namespace dsp
