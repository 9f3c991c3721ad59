/*
 * Lists FT4222 interfaces and streams bytes from one of them, opened as an SPI slave, through the
 * function table of the loaded driver libraries. Opening runs in a fixed order: find and open the
 * interface, tune USB, read the chip mode, set the clock, initialise the slave, set the phase,
 * reset. Once the binding is taken, a required step that fails goes through refuse, which releases
 * whatever was acquired so far. After a successful open, read polls the receive queue and copies
 * what is there until close ends the session.
 */
#include "dsp/sources/Ft4222h.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "dsp/core/TranslationHook.h"
#include "dsp/sources/FtLibrary.h"

namespace dsp {

namespace {

constexpr uint32_t kUsbTransferBytes = 65536;
constexpr uint8_t kLatencyMs = 2;

// A text field of a list node, up to its terminating zero and never past the field.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    // strnlen stops at the array's end, so a field filled to its last byte without a zero still
    // gives a bounded string.
    return std::string(field, strnlen(field, N));
}

// Mode 2 gives CPOL 1 and CPHA 0, mode 3 gives 1 and 1, and mode 5 falls back to 0 and 0.
int cpolOf(FtSpiMode mode) { return mode > 3 ? 0 : mode >> 1; }
int cphaOf(FtSpiMode mode) { return mode > 3 ? 0 : mode & 1; }

}  // namespace

int32_t ftOpenInterface(const FtApi& api, const std::string& description, uint32_t locationId, void*& handle) {
    handle = nullptr;
    int32_t status = 2;
    if (locationId != 0) {
        // The location number itself travels in the pointer argument; it is not the address of a
        // variable.
        status = api.openEx(reinterpret_cast<void*>(static_cast<uintptr_t>(locationId)), kFtOpenByLocation, &handle);
    } else if (!description.empty()) {
        status = api.openEx(const_cast<char*>(description.c_str()), kFtOpenByDescription, &handle);
    }
    // Success needs both status 0 and a handle. Status 0 with a null handle is turned into 2, so
    // callers may test either the handle or the status and reach the same verdict.
    if (status == 0 && handle) return 0;
    handle = nullptr;
    return status == 0 ? 2 : status;
}

// Without the libraries this leaves the same empty list and zero busy count that the other
// overload starts from, so callers never see results of an earlier listing.
bool ftListDevices(std::vector<FtDeviceItem>& items, std::string& error, int* busyCount) {
    const auto binding = ftBinding();
    if (!binding->installed) {
        items.clear();
        if (busyCount) *busyCount = 0;
        error = binding->error;
        return false;
    }
    return ftListDevices(binding->api, items, error, busyCount);
}

bool ftListDevices(const FtApi& api, std::vector<FtDeviceItem>& items, std::string& error, int* busyCount) {
    items.clear();
    error.clear();
    if (busyCount) *busyCount = 0;
    uint32_t count = 0;
    int32_t status = api.createDeviceInfoList(&count);
    if (status != 0) {
        error = korvessan::trFmt("枚举 USB 设备失败：%s（码 %d）", ftStatusText(status).c_str(), status);
        return false;
    }
    if (count == 0) return true;
    std::vector<FtListNode> nodes(count);
    std::memset(nodes.data(), 0, nodes.size() * sizeof(FtListNode));
    // The list can change between the two calls, so the loop below stops at the smaller of the
    // announced and the returned count and stays inside nodes.
    uint32_t returned = count;
    status = api.getDeviceInfoList(nodes.data(), &returned);
    if (status != 0) {
        error = korvessan::trText("读设备清单失败：") + ftStatusText(status);
        return false;
    }
    int busy = 0;
    for (uint32_t i = 0; i < std::min(returned, count); ++i) {
        const FtListNode& node = nodes[i];
        // Bit 0 of the flags marks an interface that is already open. With a description it is
        // still listed, but carries a note, and the searches by description skip items with a
        // note.
        const bool opened = node.flags & 1u;
        FtDeviceItem item;
        item.description = fieldText(node.description);
        if (opened && item.description.empty()) {
            ++busy;  // held by another program, which D2XX describes no further
            continue;
        }
        if (item.description.compare(0, 6, "FT4222") != 0) continue;
        item.serial = fieldText(node.serial);
        item.locationId = node.locationId;
        item.dataInterface = ftIsDataInterface(item.description);
        if (opened) item.note = korvessan::trText("该设备正被占用（采集正在使用），本次未对其进行操作");
        items.push_back(std::move(item));
    }
    if (busyCount) *busyCount = busy;
    return true;
}

Ft4222hSource::Ft4222hSource() = default;

Ft4222hSource::~Ft4222hSource() { close(); }

// Uninitialising needs a live handle, so it comes before closing it. Clearing both members makes a
// second call, or the destructor after a failed open, do nothing.
void Ft4222hSource::close() {
    if (handle_ && binding_) {
        if (initialised_) binding_->api.unInitialize(handle_);
        binding_->api.close(handle_);
    }
    handle_ = nullptr;
    initialised_ = false;
}

// Leaves the object closed and always answers false, so a failing step in open can release, report
// and return in one statement.
bool Ft4222hSource::refuse(std::string& error, std::string message) {
    close();
    error = std::move(message);
    return false;
}

// Closes an earlier session first, so reopening cannot leak its handle. Role and selection are
// checked before the library is touched. The description text is stored only at the very end, so a
// failed open leaves the previous one in place.
bool Ft4222hSource::open(std::string& error) {
    using korvessan::trText;
    error.clear();
    close();
    if (config_.role != FtRole::SpiSlave) {
        error = trText("当前版本尚未接入该协议：仅支持 ") + ftRoleName(FtRole::SpiSlave);
        return false;
    }
    if (config_.description.empty() && config_.locationId == 0) {
        error = trText("尚未选定 FT4222H 接口：到波形显示页侧边栏的「运行控制」里按「获取设备」，再选择一项。");
        return false;
    }
    binding_ = ftBinding();
    if (!binding_->installed) return refuse(error, binding_->error);
    const FtApi& api = binding_->api;

    // Built from the settings so that error and detail texts can use label; no serial is filled
    // in, as the settings hold none.
    FtDeviceItem wanted;
    wanted.description = config_.description;
    wanted.locationId = config_.locationId;
    wanted.dataInterface = ftIsDataInterface(config_.description);

    int32_t status = ftOpenInterface(api, wanted.description, wanted.locationId, handle_);
    bool reidentified = false;
    uint32_t actualLocation = wanted.locationId;
    if (!handle_) {
        // The bridge may sit on another USB port now: find it again by its description.
        std::vector<FtDeviceItem> listed;
        std::string listError;
        if (!wanted.description.empty() && ftListDevices(api, listed, listError, nullptr)) {
            const FtDeviceItem* match = nullptr;
            int matches = 0;
            for (const FtDeviceItem& item : listed) {
                // Items with a note are in use and cannot be the one to open, so they do not count
                // towards ambiguity either.
                if (!item.note.empty() || item.description != wanted.description) continue;
                if (++matches == 1) match = &item;
            }
            // Two free interfaces with the same description would make the choice arbitrary, so
            // the user has to pick. Exactly one is accepted; with none, the status of the first
            // attempt is reported further down.
            if (matches >= 2) {
                return refuse(error, trText("无法打开记录中的设备（位置 ") + ftLocationText(wanted.locationId) +
                                         trText("），而清单中有 ") + std::to_string(matches) +
                                         trText(" 台设备描述串相同，无法确定是哪一块。请在「硬件配置/数据导入」页重新点"
                                                "「获取设备」并选择要使用的设备。"));
            }
            if (matches == 1) {
                // Location 0 makes the helper open by description this time, since the recorded
                // location has just failed.
                status = ftOpenInterface(api, wanted.description, 0, handle_);
                reidentified = handle_ != nullptr;
                actualLocation = match->locationId;
            }
        }
        if (!handle_) {
            return refuse(error, korvessan::trFmt("无法打开所选 FT4222H：%s（%s）", ftOpenFailText(status).c_str(),
                                                  wanted.label().c_str()));
        }
    }

    // Neither tuning call is required for streaming: a failure is only remembered and mentioned in
    // the detail text.
    const bool usbFailed = api.setUsbParameters(handle_, kUsbTransferBytes, kUsbTransferBytes) != 0;
    const bool latencyFailed = api.setLatencyTimer(handle_, kLatencyMs) != 0;

    uint8_t modeByte = 0;
    // A failed read and a byte above 3 both become unknown. An unknown mode does not refuse the
    // open here; the initialisation below then decides whether the chip can act as a slave.
    const FtChipMode chipMode =
        api.getChipMode(handle_, &modeByte) == 0 && modeByte <= 3 ? modeByte : kFtChipModeUnknown;
    if (chipMode != kFtChipModeUnknown && ftSelectableRoles(chipMode).empty())
        return refuse(error, ftChipModeText(chipMode) + trText("，不支持 SPI 从机模式"));

    const unsigned mhz = ftClockMhz(config_.sysClock);
    status = api.setClock(handle_, config_.sysClock);
    if (status != 0) {
        return refuse(error,
                      trText("设系统时钟 ") + std::to_string(mhz) + trText(" MHz 失败：") + ftStatusText(status));
    }
    status = api.spiSlaveInitEx(handle_, kFtSpiSlaveNoProtocol);
    if (status != 0) {
        const std::string mode = chipMode != kFtChipModeUnknown ? korvessan::trFmt("（MODE %u）", chipMode)
                                                                : trText("（未能读取 MODE，芯片拒绝了该操作）");
        return refuse(error, trText("初始化为 SPI 从机失败：") + ftStatusText(status) + mode);
    }
    // Set only after the initialisation succeeded: before this point refuse just closes the
    // handle, from here on it also uninitialises.
    initialised_ = true;
    const int cpol = cpolOf(config_.spiMode);
    const int cpha = cphaOf(config_.spiMode);
    const std::string phase = std::to_string(cpol) + "/" + std::to_string(cpha);
    status = api.spiSlaveSetMode(handle_, cpol, cpha);
    if (status != 0) {
        return refuse(error, trText("设置 SPI 相位（CPOL/CPHA = ") + phase + trText("）失败：") + ftStatusText(status));
    }
    api.spiReset(handle_);
    // The byte count covers one session, so it restarts with each open that gets this far.
    produced_.store(0, std::memory_order_relaxed);

    std::string detail = wanted.label() + trText("｜") + ftChipModeText(chipMode) + trText("｜系统时钟 ") +
                         std::to_string(mhz) + trText(" MHz｜相位 CPOL/CPHA ") + phase;
    if (usbFailed || latencyFailed) {
        detail += trText("｜USB 调优");
        if (usbFailed) detail += trText("（读请求尺寸设置失败，队列仍为默认 4 KB）");
        if (latencyFailed) detail += trText("（延迟计时器设置失败，仍为 16 ms）");
    }
    if (reidentified) {
        detail += trText("｜位置号已变化（记录为 ") + ftLocationText(wanted.locationId) + trText("，实际打开 ") +
                  ftLocationText(actualLocation) + trText("）：已按唯一匹配的描述串重新识别该设备");
    }
    detail_ = std::move(detail);
    return true;
}

// Returns when the buffer is full, when the queue runs empty after some bytes arrived, or at the
// deadline with nothing. With capacity 10000, 6000 bytes queued and a cap of 4096, it reads 4096,
// then 1904, finds the queue empty and returns true with got 6000, without waiting out the
// timeout.
bool Ft4222hSource::read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) {
    got = 0;
    if (!handle_ || !initialised_) return false;
    if (capacity == 0) return true;
    const FtApi& api = binding_->api;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint16_t pending = 0;
        if (const int status = api.spiSlaveGetRxStatus(handle_, &pending); status != 0) return failRead(status);
        if (pending == 0) {
            // Tested after the queue was looked at, so a timeout of 0 still collects bytes that
            // are already waiting.
            if (got > 0 || std::chrono::steady_clock::now() >= deadline) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Asking for no more than is queued and no more than fits keeps the library from writing
        // past the caller's buffer.
        uint32_t request = std::min<uint32_t>(pending, capacity - got);
        if (config_.perReadCap != 0) request = std::min(request, config_.perReadCap);
        request = std::min<uint32_t>(request, 65535);
        uint16_t delivered = 0;
        if (const int status = api.spiSlaveRead(handle_, buffer + got, static_cast<uint16_t>(request), &delivered);
            status != 0)
            return failRead(status);
        // The queue announced bytes but the read gave none. Leaving the loop avoids spinning here;
        // bytes from earlier rounds still count as a successful read.
        if (delivered == 0) return got > 0;
        // Bounds the reported count by the request, so got cannot pass capacity and capacity - got
        // cannot wrap around.
        delivered = static_cast<uint16_t>(std::min<uint32_t>(delivered, request));
        got += delivered;
        // Relaxed order is enough, because the counter is a plain total and no other data is
        // published through it.
        produced_.fetch_add(delivered, std::memory_order_relaxed);
        if (got >= capacity) return true;
    }
}

// Always answers false, so read can return its result directly. Only status and read calls that
// fail come through here.
bool Ft4222hSource::failRead(int32_t status) {
    readFailure_ = korvessan::trFmt("FT4222H 读取失败：%s（码 %d）", ftStatusText(status).c_str(), status);
    return false;
}

const char* Ft4222hSource::typeName() const { return korvessan::trText("FT4222H SPI 从机"); }

}  // namespace dsp
