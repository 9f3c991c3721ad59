/*
 * Examines FT4222 interfaces outside a capture: it lists them with mode and versions, checks
 * whether a recorded one is still plugged in, and tries the SPI slave setup on one without keeping
 * it. Enumeration and probing open interfaces for a short time and release each handle before they
 * return or move on, while the presence check only reads the device list. Problems with a single
 * interface are reported as text in the results.
 */
#include "dsp/sources/FtDevices.h"

#include <cstdio>

#include "dsp/core/TranslationHook.h"
#include "dsp/sources/FtLibrary.h"

namespace dsp {

namespace {

using korvessan::trText;

// Pads to eight hex digits, so 258 becomes 0x00000102. The cast matches the long length modifier,
// whatever the width of long.
std::string versionText(uint32_t version) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(version));
    return text;
}

std::string missingText() { return trText("设备清单中已无该设备（已拔出，或已换到其他 USB 口；换口会改变位置号）"); }

FtChipMode chipModeOf(uint8_t raw) { return raw <= 3 ? raw : kFtChipModeUnknown; }

}  // namespace

// The result is false only when the libraries are missing or the listing fails, and busyNote is
// then left untouched. An interface that cannot be opened or read stays in the list with the
// reason in its note.
bool ftEnumerate(std::vector<FtDeviceItem>& items, std::string& error, std::string* busyNote) {
    const auto binding = ftBinding();
    int busy = 0;
    if (!binding->installed) {
        items.clear();
        error = binding->error;
        return false;
    }
    const FtApi& api = binding->api;
    if (!ftListDevices(api, items, error, &busy)) return false;
    if (busyNote) {
        busyNote->clear();
        if (busy >= 1) {
            *busyNote =
                trText("清单中有 ") + std::to_string(busy) +
                trText(
                    " 台设备被其他程序打开。D2XX 对此类条目仅标记「已打开」，不提供描述串与位置号，因此无法判断是否为 "
                    "FT4222H。请先关闭占用程序（厂商上位机、其他调试工具等），再按「获取设备」。");
        }
    }
    for (FtDeviceItem& item : items) {
        // A note at this point means the interface is already open, possibly by a running capture,
        // so it is not opened a second time.
        if (!item.note.empty()) continue;
        void* handle = nullptr;
        const int32_t status = ftOpenInterface(api, item.description, item.locationId, handle);
        if (!handle) {
            item.note = trText("打开失败：") + ftOpenFailText(status);
            continue;
        }
        uint8_t mode = 0;
        const int32_t modeStatus = api.getChipMode(handle, &mode);
        if (modeStatus == 0) {
            // The raw byte is kept beside the reduced mode: a byte of 7 gives rawMode 7 and an
            // unknown chipMode.
            item.rawMode = mode;
            item.chipMode = chipModeOf(mode);
            item.modeRead = true;
        } else {
            // Not a reason to stop: the version is still asked for, and the handle is released
            // below in either case.
            item.note = trText("MODE 读失败：") + ftStatusText(modeStatus);
        }
        FtVersions versions{};
        if (api.getVersion(handle, &versions) == 0)
            item.versionText =
                trText("芯片 ") + versionText(versions.chip) + trText(" / 库 ") + versionText(versions.library);
        api.unInitialize(handle);
        api.close(handle);
    }
    return true;
}

// Works in two passes: first the recorded location, or the description when no location is
// recorded, then a unique description at another location. An interface in use still counts as
// present in the first pass, because items with a note are not skipped there.
FtPresence ftCheckPresence(const FtDeviceItem& recorded) {
    FtPresence presence;
    std::vector<FtDeviceItem> items;
    if (!ftListDevices(items, presence.note, nullptr)) return presence;
    if (items.empty()) {
        presence.note = missingText();
        return presence;
    }
    for (const FtDeviceItem& item : items) {
        const bool same = recorded.locationId != 0
                              ? item.locationId == recorded.locationId
                              : !recorded.description.empty() && item.description == recorded.description;
        if (same) {
            presence.present = true;
            presence.label = item.label();
            return presence;
        }
    }
    // Reached when the recorded place is gone. If location 0x11 was recorded and a single free
    // interface with the same description sits at 0x12, it is reported present with a note naming
    // both locations. Two such interfaces are ambiguous and end as missing.
    if (!recorded.description.empty()) {
        const FtDeviceItem* match = nullptr;
        int matches = 0;
        for (const FtDeviceItem& item : items) {
            if (!item.note.empty() || item.description != recorded.description) continue;
            if (++matches == 1) match = &item;
        }
        if (matches == 1) {
            presence.present = true;
            presence.label = match->label();
            presence.note = trText("位置号已变化（记录为 ") + ftLocationText(recorded.locationId) +
                            trText("，当前为 ") + ftLocationText(match->locationId) +
                            trText("）；同一 USB 口重插也会变化，该设备已按描述串重新匹配");
            return presence;
        }
    }
    presence.note = missingText();
    return presence;
}

// Walks through the same required steps as a real open and stops at the first that fails, naming
// the step. Values read before that point, such as versions and mode, stay in the result for
// display.
FtProbeResult ftProbe(const FtDeviceItem& item, FtRole role, FtSysClock clock, FtSpiMode spiMode) {
    FtProbeResult result;
    const auto binding = ftBinding();
    if (!binding->installed) {
        // No handle exists yet and the fail helper is not defined, so the result is filled
        // directly.
        result.status = -1;
        result.failedStep = trText("加载驱动库");
        result.summary = binding->error;
        return result;
    }
    const FtApi& api = binding->api;
    void* handle = nullptr;
    bool initialising = false;  // from the initialisation step on, releasing uninitialises first
    // Releases according to how far the probe got, then returns a copy of the result with all
    // values gathered so far. The step arrives as a translation key and is translated here. With a
    // null handle it only fills in the texts.
    const auto fail = [&](const char* step, int32_t status, std::string summary) {
        if (handle) {
            if (initialising) api.unInitialize(handle);
            api.close(handle);
        }
        result.failedStep = trText(step);
        result.status = status;
        result.summary = std::move(summary);
        return result;
    };

    uint32_t libraryVersion = 0;
    if (api.getLibraryVersion(&libraryVersion) == 0) result.libraryVersion = versionText(libraryVersion);

    int32_t status = ftOpenInterface(api, item.description, item.locationId, handle);
    if (!handle) return fail(korvessan::trKey("打开设备"), status, trText("无法打开该设备：") + ftOpenFailText(status));
    uint8_t mode = 0;
    if (api.getChipMode(handle, &mode) == 0) {
        result.rawMode = mode;
        result.chipMode = chipModeOf(mode);
    }
    FtVersions versions{};
    if (api.getVersion(handle, &versions) == 0) result.chipVersion = trText("芯片 ") + versionText(versions.chip);

    // Checked after opening, so that even an unsupported role yields the chip's mode and version.
    // The status here is chosen by this function and not returned by a library call.
    if (role != FtRole::SpiSlave)
        return fail(korvessan::trKey("选协议"), 17,
                    ftRoleName(role) + trText(" 这一版本还没接进来（只做了 SPI 从机）"));
    if (result.chipMode != kFtChipModeUnknown && ftSelectableRoles(result.chipMode).empty()) {
        return fail(korvessan::trKey("查 MODE"), 1003,
                    ftChipModeText(result.chipMode) + trText("，做不了 ") + ftRoleName(FtRole::SpiSlave));
    }
    const unsigned mhz = ftClockMhz(clock);
    status = api.setClock(handle, clock);
    if (status != 0) {
        return fail(korvessan::trKey("设系统时钟"), status,
                    trText("设系统时钟 ") + std::to_string(mhz) + trText(" MHz 失败：") + ftStatusText(status));
    }
    // Set before the call, so a failed initialisation is also uninitialised before the handle is
    // closed.
    initialising = true;
    status = api.spiSlaveInitEx(handle, kFtSpiSlaveNoProtocol);
    if (status != 0) {
        return fail(korvessan::trKey("初始化为 SPI 从机"), status,
                    korvessan::trFmt("初始化失败：%s（MODE 读回来 %u）", ftStatusText(status).c_str(), result.rawMode));
    }
    const int cpol = spiMode > 3 ? 0 : spiMode >> 1;
    const int cpha = spiMode > 3 ? 0 : spiMode & 1;
    status = api.spiSlaveSetMode(handle, cpol, cpha);
    if (status != 0)
        return fail(korvessan::trKey("设 SPI 相位"), status, trText("设 CPOL/CPHA 失败：") + ftStatusText(status));
    uint16_t maxTransfer = 0;
    // Informational only: if the query fails, the probe goes on and maxTransfer keeps its initial
    // value.
    if (api.getMaxTransferSize(handle, &maxTransfer) == 0) result.maxTransfer = maxTransfer;
    uint16_t pending = 0;
    status = api.spiSlaveGetRxStatus(handle, &pending);
    // The interface is released before the status is judged, since success and failure both end
    // here. Nulling the handle keeps the fail helper from releasing it a second time.
    api.unInitialize(handle);
    api.close(handle);
    handle = nullptr;
    if (status != 0)
        return fail(korvessan::trKey("读接收状态"), status, trText("问接收状态失败：") + ftStatusText(status));

    result.ok = true;
    // A count of 0 is still a success: the probe checks that the query works, not that the board
    // is sending.
    result.receiveBytes = pending;
    const std::string phase = std::to_string(cpol) + "/" + std::to_string(cpha);
    result.summary =
        trText("能开、能设成 SPI 从机（CPOL/CPHA = ") + phase + trText("）、能问接收状态；此刻缓冲里有 ") +
        std::to_string(result.receiveBytes) + trText(" 字节，芯片报的单次传输上限 ") +
        std::to_string(result.maxTransfer) +
        trText(
            " 字节（AN_329 指出该值为写方向的上限；读方向的硬限制是接口的 uint16，因此采集不以该值作为判据）。"
            "这只证明 USB 与芯片之间的链路正常：板卡是否真正推送数据，只能在开始采集后确认。");
    return result;
}

}  // namespace dsp
