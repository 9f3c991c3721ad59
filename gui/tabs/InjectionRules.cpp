/*
 * Turns the user's choices into values for the engine and keeps no state of its own. Channel picks
 * are pruned and previewed, then expanded into spike specs; a power draft is shaped into one
 * command; a scale and phase are reduced to a difference phasor.
 */
#include "gui/tabs/InjectionRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"

namespace gui {

void dropSpikePicksBeyond(std::vector<SpikeChoice>& picks, uint32_t analogChannels, uint32_t digitalBits) {
    const uint32_t bits = std::min<uint32_t>(digitalBits, 64);
    std::erase_if(picks,
                  [&](const SpikeChoice& p) { return p.analog ? p.channel >= analogChannels : p.channel >= bits; });
}

std::string spikePicksPreview(const std::vector<SpikeChoice>& picks) {
    return picks.empty() ? std::string(tr("没选通道")) : korvessan::trFmt("已选 %u 路", unsigned(picks.size()));
}

std::vector<dsp::SpikeSpec> spikeSpecsOf(const std::vector<SpikeChoice>& picks, int32_t points, double value) {
    std::vector<dsp::SpikeSpec> specs;
    specs.reserve(picks.size());
    for (const SpikeChoice& pick : picks) {
        dsp::SpikeSpec spec;
        spec.analog = pick.analog;
        spec.channel = pick.channel;
        spec.startSample = 0;
        spec.count = points > 0 ? uint32_t(points) : 0;
        spec.value = value;
        specs.push_back(spec);
    }
    return specs;
}

// `first` counts only for Fundamental and Frequency, `second` only for Harmonics. For other kinds
// both are ignored and the copied command keeps the flags it came with.
dsp::PowerInject powerCommandOf(const dsp::PowerInject& draft, dsp::PowerInjectKind kind, bool first, bool second) {
    dsp::PowerInject command = kind == dsp::PowerInjectKind::RestoreAll ? dsp::PowerInject{} : draft;
    command.kind = kind;
    if (kind == dsp::PowerInjectKind::Fundamental) command.restoreFundamental = first;
    if (kind == dsp::PowerInjectKind::Harmonics) command.harmonics.clear = second;
    if (kind == dsp::PowerInjectKind::Frequency) command.restoreFrequency = first;
    return command;
}

bool superposedPhasor(double scale, double phaseDeg, double& magnitude, double& angleDeg) {
    const double phi = phaseDeg * std::numbers::pi / 180.0;
    // Subtracts the base phasor, 1 at 0°, from the scaled one. Scale 0.5 at 0° gives re = -0.5 and
    // im = 0, so magnitude 0.5 at 180°.
    const double re = scale * std::cos(phi) - 1.0, im = scale * std::sin(phi);
    magnitude = std::hypot(re, im);
    // The negated comparison also refuses NaN. `magnitude` has been written by then, `angleDeg`
    // stays untouched.
    if (!(magnitude > 1e-9)) return false;
    angleDeg = std::atan2(im, re) * 180.0 / std::numbers::pi;
    return true;
}

}  // namespace gui
