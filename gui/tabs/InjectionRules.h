#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/sources/PowerInject.h"
#include "dsp/sources/VirtualConfig.h"

// The injection drafts turned into engine commands, as values.
namespace gui {

struct SpikeChoice {
    bool analog = true;
    uint32_t channel = 0;
    bool operator==(const SpikeChoice&) const = default;
};

// Drops the picks the configuration in force no longer has: analog channels from `analogChannels` on,
// digital bits from min(`digitalBits`, 64) on; the rest keep their order.
void dropSpikePicksBeyond(std::vector<SpikeChoice>& picks, uint32_t analogChannels, uint32_t digitalBits);
// The channel combo's preview: "没选通道" without picks, else "已选 %u 路" (translated).
std::string spikePicksPreview(const std::vector<SpikeChoice>& picks);

// One spike per pick, in pick order, from the next frame; a negative point count becomes 0.
std::vector<dsp::SpikeSpec> spikeSpecsOf(const std::vector<SpikeChoice>& picks, int32_t points, double value);

// The command of a power injection of `kind` from the draft: restore-everything carries the initial
// draft instead of the one on screen.
dsp::PowerInject powerCommandOf(const dsp::PowerInject& draft, dsp::PowerInjectKind kind, bool first, bool second);

// The component a phase's scale and phase offset superpose on the base phasor; false when it is
// negligible (|d| ≤ 1e-9).
bool superposedPhasor(double scale, double phaseDeg, double& magnitude, double& angleDeg);

}  // namespace gui
