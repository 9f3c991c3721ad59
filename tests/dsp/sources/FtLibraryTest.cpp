/*
 * Checks how the bridge libraries are chosen by name and loaded, and what callers are told when
 * that fails. ftUseLibraries sets the names, ftBinding gives the loaded result or an error
 * sentence, and listing, presence, probing and opening must pass that sentence on unchanged. An
 * open source keeps the binding it started with.
 */
#include <gtest/gtest.h>

#include "dsp/sources/FtDevices.h"
#include "dsp/sources/FtLibrary.h"
#include "tests/dsp/sources/FakeFtBridge.h"

namespace {

class FtLibraryTest : public ::testing::Test {
protected:
    // The chosen names outlast a test, so the defaults are put back.
    void TearDown() override { dsp::ftUseLibraries({}); }
};

// What listing, presence, probing and opening say while the libraries cannot be used.
void expectNotInstalled(const std::string& sentence) {
    std::vector<dsp::FtDeviceItem> items;
    std::string error;
    EXPECT_FALSE(dsp::ftListDevices(items, error));
    EXPECT_EQ(error, sentence);
    EXPECT_FALSE(dsp::ftEnumerate(items, error));
    EXPECT_EQ(error, sentence);
    dsp::FtDeviceItem item;
    item.description = "FT4222 A";
    const dsp::FtPresence presence = dsp::ftCheckPresence(item);
    EXPECT_FALSE(presence.present);
    EXPECT_EQ(presence.note, sentence);
    const dsp::FtProbeResult probe = dsp::ftProbe(item, dsp::FtRole::SpiSlave, 0, 0);
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.failedStep, "加载驱动库");
    EXPECT_EQ(probe.summary, sentence);
    dsp::Ft4222hSource source;
    source.configure({"FT4222 A", 0x10});
    EXPECT_FALSE(source.open(error));
    EXPECT_EQ(error, sentence);
}

TEST_F(FtLibraryTest, TheProgramLoadsBareNamesFromTheSystemPath) {
    const dsp::FtLibraryNames names;
    EXPECT_EQ(names.d2xx, "libftd2xx.so");
    EXPECT_EQ(names.ft4222, "libft4222.so");
    EXPECT_EQ(names.directory, "");
}

TEST_F(FtLibraryTest, AMissingLibraryIsNotInstalled) {
    dsp::ftUseLibraries({"libkv-no-d2xx.so", "libkv-no-ft4222.so", ""});
    const auto binding = dsp::ftBinding();
    EXPECT_FALSE(binding->installed);
    // Matching at position 0 makes rfind a prefix test; the text after the bracket is left open.
    // Both names are missing, yet the sentence gives the FT4222 one, since the D2XX library alone
    // may be absent.
    EXPECT_EQ(binding->error.rfind("没有安装 FT4222H 驱动库：找不到 libkv-no-ft4222.so（", 0), 0u) << binding->error;
    EXPECT_NE(binding->error.find("请安装厂商的 D2XX 与 LibFT4222 Linux 库后再试。"), std::string::npos);
    expectNotInstalled(binding->error);
}

TEST_F(FtLibraryTest, AMissingCallIsNotInstalled) {
    // A library that exists but is not the bridge maker's.
    dsp::ftUseLibraries({"libm.so.6", "libm.so.6", ""});
    // libm loads without trouble, so the failure comes from the symbol lookup, which reports the
    // missing function by name.
    const auto binding = dsp::ftBinding();
    EXPECT_FALSE(binding->installed);
    EXPECT_EQ(binding->error,
              "FT4222H 驱动库不完整：libm.so.6 里缺少函数 FT_CreateDeviceInfoList。请重新安装厂商的 D2XX 与 LibFT4222 "
              "Linux 库。");
    expectNotInstalled(binding->error);
}

TEST_F(FtLibraryTest, D2xxCallsMayComeWithLibFt4222) {
    fakeFtReset();
    fakeFtAddDevice("FT4222 A", "S", 0x10, 0, 0);
    // The D2XX name cannot be found, so its calls have to be resolved from the other library.
    dsp::ftUseLibraries({"libkv-no-d2xx.so", KV_FAKE_FT_NAME, KV_FAKE_FT_DIR});
    const auto binding = dsp::ftBinding();
    ASSERT_TRUE(binding->installed) << binding->error;
    std::vector<dsp::FtDeviceItem> items;
    std::string error;
    ASSERT_TRUE(dsp::ftListDevices(items, error));
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(FtLibraryTest, AnOpenSourceKeepsItsBinding) {
    fakeFtReset();
    const int device = fakeFtAddDevice("FT4222 A", "S", 0x10, 0, 0);
    dsp::ftUseLibraries({KV_FAKE_FT_NAME, KV_FAKE_FT_NAME, KV_FAKE_FT_DIR});
    dsp::Ft4222hSource source;
    source.configure({"FT4222 A", 0x10});
    std::string error;
    ASSERT_TRUE(source.open(error)) << error;
    // Swapped while the device is open: read and close must still reach the library that holds the
    // handle.
    dsp::ftUseLibraries({"libkv-no-d2xx.so", "libkv-no-ft4222.so", ""});
    uint32_t got = 0;
    uint8_t byte = 0;
    // No bytes are waiting and the timeout is 0; an idle read counts as success.
    EXPECT_TRUE(source.read(&byte, 1, got, 0));
    source.close();
    EXPECT_FALSE(fakeFtIsOpen(device));
}

}  // namespace
