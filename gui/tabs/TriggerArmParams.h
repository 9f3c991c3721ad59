#pragma once

#include <cstdint>
#include <string>

#include "gui/config/TriggerProfile.h"

namespace gui {

// What arming trigger recording is built from: the trigger draft and the storage settings as edited.
struct TriggerArmParams {
    TriggerProfile profile;
    std::string dir;
    std::string prefix;
    bool compress = false;
    int32_t zstdLevel = 3;
    bool recordData = true;
};

}  // namespace gui
