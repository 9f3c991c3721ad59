#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/sources/Ft4222h.h"

namespace dsp {

struct FtPresence {
    bool present = false;
    std::string label;  // of the listed interface that matched
    std::string note;   // why it is missing, that its location changed, or the list's error
};

struct FtProbeResult {
    bool ok = false;
    int32_t status = 0;      // of the step that failed
    std::string failedStep;  // its name
    FtChipMode chipMode = kFtChipModeUnknown;
    uint32_t rawMode = 0;
    uint32_t maxTransfer = 0;
    uint32_t receiveBytes = 0;
    std::string libraryVersion;  // D2XX, "0x%08lX"
    std::string chipVersion;     // "芯片 0x%08lX"
    std::string summary;
};

// Lists the FT4222 interfaces and examines every free one (chip mode, versions).
bool ftEnumerate(std::vector<FtDeviceItem>& items, std::string& error, std::string* busyNote = nullptr);
// Whether a recorded interface is still attached, matched again by description when its location moved.
// Opens nothing.
FtPresence ftCheckPresence(const FtDeviceItem& recorded);
// Walks an interface through the steps of opening it for acquisition and reports the first that fails.
FtProbeResult ftProbe(const FtDeviceItem& item, FtRole role, FtSysClock clock, FtSpiMode spiMode);

}  // namespace dsp
