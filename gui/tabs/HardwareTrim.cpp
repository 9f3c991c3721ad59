/*
 * Rebuilds the frame layout from the settings, because the trimming judges the definitions against
 * the layout's analog channels, the effective sample rate and the info channel.
 */
#include "gui/tabs/HardwareTrim.h"

#include <string>

namespace gui {

dsp::DownstreamTrim trimForHardware(const AppConfig& hardware, const std::vector<dsp::DerivedDef>& derived,
                                    const std::vector<dsp::PowerGroup>& power) {
    dsp::FrameLayout layout;
    std::string error;
    if (!buildFrameLayout(hardware, layout, error)) return {derived, power, {}};
    return dsp::trimDownstreamForHardware(layout.analogChannels, effectiveSampleRate(hardware), hardware.infoChannel,
                                          derived, power);
}

}  // namespace gui
