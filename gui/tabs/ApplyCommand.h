#pragma once

#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/engine/EngineCommands.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "gui/config/AppConfig.h"
#include "gui/tabs/TriggerArmParams.h"

namespace gui {

// The engine command that applies a hardware configuration with its validated layout and the derived
// definitions and power groups that go with it; the virtual device's test switches stay off.
dsp::ApplyConfig applyCommandOf(const AppConfig& config, const dsp::FrameLayout& layout,
                                const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power);

// The engine command that arms trigger recording: sources, timing, hit limit and report settings from
// the parameters' profile, storage from the parameters, the configuration text stored with every episode.
dsp::ArmTrigger armCommandOf(const TriggerArmParams& params, std::string configurationText);

// The part of a configuration that names the physical device: the serial port, the FT4222H interface and
// the network address.
void copyDeviceSelection(const AppConfig& from, AppConfig& to);

}  // namespace gui
