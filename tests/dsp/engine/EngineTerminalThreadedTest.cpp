/*
 * Drives a real acquisition engine through its terminal calls: switching raw reception, sending
 * once, sending periodically and reading back what arrives. Most tests plug in a scripted source,
 * so bytes appended to the script come out as raw chunks and bytes sent by the engine pile up in
 * the script's write list. The last test builds the engine without that factory and lets a message
 * travel out and back. Commands go through run(), which waits for the engine and returns its last
 * error, so each step starts from a settled state.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace {

using namespace enginetest;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(EngineTerminal, RawReceiveSwitchesOnlyWhileStoppedAndDeliversTheSourceBytes) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(1, 100)), "");
    std::string error;
    ASSERT_TRUE(engine.setTerminalRawMode(true, error)) << error;
    EXPECT_TRUE(engine.terminalRawMode());

    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    EXPECT_FALSE(engine.setTerminalRawMode(false, error));
    EXPECT_EQ(error, "「接收裸数据」只能在停止时切换：先按「停止」");
    EXPECT_EQ(engine.lastError(), error);
    // Raw mode and recording exclude each other, because recording needs parsed frames. This
    // refusal also replaces the engine's last error.
    EXPECT_EQ(run(engine, dsp::StartNormalRecord{}),
              "数据终端正在「接收裸数据」：这一模式不解析帧，录波没有可写的数据。先撤掉该勾选再开始录波");

    // The acquisition is already running here; the source has been returning empty reads until
    // these five bytes appear.
    script->append(bytesOf("hello"));
    dsp::TerminalRawChunk chunk;
    ASSERT_TRUE(waitFor([&] { return engine.takeTerminalRaw(chunk); }));
    EXPECT_EQ(chunk.bytes, bytesOf("hello"));
    EXPECT_FALSE(chunk.fromInfo);
    EXPECT_EQ(engine.terminalRawReceivedBytes(), 5u);
    EXPECT_EQ(samplesIn(engine, 0), 0u);  // nothing is parsed as frames

    // Only completion of the stop matters here. run() would also return the last error, which the
    // refused recording filled above.
    engine.post(dsp::StopAcquire{});
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_TRUE(engine.setTerminalRawMode(false, error)) << error;
    engine.clearTerminalRaw();
    EXPECT_EQ(engine.terminalRawReceivedBytes(), 0u);
}

TEST(EngineTerminal, SendingNeedsAnOpenDeviceAndCountsEveryAttempt) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(1, 100)), "");

    // A refused send still uses up a sequence number, so this attempt is 1 and the successful one
    // below is 2.
    dsp::TerminalWriteAck ack = engine.sendTerminal(bytesOf("ab"));
    EXPECT_FALSE(ack.ok);
    EXPECT_EQ(ack.message, "设备还没打开：先按「开始」再发送");
    EXPECT_EQ(ack.requestedBytes, 2u);
    EXPECT_EQ(ack.sequence, 1u);

    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ack = engine.sendTerminal(bytesOf("abc"));
    EXPECT_TRUE(ack.ok);
    EXPECT_EQ(ack.writtenBytes, 3u);
    EXPECT_EQ(ack.sequence, 2u);
    // Only "abc" reached the source; the refused "ab" was stopped before any write.
    EXPECT_EQ(script->writesSoFar(), std::vector<std::vector<uint8_t>>{bytesOf("abc")});
}

TEST(EngineTerminal, AnFt4222hSourceRefusesTheTerminal) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    dsp::ApplyConfig config = int16Config(1, 100);
    // The scripted factory builds a source for this kind too, so the refusal comes from the
    // engine's own check. The engine is not started either, yet the message names the device kind,
    // so that check outranks the one for an open device.
    config.kind = uint8_t(dsp::DeviceKind::Ft4222hSpiSlave);
    ASSERT_EQ(run(engine, config), "");
    const uint64_t before = engine.lastTerminalWriteAck().sequence;
    const dsp::TerminalWriteAck ack = engine.sendTerminal(bytesOf("x"));
    EXPECT_FALSE(ack.ok);
    EXPECT_EQ(ack.message, "FT4222H 需要 SPI 封包协议，第二阶段才支持发送");
    EXPECT_EQ(ack.sequence, before + 1);
    std::string error;
    EXPECT_FALSE(engine.setTerminalRawMode(true, error));
    EXPECT_EQ(error, "FT4222H 需要 SPI 封包协议，第二阶段才支持「接收裸数据」");
}

TEST(EngineTerminal, PeriodicSendingIsCheckedAndSendsWhileAcquiring) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    ASSERT_EQ(run(engine, int16Config(1, 100)), "");
    std::string error;
    EXPECT_FALSE(engine.setTerminalPeriodic(true, 20, bytesOf("p"), error));
    EXPECT_EQ(error, "定时发送要在采集中开始：先按「开始」");
    EXPECT_TRUE(engine.setTerminalPeriodic(false, 0, {}, error)) << error;  // disabling needs no checks

    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    // 19 is one below the smallest period. The next call uses 20, which passes the range check and
    // so reaches the check for empty content.
    EXPECT_FALSE(engine.setTerminalPeriodic(true, 19, bytesOf("p"), error));
    EXPECT_EQ(error, "定时发送周期要在 20~3600000 ms 之间（现在是 19）");
    EXPECT_FALSE(engine.setTerminalPeriodic(true, 20, {}, error));
    EXPECT_EQ(error, "定时发送内容是空的");
    EXPECT_EQ(engine.lastError(), "");  // periodic refusals stay in the terminal's own text

    ASSERT_TRUE(engine.setTerminalPeriodic(true, 20, bytesOf("ping"), error)) << error;
    ASSERT_TRUE(waitFor([&] { return engine.terminalPeriodicStatus().writesSent >= 3; }));
    const dsp::TerminalPeriodicStatus status = engine.terminalPeriodicStatus();
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.periodMs, 20u);
    EXPECT_EQ(status.writesFailed, 0u);
    // The timer keeps running between reading the status and copying the writes, so the list may
    // hold more than three entries by now.
    const auto writes = script->writesSoFar();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const auto& w) { return w == bytesOf("ping"); }));

    // Stopping the acquisition also switches periodic sending off, without a separate call.
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
    EXPECT_FALSE(engine.terminalPeriodicStatus().enabled);
}

TEST(EngineTerminal, AMessageSentToTheVirtualDeviceComesBackThroughTheInfoChannel) {
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config = int16Config(2, 100);
    config.infoChannel = 1;
    ASSERT_EQ(run(engine, config), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");

    const dsp::TerminalWriteAck ack = engine.sendTerminal(bytesOf("status?"));
    ASSERT_TRUE(ack.ok) << ack.message;
    dsp::TerminalRawChunk chunk;
    ASSERT_TRUE(waitFor([&] { return engine.takeTerminalRaw(chunk); }));
    EXPECT_TRUE(chunk.fromInfo);
    EXPECT_EQ(chunk.bytes, bytesOf("status?"));
    EXPECT_EQ(engine.infoSegments(), 1u);
    EXPECT_EQ(engine.infoBadFrames(), 0u);
}

}  // namespace
