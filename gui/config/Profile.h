#pragma once

#include <vector>

#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "gui/config/AppConfig.h"
#include "gui/config/PageLayout.h"
#include "gui/config/TriggerProfile.h"

namespace gui {

// Everything a configuration file holds. A default profile is the program's built-in configuration:
// hardware defaults, no derived definitions or power groups, an empty page, default trigger settings.
struct Profile {
    AppConfig hardware;
    std::vector<dsp::DerivedDef> derived;
    std::vector<dsp::PowerGroup> power;
    PageLayout layout;
    TriggerProfile trigger;
};

}  // namespace gui
