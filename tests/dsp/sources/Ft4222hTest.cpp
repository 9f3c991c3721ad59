#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "dsp/sources/Ft4222h.h"
#include "tests/dsp/sources/FtBridgeFixture.h"

namespace {

using dsp::Ft4222hSource;
using dsp::FtRole;

// Expected texts are written out here instead of being fetched from the code under test, so a
// changed wording fails.
const char kMode0[] = "MODE0：1 路 SPI/I2C + 1 路 GPIO（能做 SPI 从机）";
const char kModeUnknown[] = "MODE 读不到（或读回来的值不在 0~3）";
const char kAbsent[] = "系统中不存在该设备（未插入，或记录的身份已失效；更换 USB 口会改变位置号）";

TEST(FtTexts, StatusOpenFailureAndChipModeTexts) {
    const struct {
        int32_t status;
        const char* text;
    } statuses[] = {
        {0, "正常"},
        {1, "设备已不存在（已拔出或句柄失效）"},
        {4, "设备已不存在（已拔出或句柄失效）"},
        {3, "该设备未按当前角色初始化，或初始化失败"},
        {5, "系统资源不足（USB 栈或内存）"},
        {16, "参数无效"},
        {1011, "传输失败（线路不稳定或超时过短）"},
        {17, "该板卡的 MODE 引脚配置不支持此操作"},
        {1021, "该板卡的 MODE 引脚配置不支持此操作"},
        {19, "设备清单尚未建立（须先执行枚举）"},
        {1009, "传入了空指针（程序错误，非设备错误）"},
        {1010, "单次请求超过芯片上限"},
        {-1, "未知错误"},
        {18, "未知错误"},
        {1002, "未知错误"},
    };
    for (const auto& s : statuses) EXPECT_EQ(dsp::ftStatusText(s.status), s.text) << s.status;

    // The same code can read differently when it comes from an open: 3 is a missing initialisation
    // in ftStatusText but an occupied device here. Code 16 keeps its general text.
    EXPECT_EQ(dsp::ftOpenFailText(1), "无法打开：该设备被其他程序占用，或句柄已失效");
    EXPECT_EQ(dsp::ftOpenFailText(3), "无法打开：该设备被其他程序占用，或句柄已失效");
    EXPECT_EQ(dsp::ftOpenFailText(2), kAbsent);
    EXPECT_EQ(dsp::ftOpenFailText(4), "无法打开：USB 链路不通（线缆、端口或驱动）");
    EXPECT_EQ(dsp::ftOpenFailText(5), "无法打开：系统资源不足（USB 栈或内存）");
    EXPECT_EQ(dsp::ftOpenFailText(16), "参数无效");

    EXPECT_EQ(dsp::ftChipModeText(0), kMode0);
    EXPECT_EQ(dsp::ftChipModeText(2), "MODE2：4 路 SPI 主机（做不了从机，也没有 GPIO）");
    // 4 is the first value past the valid modes 0 to 3.
    EXPECT_EQ(dsp::ftChipModeText(4), kModeUnknown);
    EXPECT_EQ(dsp::ftChipModeText(255), kModeUnknown);

    // Only modes 0 and 3 offer the slave role. An unreadable mode offers none, although an open
    // with such a mode still goes ahead, as the detail test below shows.
    for (dsp::FtChipMode mode : {1, 2, 4, 255}) EXPECT_TRUE(dsp::ftSelectableRoles(mode).empty()) << int(mode);
    for (dsp::FtChipMode mode : {0, 3}) EXPECT_EQ(dsp::ftSelectableRoles(mode), std::vector<FtRole>{FtRole::SpiSlave});
    EXPECT_EQ(dsp::ftRoleName(FtRole::I2cMaster), "I2C（主机）");
    // A value outside the enumeration still yields a name.
    EXPECT_EQ(dsp::ftRoleName(static_cast<FtRole>(9)), "I2C（从机）");
}

TEST(FtTexts, DataInterfaceRuleAndLabel) {
    const struct {
        const char* description;
        bool data;
    } cases[] = {{"FT4222 A", true}, {"FT4222 a", true}, {"FT4222 B", false}, {"FT4222 D", false}, {"FT4222", true},
                 {"FT4222H", true},  {"A", true},        {" A", true},        {" B", false},       {"", true}};
    // Only a final channel letter such as B or D rules an interface out. Descriptions without such
    // a letter count as data interfaces, even an empty one.
    for (const auto& c : cases) EXPECT_EQ(dsp::ftIsDataInterface(c.description), c.data) << c.description;

    dsp::FtDeviceItem item;
    item.locationId = 0xABC;
    // A fresh item has neither texts nor the data mark, and the label says both. The location is
    // padded to eight hex digits, and the serial part is left out when empty.
    EXPECT_EQ(item.label(), "（无法读取描述串） 位置 0x00000ABC（非数据流接口）");
    item.description = "FT4222 A";
    item.serial = "A1B2";
    item.dataInterface = true;
    EXPECT_EQ(item.label(), "FT4222 A 位置 0x00000ABC  SN A1B2");
}

// The remaining settings keep their defaults, which appear in the expected texts as the SPI slave
// role, 60 MHz and CPOL/CPHA 0/0. A location of 0 means none is recorded.
Ft4222hSource::Config bridgeConfig(const char* description, uint32_t location) {
    Ft4222hSource::Config config;
    config.description = description;
    config.locationId = location;
    return config;
}

class Ft4222hSourceTest : public kvtest::FtBridge {};

TEST_F(Ft4222hSourceTest, OpensAsSpiSlaveAndReleasesOnClose) {
    const int device = fakeFtAddDevice("FT4222 A", "SN7", 0x1234, 0, 0);
    Ft4222hSource source;
    Ft4222hSource::Config config = bridgeConfig("FT4222 A", 0x1234);
    config.sysClock = 3;
    // CPOL is the upper bit of the mode and CPHA the lower: 3 gives 1/1, while 2 gives 1/0.
    config.spiMode = 3;
    source.configure(config);
    EXPECT_EQ(source.deviceDetail(), "");
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(source.deviceDetail(),
              std::string("FT4222 A 位置 0x00001234｜") + kMode0 + "｜系统时钟 80 MHz｜相位 CPOL/CPHA 1/1");
    // 4 opens by location; the open without a recorded location further down uses 2, by
    // description.
    EXPECT_EQ(fakeFtLast("open.flags"), 4);
    EXPECT_EQ(fakeFtLast("open.location"), 0x1234);
    EXPECT_EQ(fakeFtLast("usb.in"), 65536);
    EXPECT_EQ(fakeFtLast("usb.out"), 65536);
    EXPECT_EQ(fakeFtLast("latency"), 2);
    EXPECT_EQ(fakeFtLast("clock"), 3);
    EXPECT_EQ(fakeFtLast("protocol"), 1);
    EXPECT_EQ(fakeFtLast("cpol"), 1);
    EXPECT_EQ(fakeFtLast("cpha"), 1);
    EXPECT_EQ(fakeFtCalls("FT4222_SPI_Reset"), 1);
    EXPECT_TRUE(fakeFtIsInitialised(device));
    EXPECT_STREQ(source.typeName(), "FT4222H SPI 从机");
    EXPECT_EQ(source.maxReadChunkBytes(), 65535u);
    EXPECT_FALSE(source.write(nullptr, 0).ok);  // the engine never sends to this kind

    source.close();
    EXPECT_FALSE(fakeFtIsOpen(device));
    EXPECT_EQ(fakeFtCalls("FT4222_UnInitialize"), 1);
    // Closing twice is allowed and must not reach the library again, hence the single FT_Close.
    source.close();
    EXPECT_EQ(fakeFtCalls("FT_Close"), 1);
    EXPECT_FALSE(source.deviceDetail().empty());  // kept for the run description

    source.configure(bridgeConfig("FT4222 A", 0));  // no location recorded: by description
    ASSERT_TRUE(source.open(error)) << error;
    EXPECT_EQ(fakeFtLast("open.flags"), 2);
    EXPECT_STREQ(fakeFtLastOpenDescription(), "FT4222 A");
}

TEST_F(Ft4222hSourceTest, DetailNotesOfAnOpenThatStillWorks) {
    const struct {
        uint8_t rawMode;
        dsp::FtSpiMode spiMode;
        const char* failing[2];
        std::string detail;
    } cases[] = {
        {3, 5, {nullptr, nullptr}, "｜MODE3：只有 1 路 SPI/I2C（能做 SPI 从机）｜系统时钟 60 MHz｜相位 CPOL/CPHA 0/0"},
        {7, 2, {nullptr, nullptr}, std::string("｜") + kModeUnknown + "｜系统时钟 60 MHz｜相位 CPOL/CPHA 1/0"},
        {0,
         1,
         {"FT_SetLatencyTimer", nullptr},
         std::string("｜") + kMode0 +
             "｜系统时钟 60 MHz｜相位 CPOL/CPHA 0/1｜USB 调优（延迟计时器设置失败，仍为 16 ms）"},
        {0,
         0,
         {"FT_SetUSBParameters", "FT_SetLatencyTimer"},
         std::string("｜") + kMode0 +
             "｜系统时钟 60 MHz｜相位 CPOL/CPHA 0/0｜USB 调优（读请求尺寸设置失败，队列仍为默认 4 KB）"
             "（延迟计时器设置失败，仍为 16 ms）"},
    };
    // The first two rows hold values out of range. Phase mode 5 falls back to 0/0, although its
    // low bits alone would give 0/1, and raw mode 7 is reported as unreadable without stopping the
    // open. The other rows show that failed tuning calls only add notes, in a fixed order.
    for (const auto& c : cases) {
        fakeFtReset();
        fakeFtAddDevice("FT4222", "", 0x10, c.rawMode, 0);
        // Unused slots are null. Status 4 would end the open in other calls, but not in these two.
        for (const char* call : c.failing)
            if (call) fakeFtSetStatus(call, 4);
        Ft4222hSource source;
        Ft4222hSource::Config config = bridgeConfig("FT4222", 0x10);
        config.spiMode = c.spiMode;
        source.configure(config);
        std::string error;
        ASSERT_TRUE(source.open(error)) << error;
        EXPECT_EQ(source.deviceDetail(), "FT4222 位置 0x00000010" + c.detail);
    }
}

TEST_F(Ft4222hSourceTest, RefusalsLeaveTheBridgeClosed) {
    const std::string label = "FT4222 A 位置 0x00000020";
    const struct {
        uint8_t rawMode;
        FtRole role;
        const char* failing;
        int status;
        std::string message;
    } cases[] = {
        {0, FtRole::SpiMaster, nullptr, 0, "当前版本尚未接入该协议：仅支持 SPI（从机）"},
        {2, FtRole::SpiSlave, nullptr, 0, "MODE2：4 路 SPI 主机（做不了从机，也没有 GPIO），不支持 SPI 从机模式"},
        {1, FtRole::SpiSlave, nullptr, 0,
         "MODE1：3 路 SPI 主机 + GPIO（做不了从机，也做不了 I2C），不支持 SPI 从机模式"},
        {0, FtRole::SpiSlave, "FT4222_SetClock", 1000, "设系统时钟 60 MHz 失败：该板卡的 MODE 引脚配置不支持此操作"},
        {0, FtRole::SpiSlave, "FT4222_SPISlave_InitEx", 1003,
         "初始化为 SPI 从机失败：该板卡的 MODE 引脚配置不支持此操作（MODE 0）"},
        {9, FtRole::SpiSlave, "FT4222_SPISlave_InitEx", 4,
         "初始化为 SPI 从机失败：设备已不存在（已拔出或句柄失效）（未能读取 MODE，芯片拒绝了该操作）"},
        {0, FtRole::SpiSlave, "FT4222_SPISlave_SetMode", 6, "设置 SPI 相位（CPOL/CPHA = 0/0）失败：参数无效"},
        {0, FtRole::SpiSlave, "FT_OpenEx", 3,
         "无法打开所选 FT4222H：无法打开：该设备被其他程序占用，或句柄已失效（" + label + "）"},
    };
    // Raw mode 9 is out of range, so the open gets as far as the slave initialisation, and its
    // failure text says the mode could not be read instead of naming one.
    for (const auto& c : cases) {
        fakeFtReset();
        const int device = fakeFtAddDevice("FT4222 A", "", 0x20, c.rawMode, 0);
        if (c.failing) fakeFtSetStatus(c.failing, c.status);
        Ft4222hSource source;
        Ft4222hSource::Config config = bridgeConfig("FT4222 A", 0x20);
        config.role = c.role;
        source.configure(config);
        std::string error;
        EXPECT_FALSE(source.open(error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(fakeFtIsOpen(device));
        // The bool stands for a count of 1 or 0. Only a failure while setting the phase comes
        // after a successful initialisation, so only then is there something to undo.
        EXPECT_EQ(fakeFtCalls("FT4222_UnInitialize"), c.failing && std::string(c.failing) == "FT4222_SPISlave_SetMode");
        if (c.role != FtRole::SpiSlave) {
            EXPECT_EQ(fakeFtCalls("FT_OpenEx"), 0);  // refused before any call
        }
        uint8_t byte = 0;
        uint32_t got = 1;
        // A failed open must leave the source unreadable rather than half open.
        EXPECT_FALSE(source.read(&byte, 1, got, 0));
        EXPECT_EQ(source.deviceDetail(), "");
    }

    // Never configured, so there is neither a location nor a description to try.
    Ft4222hSource unselected;
    std::string error;
    EXPECT_FALSE(unselected.open(error));
    EXPECT_EQ(error, "尚未选定 FT4222H 接口：到波形显示页侧边栏的「运行控制」里按「获取设备」，再选择一项。");
}

TEST_F(Ft4222hSourceTest, FindsAMovedBridgeByItsDescription) {
    const int device = fakeFtAddDevice("FT4222 A", "S1", 0x2222, 0, 0);
    // Has a different description, so the search for "FT4222 A" still finds exactly one candidate.
    fakeFtAddDevice("FT4222 B", "S1", 0x2223, 0, 0);
    Ft4222hSource source;
    source.configure(bridgeConfig("FT4222 A", 0x1111));
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    EXPECT_TRUE(fakeFtIsOpen(device));
    const std::string detail = source.deviceDetail();
    const std::string note =
        "｜位置号已变化（记录为 0x00001111，实际打开 0x00002222）：已按唯一匹配的描述串重新识别该设备";
    // Checked first, because the subtraction below would wrap around for a shorter detail.
    ASSERT_GE(detail.size(), note.size());
    EXPECT_EQ(detail.substr(detail.size() - note.size()), note);
    EXPECT_EQ(detail.find("FT4222 A 位置 0x00001111"), 0u);  // the label of the recorded interface

    source.close();
    ASSERT_TRUE(source.open(error)) << error;  // the recorded location is tried again first
    // Two attempts for each of the two opens: location 0x1111 is not found, then the bridge is
    // opened where its description was listed. The new location is not remembered for the next
    // open.
    EXPECT_EQ(fakeFtCalls("FT_OpenEx"), 4);

    source.close();
    fakeFtUnplug(device);
    // Neither the location nor the description finds anything now, and the remaining "FT4222 B"
    // must not be taken instead.
    EXPECT_FALSE(source.open(error));
    EXPECT_EQ(error, std::string("无法打开所选 FT4222H：") + kAbsent + "（FT4222 A 位置 0x00001111）");
}

TEST_F(Ft4222hSourceTest, TwoBridgesWithTheRecordedDescriptionAreNotGuessed) {
    fakeFtAddDevice("FT4222 A", "S1", 0x2222, 0, 0);
    fakeFtAddDevice("FT4222 A", "S2", 0x3333, 0, 0);
    Ft4222hSource source;
    source.configure(bridgeConfig("FT4222 A", 0x1111));
    std::string error;
    // An open by description alone would take the first match, 0x2222. The source has to refuse
    // and say how many candidates there are.
    EXPECT_FALSE(source.open(error));
    EXPECT_EQ(error,
              "无法打开记录中的设备（位置 0x00001111），而清单中有 2 台设备描述串相同，无法确定是哪一块。"
              "请在「硬件配置/数据导入」页重新点「获取设备」并选择要使用的设备。");
}

// Gives each reading test one attached bridge at 0x44 and a source that is still closed, so that a
// test can choose the cap or read before opening.
class Ft4222hReadTest : public kvtest::FtBridge {
protected:
    void SetUp() override {
        kvtest::FtBridge::SetUp();
        device_ = fakeFtAddDevice("FT4222 A", "", 0x44, 0, 0);
    }
    // cap limits a single library read, not the whole call to read. A failed assertion leaves only
    // this helper, and the calling test runs on.
    void openWithCap(uint32_t cap) {
        Ft4222hSource::Config config = bridgeConfig("FT4222 A", 0x44);
        config.perReadCap = cap;
        source_.configure(config);
        std::string error;
        ASSERT_TRUE(source_.open(error)) << error;
    }
    void push(size_t count) {
        std::vector<uint8_t> bytes(count);
        // Values continue from the previous push and wrap at 256, so after 300 bytes the next one
        // is 44. A lost, repeated or swapped byte then shows up in the comparison.
        std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(pushed_));
        pushed_ += count;
        fakeFtPushReceived(device_, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    int device_ = -1;
    // Has to return to 0 whenever the bridge is reset, or the bytes no longer match their index.
    size_t pushed_ = 0;
    Ft4222hSource source_;
    uint8_t buffer_[4096] = {};
    uint32_t got_ = 0;
};

TEST_F(Ft4222hReadTest, WaitsOnlyForTheFirstBytes) {
    uint32_t got = 5;
    // got has to be cleared even on failure, so the caller does not take 5 stale bytes for data.
    EXPECT_FALSE(source_.read(buffer_, sizeof buffer_, got, 0));  // never opened
    EXPECT_EQ(got, 0u);
    openWithCap(4096);
    // Without room in the buffer there is nothing to wait for: the call succeeds at once, despite
    // the 100 ms allowed.
    EXPECT_TRUE(source_.read(buffer_, 0, got, 100));
    EXPECT_EQ(fakeFtCalls("FT4222_SPISlave_GetRxStatus"), 0);

    EXPECT_TRUE(source_.read(buffer_, sizeof buffer_, got, 0));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(fakeFtCalls("FT4222_SPISlave_GetRxStatus"), 1);  // asked once

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(source_.read(buffer_, sizeof buffer_, got, 20));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, 0u);
    // No data within the time limit is a success with zero bytes, and the whole time has to pass
    // first.
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
    // Leaves out the one poll made by the read without waiting time.
    const int polls = fakeFtCalls("FT4222_SPISlave_GetRxStatus") - 1;
    EXPECT_GE(polls, 2);   // polls again and again,
    // Twenty sleeps of 1 ms allow about 21 polls. The lower bound is loose because a sleep may
    // last much longer than asked.
    EXPECT_LE(polls, 22);  // sleeping a millisecond in between rather than spinning

    push(300);
    EXPECT_TRUE(source_.read(buffer_, sizeof buffer_, got, 20));
    // What is there gets returned; the call does not hold out for a full buffer of 4096.
    EXPECT_EQ(got, 300u);
    for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(buffer_[i], static_cast<uint8_t>(i));
    EXPECT_EQ(source_.producedBytes(), 300u);
}

TEST_F(Ft4222hReadTest, RequestsFollowCapacityAndCap) {
    const struct {
        uint32_t cap;
        uint32_t capacity;
        size_t pending;
        uint32_t got;
        int reads;
        int64_t lastRequest;
    } cases[] = {
        {100, 4096, 250, 250, 3, 50},  // 100, 100, 50
        {0, 4096, 250, 250, 1, 250},   // no cap: all that is pending
        {4096, 120, 250, 120, 1, 120},
        {64, 100, 250, 100, 2, 36},  // 64, 36
    };
    // Each request is the smallest of the cap, the room left and the bytes pending. In the last
    // row 64 are read, then 100 - 64 = 36, and 150 stay queued. The read counts also show that no
    // further read follows once the queue is empty or the buffer full.
    for (const auto& c : cases) {
        fakeFtReset();
        device_ = fakeFtAddDevice("FT4222 A", "", 0x44, 0, 0);
        pushed_ = 0;
        openWithCap(c.cap);
        push(c.pending);
        uint32_t got = 0;
        ASSERT_TRUE(source_.read(buffer_, c.capacity, got, 20));
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(fakeFtCalls("FT4222_SPISlave_Read"), c.reads) << c.cap;
        EXPECT_EQ(fakeFtLast("read.request"), c.lastRequest);
        for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(buffer_[i], static_cast<uint8_t>(i));
        // Closed while the device still exists; after the reset at the top of the loop its handle
        // would be invalid.
        source_.close();
    }
}

TEST_F(Ft4222hReadTest, AnnouncedBytesThatNeverCome) {
    openWithCap(100);
    fakeFtAnnounceExtra(device_, 10);
    uint32_t got = 0;
    // The status promises 10 bytes, but the read delivers none. With nothing gathered so far, that
    // counts as a failure.
    EXPECT_FALSE(source_.read(buffer_, sizeof buffer_, got, 20));  // nothing got in this call
    EXPECT_EQ(got, 0u);
    push(150);
    // The extra still applies, so 160 bytes are announced. The first request brings 100, the next
    // finds only 50, and running dry after that must not discard them.
    EXPECT_TRUE(source_.read(buffer_, sizeof buffer_, got, 20));  // keeps what came before the empty read
    EXPECT_EQ(got, 150u);
    EXPECT_EQ(source_.producedBytes(), 150u);
}

TEST_F(Ft4222hReadTest, UnpluggingMidRun) {
    openWithCap(4096);
    push(64);
    uint32_t got = 0;
    ASSERT_TRUE(source_.read(buffer_, sizeof buffer_, got, 20));
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(source_.readFailure(), "");
    fakeFtUnplug(device_);
    EXPECT_FALSE(source_.read(buffer_, sizeof buffer_, got, 20));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(source_.readFailure(), "FT4222H 读取失败：" + dsp::ftStatusText(4) + "（码 4）");  // says why
    source_.close();
    // With the bridge gone, uninitialising it can only fail, yet the handle still has to be given
    // back to the library.
    EXPECT_FALSE(fakeFtIsOpen(device_));

    std::string error;
    EXPECT_FALSE(source_.open(error));  // a failed open keeps count and detail
    EXPECT_EQ(source_.producedBytes(), 64u);
    EXPECT_FALSE(source_.deviceDetail().empty());
}

}  // namespace
