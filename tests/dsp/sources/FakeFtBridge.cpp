// A stand-in for the bridge maker's D2XX and LibFT4222 libraries, built as a shared library and loaded by the
// program's own loader. It answers like attached bridges and is steered through FakeFtBridge.h.

#include "tests/dsp/sources/FakeFtBridge.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/sources/FtLibrary.h"

namespace {

constexpr int kOk = 0;
constexpr int kInvalidHandle = 1;
constexpr int kNotFound = 2;
constexpr int kNotOpened = 3;
constexpr int kIoError = 4;

// One attached interface. Single entries are never removed: unplugging only clears present, so
// indexes and handles keep their meaning until fakeFtReset.
struct Device {
    std::string description;
    std::string serial;
    uint32_t locationId = 0;
    uint8_t rawChipMode = 0;
    // Kept as the test gave it. Bit 0 means another program holds the interface, while open below
    // records a handle given out by FT_OpenEx.
    uint32_t flags = 0;
    bool present = true;
    bool open = false;
    // Set by a successful FT4222_SPISlave_InitEx, cleared by FT4222_UnInitialize and FT_Close. The
    // other calls do not require it.
    bool initialised = false;
    std::deque<uint8_t> received;
    // Added to what the receive status reports, never to what a read delivers. It stays in force
    // until it is set again.
    uint16_t extra = 0;
};

// The whole state, shared by the steering functions and the loaded calls. Each of them holds mutex
// for its full body; the helpers below take no lock and expect it to be held already.
struct Bridge {
    std::mutex mutex;
    // Appending to a deque leaves references to existing elements valid; a vector could move its
    // elements and make open handles stale.
    std::deque<Device> devices;  // stable addresses: a handle is a device's address
    // Forced answers by call name. Normal behaviour is the absence of an entry, not a stored zero.
    std::map<std::string, int> statuses;
    std::map<std::string, int> calls;
    std::map<std::string, int64_t> last;
    std::string lastOpenDescription;
    dsp::FtVersions versions{0x01020304, 0x00010203};
    uint32_t d2xxVersion = 0x00010428;
    uint16_t maxTransfer = 512;
};

// Built on first use, so the order in which static objects are initialised does not matter.
Bridge& bridge() {
    static Bridge instance;
    return instance;
}

// Counts the call and answers a forced status, if any.
int enter(Bridge& b, const char* call) {
    // Counted before the forced status is looked up, so a call that is made to fail still shows in
    // fakeFtCalls.
    ++b.calls[call];
    const auto forced = b.statuses.find(call);
    return forced == b.statuses.end() ? kOk : forced->second;
}

// Compares addresses and never dereferences the handle, so a null, unknown or already closed one
// simply yields nullptr. An unplugged device is still found while it is open.
Device* deviceOf(Bridge& b, dsp::FtHandle handle) {
    for (Device& device : b.devices)
        if (&device == handle && device.open) return &device;
    return nullptr;
}

// A call on an open handle: forced status, then an unplugged or unknown handle.
int onHandle(Bridge& b, const char* call, dsp::FtHandle handle, Device*& device) {
    // On a forced status device stays as the caller passed it, so callers may use it only after
    // kOk.
    if (const int status = enter(b, call)) return status;
    device = deviceOf(b, handle);
    if (!device) return kInvalidHandle;
    return device->present ? kOk : kIoError;
}

}  // namespace

extern "C" {

// Drops all devices, which makes earlier handles and indexes invalid. The versions and the
// transfer size repeat the initialisers in Bridge and have to be kept equal to them.
void fakeFtReset() {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.devices.clear();
    b.statuses.clear();
    b.calls.clear();
    b.last.clear();
    b.lastOpenDescription.clear();
    b.versions = {0x01020304, 0x00010203};
    b.d2xxVersion = 0x00010428;
    b.maxTransfer = 512;
}

int fakeFtAddDevice(const char* description, const char* serial, uint32_t locationId, uint8_t rawChipMode,
                    uint32_t flags) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device device;
    device.description = description;
    device.serial = serial;
    device.locationId = locationId;
    device.rawChipMode = rawChipMode;
    device.flags = flags;
    b.devices.push_back(std::move(device));
    // The new device is the last one, so its index is the size less one: the first device added
    // gets 0.
    return static_cast<int>(b.devices.size()) - 1;
}

void fakeFtSetStatus(const char* call, int status) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (status == kOk) {
        b.statuses.erase(call);
    } else {
        b.statuses[call] = status;
    }
}

int fakeFtCalls(const char* call) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    const auto it = b.calls.find(call);
    // Uses find so that asking about a call does not create an entry; a call never made counts as
    // 0.
    return it == b.calls.end() ? 0 : it->second;
}

int64_t fakeFtLast(const char* what) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    const auto it = b.last.find(what);
    // Nothing recorded under that name gives -1, which an unsigned argument widened to 64 bits can
    // never equal.
    return it == b.last.end() ? -1 : it->second;
}

const char* fakeFtLastOpenDescription() {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    // Points into the shared state, so the text has to be used before the next open by description
    // or reset changes it.
    return b.lastOpenDescription.c_str();
}

void fakeFtSetVersions(uint32_t chip, uint32_t library, uint32_t d2xx) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.versions = {chip, library};
    b.d2xxVersion = d2xx;
}

void fakeFtSetMaxTransfer(uint16_t size) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.maxTransfer = size;
}

void fakeFtPushReceived(int device, const uint8_t* data, uint32_t size) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    // Appended at the end, so reads deliver the bytes in the order they were pushed.
    b.devices.at(device).received.insert(b.devices.at(device).received.end(), data, data + size);
}

void fakeFtAnnounceExtra(int device, uint16_t extra) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.devices.at(device).extra = extra;
}

void fakeFtUnplug(int device) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    // open is left alone: the handle still resolves, onHandle answers kIoError for it, and
    // FT_Close can still release it.
    b.devices.at(device).present = false;
}

void fakeFtMove(int device, uint32_t locationId) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    // An open handle goes on working; only a later open by the old location finds nothing.
    b.devices.at(device).locationId = locationId;
}

bool fakeFtIsOpen(int device) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.devices.at(device).open;
}

bool fakeFtIsInitialised(int device) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.devices.at(device).initialised;
}

// ---- the calls the program loads

int FT_CreateDeviceInfoList(uint32_t* count) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (const int status = enter(b, "FT_CreateDeviceInfoList")) return status;
    *count = static_cast<uint32_t>(
        std::count_if(b.devices.begin(), b.devices.end(), [](const Device& d) { return d.present; }));
    return kOk;
}

// count carries the room in nodes on the way in and the number filled on the way out. With room
// for one and three devices present, one node is written.
int FT_GetDeviceInfoList(dsp::FtListNode* nodes, uint32_t* count) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (const int status = enter(b, "FT_GetDeviceInfoList")) return status;
    uint32_t written = 0;
    for (const Device& device : b.devices) {
        if (!device.present || written >= *count) continue;
        dsp::FtListNode& node = nodes[written++];
        // Bit 0 is reported for either holder, but only the flag set by the test hides the
        // remaining fields.
        node.flags = device.flags | (device.open ? 1u : 0u);
        // What D2XX tells of an interface another program holds: only that it is open.
        if (device.flags & 1u) continue;
        // Fields are written only as far as there is something to tell. A held interface or a
        // short text leaves the rest of the node as the caller passed it, so the caller has to
        // clear the nodes beforehand.
        node.locationId = device.locationId;
        // A text may fill its whole field without a terminating zero.
        std::memcpy(node.serial, device.serial.data(), std::min(device.serial.size(), sizeof node.serial));
        std::memcpy(node.description, device.description.data(),
                    std::min(device.description.size(), sizeof node.description));
    }
    *count = written;
    return kOk;
}

// identity is either a location number carried in the pointer value, such as 0x1234, or a pointer
// to a terminated description, depending on flags.
int FT_OpenEx(void* identity, uint32_t flags, dsp::FtHandle* handle) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    *handle = nullptr;
    // Recorded ahead of the forced status, so a test can see how a refused open was requested.
    b.last["open.flags"] = flags;
    if (flags == dsp::kFtOpenByLocation)
        b.last["open.location"] = static_cast<int64_t>(reinterpret_cast<uintptr_t>(identity));
    if (flags == dsp::kFtOpenByDescription) b.lastOpenDescription = static_cast<const char*>(identity);
    if (const int status = enter(b, "FT_OpenEx")) return status;
    for (Device& device : b.devices) {
        if (!device.present) continue;
        // Any flag other than the location one compares descriptions, and identity must then be a
        // readable string.
        const bool match = flags == dsp::kFtOpenByLocation
                               ? device.locationId == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(identity))
                               : device.description == static_cast<const char*>(identity);
        if (!match) continue;
        // The first match decides. If it is taken the search ends here, even when a later device
        // has the same description.
        if (device.open || (device.flags & 1u)) return kNotOpened;
        device.open = true;
        *handle = &device;
        return kOk;
    }
    return kNotFound;
}

// The sizes are recorded before the handle is checked, so fakeFtLast shows them even if the call
// fails.
int FT_SetUSBParameters(dsp::FtHandle handle, uint32_t receiveBytes, uint32_t sendBytes) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.last["usb.in"] = receiveBytes;
    b.last["usb.out"] = sendBytes;
    Device* device = nullptr;
    return onHandle(b, "FT_SetUSBParameters", handle, device);
}

int FT_SetLatencyTimer(dsp::FtHandle handle, uint8_t milliseconds) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.last["latency"] = milliseconds;
    Device* device = nullptr;
    return onHandle(b, "FT_SetLatencyTimer", handle, device);
}

int FT_GetLibraryVersion(uint32_t* version) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (const int status = enter(b, "FT_GetLibraryVersion")) return status;
    *version = b.d2xxVersion;
    return kOk;
}

int FT_Close(dsp::FtHandle handle) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    // Only counts: the result is dropped, so a status forced for FT_Close has no effect and an
    // open handle is released even after unplugging.
    enter(b, "FT_Close");
    Device* device = deviceOf(b, handle);
    // A second close ends here, because deviceOf accepts open devices only.
    if (!device) return kInvalidHandle;
    device->open = false;
    device->initialised = false;
    return kOk;
}

// Hands out the raw value unchecked, so a test can present modes outside the known range.
int FT4222_GetChipMode(dsp::FtHandle handle, uint8_t* mode) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device* device = nullptr;
    if (const int status = onHandle(b, "FT4222_GetChipMode", handle, device)) return status;
    *mode = device->rawChipMode;
    return kOk;
}

int FT4222_GetVersion(dsp::FtHandle handle, dsp::FtVersions* versions) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device* device = nullptr;
    if (const int status = onHandle(b, "FT4222_GetVersion", handle, device)) return status;
    *versions = b.versions;
    return kOk;
}

int FT4222_GetMaxTransferSize(dsp::FtHandle handle, uint16_t* size) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device* device = nullptr;
    if (const int status = onHandle(b, "FT4222_GetMaxTransferSize", handle, device)) return status;
    *size = b.maxTransfer;
    return kOk;
}

int FT4222_SetClock(dsp::FtHandle handle, int clock) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.last["clock"] = clock;
    Device* device = nullptr;
    return onHandle(b, "FT4222_SetClock", handle, device);
}

int FT4222_SPISlave_InitEx(dsp::FtHandle handle, int protocol) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.last["protocol"] = protocol;
    Device* device = nullptr;
    if (const int status = onHandle(b, "FT4222_SPISlave_InitEx", handle, device)) return status;
    // Comes after onHandle, so a forced status wins over the refusal by mode. Either way
    // initialised stays false.
    if (device->rawChipMode == 1 || device->rawChipMode == 2) return 1003;  // no slave in these modes
    device->initialised = true;
    return kOk;
}

int FT4222_SPISlave_SetMode(dsp::FtHandle handle, int cpol, int cpha) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.last["cpol"] = cpol;
    b.last["cpha"] = cpha;
    Device* device = nullptr;
    return onHandle(b, "FT4222_SPISlave_SetMode", handle, device);
}

// The sum is capped because pending has 16 bits: 65000 received and 1000 extra give 65535, where a
// plain cast would wrap to 464.
int FT4222_SPISlave_GetRxStatus(dsp::FtHandle handle, uint16_t* pending) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device* device = nullptr;
    if (const int status = onHandle(b, "FT4222_SPISlave_GetRxStatus", handle, device)) return status;
    *pending = static_cast<uint16_t>(std::min<size_t>(device->received.size() + device->extra, 65535));
    return kOk;
}

int FT4222_SPISlave_Read(dsp::FtHandle handle, uint8_t* buffer, uint16_t request, uint16_t* got) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.last["read.request"] = request;
    Device* device = nullptr;
    if (const int status = onHandle(b, "FT4222_SPISlave_Read", handle, device)) return status;
    // An empty queue is no error: the call succeeds with got at 0. Together with extra this
    // produces bytes that are announced but never delivered.
    const size_t count = std::min<size_t>(request, device->received.size());
    std::copy_n(device->received.begin(), count, buffer);
    // Removed only after copying, so the next read continues behind them: a request of 100 from
    // 250 queued bytes leaves 150.
    device->received.erase(device->received.begin(), device->received.begin() + static_cast<std::ptrdiff_t>(count));
    *got = static_cast<uint16_t>(count);
    return kOk;
}

int FT4222_SPI_Reset(dsp::FtHandle handle) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device* device = nullptr;
    return onHandle(b, "FT4222_SPI_Reset", handle, device);
}

int FT4222_UnInitialize(dsp::FtHandle handle) {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device* device = nullptr;
    // On an unplugged device this returns before the flag is cleared; FT_Close then clears it.
    if (const int status = onHandle(b, "FT4222_UnInitialize", handle, device)) return status;
    // The handle stays open and still needs FT_Close.
    device->initialised = false;
    return kOk;
}
}
