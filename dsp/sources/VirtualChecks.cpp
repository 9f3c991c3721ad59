/*
 * Decides whether a wave, a noise setting or a spike fits a frame layout without aliasing or
 * clipping, and words the refusal for the user. Each check stops at the first rule broken, writes
 * one message to error and returns false; on success error keeps whatever it held. The wave and
 * noise checks take the worst-case peak of the wave and compare it with the code range of the
 * layout's sample type. checkNoise does not repeat the tests of checkWave, so its sums mean
 * something only for a wave that passes there.
 */
#include <cmath>

#include "dsp/core/TranslationHook.h"
#include "dsp/sources/VirtualDevice.h"

namespace dsp {

namespace {

// 0 to 1 inclusive; a NaN is outside.
bool inUnitRange(double cycles) { return cycles >= 0 && cycles <= 1; }

bool isUnsigned(SampleType type) { return type == SampleType::Uint16 || type == SampleType::Uint32; }

// Code range of the layout's type; [0, 0] for a type outside the table.
void codeRangeOf(const FrameLayout& layout, double& lowest, double& highest) {
    // Set first because virtualCodeRange writes nothing for an unknown type. A positive peak then
    // exceeds [0, 0], so checkWave refuses such a type as soon as the layout has analog channels.
    lowest = 0;
    highest = 0;
    virtualCodeRange(layout.sampleType, lowest, highest);
}

bool fail(std::string& error, const char* translated) {
    error = translated;
    return false;
}

}  // namespace

bool VirtualDevice::checkWave(const WaveConfig& wave, const FrameLayout& layout, std::string& error) {
    const double nyquist = wave.sampleRate / 2;
    // The comparisons here are negated so that a NaN, which makes each of them false, is refused
    // too.
    if (!(wave.amplitude > 0)) return fail(error, korvessan::trText("模拟波形峰值必须大于 0"));
    if (!(wave.sampleRate > 0)) return fail(error, korvessan::trText("等效采样率非法，无法校验波形频率"));
    if (layout.analogChannels > 0 && (!(wave.frequencyHz > 0) || !(wave.frequencyHz < nyquist))) {
        error = korvessan::trFmt("模拟波形频率必须大于 0 且小于等效奈奎斯特频率 %.3f Hz", nyquist);
        return false;
    }
    for (const WaveHarmonic& h : wave.harmonics) {
        if (h.order == 0) continue;
        if (h.order == 1)
            return fail(error, korvessan::trText("谐波阶次只能为 0（该槽位不使用）或不小于 2：1 阶为基波本身"));
        if (!(h.amplitude >= 0) || !inUnitRange(h.phase)) {
            return fail(error, korvessan::trText("谐波峰值必须不小于 0，相位必须以周期为单位且位于 0~1 之间"));
        }
        // At 1000 points per second the limit is 500 Hz: over a 50 Hz base, order 9 at 450 Hz
        // passes and order 10 at exactly 500 Hz is refused. The product is a double, so a large
        // order cannot wrap.
        if (h.order * wave.frequencyHz >= nyquist) {
            error = korvessan::trFmt(
                "第 %u 阶谐波位于 %.3f Hz，超过等效奈奎斯特频率 %.3f "
                "Hz。混叠后该分量不会出现在此频率，而会干扰其他频点",
                h.order, h.order * wave.frequencyHz, nyquist);
            return false;
        }
    }
    if (layout.digitalBits > 0 && (!(wave.digitalFlipHz > 0) || !(wave.digitalFlipHz < nyquist))) {
        error = korvessan::trFmt("数字通道翻转频率必须大于 0 且小于等效奈奎斯特频率 %.3f Hz", nyquist);
        return false;
    }
    if (!inUnitRange(wave.phaseStep) || !inUnitRange(wave.digitalPhaseStep)) {
        return fail(error, korvessan::trText("相位差必须以周期为单位，且位于 0~1 之间"));
    }
    if (layout.analogChannels == 0) return true;

    // Unsigned types carry the wave lifted by its peak.
    const double peak = virtualWavePeak(wave);
    const double low = isUnsigned(layout.sampleType) ? 0 : -peak;
    const double high = isUnsigned(layout.sampleType) ? 2 * peak : peak;
    double lowest, highest;
    codeRangeOf(layout, lowest, highest);
    // Both ends are inclusive. For Int16 a peak of 32767 fits and 32768 does not, because the
    // positive side has one code less; for Uint16 the lifted wave reaches twice its peak, so
    // 32767.5 is the limit.
    if (low >= lowest && high <= highest) return true;
    const uint32_t harmonics = virtualHarmonicCount(wave);
    if (harmonics == 0) {
        error = korvessan::trFmt("波形在该存储类型下的取值范围是 [%.3f, %.3f]，超出类型量程 [%.3f, %.3f]，会被削顶。",
                                 low, high, lowest, highest);
    } else {
        error = korvessan::trFmt(
            "基波与 %u 条谐波叠加后的最坏峰值为 %.3f，该存储类型的取值范围为 [%.3f, %.3f]，超出类型量程 [%.3f, %.3f]，"
            "会被削顶",
            harmonics, peak, low, high, lowest, highest);
    }
    return false;
}

bool VirtualDevice::checkNoise(const WaveConfig& wave, const NoiseConfig& noise, const FrameLayout& layout,
                               std::string& error) {
    if (!noise.enabled) return true;
    // With a NaN bound hi < lo is false, so the finite tests have to catch it. Equal bounds pass.
    if (noise.hi < noise.lo || !std::isfinite(noise.lo) || !std::isfinite(noise.hi)) {
        return fail(error, korvessan::trText("随机信号的上限必须不小于下限，而且两个都得是有限数"));
    }
    if (noise.channels.empty()) {
        return fail(
            error, korvessan::trText("已勾选随机信号但未选择通道：数据不会发生变化。请至少选择一个通道，或取消勾选。"));
    }
    if (layout.analogChannels == 0)
        return fail(error, korvessan::trText("当前布局没有模拟通道，随机信号只能加在模拟通道上"));
    for (uint32_t channel : noise.channels) {
        if (channel >= layout.analogChannels) {
            error = korvessan::trFmt("随机信号选中的第 %u 路不存在：当前布局只有 %u 个模拟通道", channel + 1,
                                     layout.analogChannels);
            return false;
        }
    }
    const double peak = virtualWavePeak(wave);
    double lowest, highest;
    codeRangeOf(layout, lowest, highest);
    const bool unsignedType = isUnsigned(layout.sampleType);
    const double top = unsignedType ? 2 * peak : peak;
    // Adds the highest noise to the highest point of the wave. For Int16 and a peak of 32000, hi
    // may go up to 767 and, by the signed test further down, lo down to -768.
    if (noise.hi + top > highest) {
        error = korvessan::trFmt(
            "波形最高为 %.3f，加上噪声上限 %.3f 后为 %.3f，超过该存储类型的上限 "
            "%.3f。顶部会被截断为看似正常的直线，且不会"
            "产生任何错误，因此在此拒绝",
            top, noise.hi, noise.hi + top, highest);
        return false;
    }
    // The lifted wave already reaches down to code 0, which leaves no room for a negative offset.
    if (unsignedType && noise.lo < 0) {
        error = korvessan::trFmt(
            "该存储类型为无符号类型，波形已抬升到 [%.3f, %.3f]，无法容纳负偏移，而噪声下限为 "
            "%.3f。如需负偏移，请改用有符号"
            "类型，或将下限设为 0 以生成单极性噪声",
            0.0, top, noise.lo);
        return false;
    }
    if (!unsignedType && noise.lo - peak < lowest) {
        error = korvessan::trFmt(
            "波形最低为 %.3f，减去噪声下限 %.3f 后为 %.3f，低于该存储类型的下限 %.3f。底部会被截断，因此在此拒绝",
            -peak, noise.lo, noise.lo - peak, lowest);
        return false;
    }
    return true;
}

bool VirtualDevice::checkSpike(const SpikeSpec& spike, const FrameLayout& layout, std::string& error) {
    if (spike.count == 0) return fail(error, korvessan::trText("注入点数至少为 1；填 0 不会注入任何数据。"));
    // Must precede the analog range test, whose two comparisons are both false for a NaN and would
    // let it pass.
    if (!std::isfinite(spike.value)) return fail(error, korvessan::trText("注入信号值必须是有限数"));
    if (!spike.analog) {
        if (spike.channel >= layout.digitalBits) {
            error = korvessan::trFmt("注入目标数字位 %u 不存在：当前布局只有 %u 个数字通道。", spike.channel + 1,
                                     layout.digitalBits);
            return false;
        }
        if (spike.value != 0 && spike.value != 1) {
            error = korvessan::trFmt("数字通道只接受 0 或 1，当前值为 %.3f。", spike.value);
            return false;
        }
        return true;
    }
    if (spike.channel >= layout.analogChannels) {
        error = korvessan::trFmt("注入目标模拟通道 %u 不存在：当前布局只有 %u 个模拟通道。", spike.channel + 1,
                                 layout.analogChannels);
        return false;
    }
    double lowest, highest;
    codeRangeOf(layout, lowest, highest);
    if (spike.value < lowest || spike.value > highest) {
        error = korvessan::trFmt(
            "注入值 %.3f 超出该存储类型的码值范围 [%.3f, %.3f]：超出部分会被削顶，绘制出的尖峰高度将不等于设定值。",
            spike.value, lowest, highest);
        return false;
    }
    return true;
}

}  // namespace dsp
