#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/sources/ByteSource.h"

namespace dsp {

struct FtBinding;
struct FtApi;

enum class FtRole : uint8_t { SpiSlave = 0, SpiMaster = 1, I2cMaster = 2, I2cSlave = 3 };  // only SpiSlave works
using FtSysClock = uint8_t;  // library code: 0 = 60 MHz, 1 = 24, 2 = 48, 3 = 80
using FtSpiMode = uint8_t;   // 0..3: CPOL = mode >> 1, CPHA = mode & 1; above 3 acts as 0
using FtChipMode = uint8_t;  // 0..3 from the board's mode pins
constexpr FtChipMode kFtChipModeUnknown = 255;

// One FT4222 interface as the device list shows it.
struct FtDeviceItem {
    std::string description;
    std::string serial;
    uint32_t locationId = 0;
    bool dataInterface = false;
    FtChipMode chipMode = kFtChipModeUnknown;
    uint32_t rawMode = 0;  // the mode byte as read, before unknown values become 255
    std::string versionText;
    bool modeRead = false;
    std::string note;  // why the interface was not examined, or what failed; empty for a free interface

    // Description (or a placeholder), location, serial, and a mark on interfaces that carry no data.
    std::string label() const;
};

// Byte source of an FT4222H bridge that the board drives as SPI master.
class Ft4222hSource final : public IByteSource {
public:
    struct Config {
        std::string description;
        uint32_t locationId = 0;  // 0 = not recorded
        FtRole role = FtRole::SpiSlave;
        FtSysClock sysClock = 0;
        FtSpiMode spiMode = 0;
        uint32_t perReadCap = 4096;  // most bytes one library read asks for; 0 = no cap
    };

    Ft4222hSource();
    ~Ft4222hSource() override;

    void configure(const Config& config) { config_ = config; }
    bool open(std::string& error) override;
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs) override;
    void close() override;
    const char* typeName() const override;
    // The library's read call takes a 16-bit length.
    uint32_t maxReadChunkBytes() const override { return 65535; }
    std::string deviceDetail() const override { return detail_; }
    uint64_t producedBytes() const override { return produced_.load(std::memory_order_relaxed); }
    std::string readFailure() const override { return readFailure_; }

private:
    bool refuse(std::string& error, std::string message);
    // Records the library's status as the reason the read failed.
    bool failRead(int32_t status);

    Config config_;
    std::shared_ptr<const FtBinding> binding_;  // taken by open, so the calls stay loaded while in use
    void* handle_ = nullptr;
    bool initialised_ = false;
    std::atomic<uint64_t> produced_{0};
    std::string detail_;
    std::string readFailure_;  // written and read by the reading thread only
};

// Status codes of both libraries as sentences.
std::string ftStatusText(int32_t status);
// Why FT_OpenEx failed.
std::string ftOpenFailText(int32_t status);
std::string ftChipModeText(FtChipMode mode);
std::string ftRoleName(FtRole role);
// Roles the chip mode lets the interface be used in, of those this program implements.
std::vector<FtRole> ftSelectableRoles(FtChipMode mode);
// The interface carrying the data stream: "… A" of a chip with several interfaces, or a single one.
bool ftIsDataInterface(const std::string& description);
// The clock code in MHz.
unsigned ftClockMhz(FtSysClock clock);
// A location id as "0x%08X".
std::string ftLocationText(uint32_t locationId);
// FT4222 interfaces of the D2XX list. Devices other programs hold are counted in `busyCount`, not listed.
bool ftListDevices(std::vector<FtDeviceItem>& items, std::string& error, int* busyCount = nullptr);
bool ftListDevices(const FtApi& api, std::vector<FtDeviceItem>& items, std::string& error, int* busyCount);
// By location when one is recorded, else by description, else status 2 without a call.
int32_t ftOpenInterface(const FtApi& api, const std::string& description, uint32_t locationId, void*& handle);

}  // namespace dsp
