#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class DynamicLibrary;
}

namespace dsp {

// Our declarations of the bridge maker's calls (the D2XX library and LibFT4222), as this program uses them.
// Every call returns a status, 0 meaning success.
using FtHandle = void*;

// One entry of the D2XX device list.
struct FtListNode {
    uint32_t flags;  // bit 0: opened
    uint32_t type;
    uint32_t id;
    uint32_t locationId;
    char serial[16];
    char description[64];
    FtHandle handle;
};

struct FtVersions {
    uint32_t chip;
    uint32_t library;
};

constexpr uint32_t kFtOpenByDescription = 2;
constexpr uint32_t kFtOpenByLocation = 4;
constexpr int kFtSpiSlaveNoProtocol = 1;

struct FtApi {
    int (*createDeviceInfoList)(uint32_t* count);
    int (*getDeviceInfoList)(FtListNode* nodes, uint32_t* count);
    int (*openEx)(void* identity, uint32_t flags, FtHandle* handle);
    int (*setUsbParameters)(FtHandle handle, uint32_t receiveBytes, uint32_t sendBytes);
    int (*setLatencyTimer)(FtHandle handle, uint8_t milliseconds);
    int (*getLibraryVersion)(uint32_t* version);
    int (*close)(FtHandle handle);
    int (*getChipMode)(FtHandle handle, uint8_t* mode);
    int (*getVersion)(FtHandle handle, FtVersions* versions);
    int (*getMaxTransferSize)(FtHandle handle, uint16_t* size);
    int (*setClock)(FtHandle handle, int clock);
    int (*spiSlaveInitEx)(FtHandle handle, int protocol);
    int (*spiSlaveSetMode)(FtHandle handle, int cpol, int cpha);
    int (*spiSlaveGetRxStatus)(FtHandle handle, uint16_t* pending);
    int (*spiSlaveRead)(FtHandle handle, uint8_t* buffer, uint16_t request, uint16_t* got);
    int (*spiReset)(FtHandle handle);
    int (*unInitialize)(FtHandle handle);
};

// The maker's libraries as loaded; `installed` is false with a sentence when a library or a call is missing.
struct FtBinding {
    bool installed = false;
    std::string error;
    FtApi api{};
    std::shared_ptr<platform::DynamicLibrary> d2xx;
    std::shared_ptr<platform::DynamicLibrary> ft4222;
};

// Which libraries to load. The program keeps the defaults: bare names from the system library path.
struct FtLibraryNames {
    std::string d2xx = "libftd2xx.so";
    std::string ft4222 = "libft4222.so";
    std::string directory;  // tests only: load the names from this directory instead
};

// The current binding. Loaded on first use and kept once installed; tried again on each call until then,
// so libraries installed while the program runs are found.
std::shared_ptr<const FtBinding> ftBinding();
// Replaces the libraries the next `ftBinding` loads. Sources that are open keep the binding they took.
void ftUseLibraries(const FtLibraryNames& names);

}  // namespace dsp
