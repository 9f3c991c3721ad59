/*
 * Loads two shared libraries at run time, fills a table of function pointers from their symbols
 * and hands it out as a shared read-only binding. A request locks the registry, reuses a complete
 * binding and otherwise loads again from the stored names. A failed load still returns a binding,
 * with its error text filled in, so `installed` has to be tested before a call goes through the
 * table.
 */
#include "dsp/sources/FtLibrary.h"

#include <mutex>

#include "dsp/core/TranslationHook.h"
#include "platform/DynamicLibrary.h"

namespace dsp {

namespace {

// `mutex` guards both `names` and `current`; the two public functions hold it for their whole
// body.
struct Registry {
    std::mutex mutex;
    FtLibraryNames names;
    std::shared_ptr<const FtBinding> current;
};

// The function-local static is built on first use, and C++ makes that initialisation thread-safe.
Registry& registry() {
    static Registry instance;
    return instance;
}

// An empty directory selects the system lookup. `loadBinding` takes a null result as failure.
std::shared_ptr<platform::DynamicLibrary> load(const FtLibraryNames& names, const std::string& name,
                                               std::string& error) {
    if (names.directory.empty()) return platform::DynamicLibrary::openSystem(name, error);
    return platform::DynamicLibrary::openInDirectory(names.directory, name, error);
}

// `Function` is deduced from the table member, so the cast takes its signature from `FtApi`.
// Nothing compares that signature with the library's, so a declaration there must match the real
// call exactly.
template <typename Function>
bool resolve(const platform::DynamicLibrary& library, const std::string& libraryName, const char* symbol,
             Function& slot, std::string& error) {
    slot = reinterpret_cast<Function>(library.symbol(symbol));
    if (slot) return true;
    error = korvessan::trFmt("FT4222H 驱动库不完整：%s 里缺少函数 %s。请重新安装厂商的 D2XX 与 LibFT4222 Linux 库。",
                             libraryName.c_str(), symbol);
    return false;
}

std::shared_ptr<const FtBinding> loadBinding(const FtLibraryNames& names) {
    auto binding = std::make_shared<FtBinding>();
    std::string why;
    binding->ft4222 = load(names, names.ft4222, why);
    if (!binding->ft4222) {
        binding->error = korvessan::trFmt(
            "没有安装 FT4222H 驱动库：找不到 %s（%s）。请安装厂商的 D2XX 与 LibFT4222 Linux 库后再试。",
            names.ft4222.c_str(), why.c_str());
        return binding;
    }
    // LibFT4222 for Linux may carry the D2XX calls itself; the separate D2XX library is used when present.
    binding->d2xx = load(names, names.d2xx, why);
    std::string d2xxName = names.d2xx;
    // Both pointers then share one library, and the name follows it, so a missing symbol is
    // reported against the library that was searched.
    if (!binding->d2xx) {
        binding->d2xx = binding->ft4222;
        d2xxName = names.ft4222;
    }
    const platform::DynamicLibrary& d2xx = *binding->d2xx;
    const platform::DynamicLibrary& ft4222 = *binding->ft4222;
    FtApi& api = binding->api;
    std::string& error = binding->error;
    // The chain stops at the first missing symbol, so `error` names that one and the later slots
    // stay null. `installed` becomes true only when all 17 lookups succeed.
    binding->installed = resolve(d2xx, d2xxName, "FT_CreateDeviceInfoList", api.createDeviceInfoList, error) &&
                         resolve(d2xx, d2xxName, "FT_GetDeviceInfoList", api.getDeviceInfoList, error) &&
                         resolve(d2xx, d2xxName, "FT_OpenEx", api.openEx, error) &&
                         resolve(d2xx, d2xxName, "FT_SetUSBParameters", api.setUsbParameters, error) &&
                         resolve(d2xx, d2xxName, "FT_SetLatencyTimer", api.setLatencyTimer, error) &&
                         resolve(d2xx, d2xxName, "FT_GetLibraryVersion", api.getLibraryVersion, error) &&
                         resolve(d2xx, d2xxName, "FT_Close", api.close, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_GetChipMode", api.getChipMode, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_GetVersion", api.getVersion, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_GetMaxTransferSize", api.getMaxTransferSize, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_SetClock", api.setClock, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_SPISlave_InitEx", api.spiSlaveInitEx, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_SPISlave_SetMode", api.spiSlaveSetMode, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_SPISlave_GetRxStatus", api.spiSlaveGetRxStatus, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_SPISlave_Read", api.spiSlaveRead, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_SPI_Reset", api.spiReset, error) &&
                         resolve(ft4222, names.ft4222, "FT4222_UnInitialize", api.unInitialize, error);
    return binding;
}

}  // namespace

std::shared_ptr<const FtBinding> ftBinding() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Loading happens under the lock, so threads asking at the same time wait and share one
    // result.
    if (!reg.current || !reg.current->installed) reg.current = loadBinding(reg.names);
    return reg.current;
}

void ftUseLibraries(const FtLibraryNames& names) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.names = names;
    // Only the registry's reference is dropped; the libraries are loaded at the next request.
    reg.current.reset();
}

}  // namespace dsp
