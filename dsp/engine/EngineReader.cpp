/*
 * Runs the reader thread, which moves bytes from the source into the ring and parks whenever no
 * run is active. Parking is a handshake under deviceLock_: a stopper clears running_ and waits
 * until the reader reports itself parked or ended, after which source and ring may be closed or
 * replaced. A failed read or too long a silence clears running_, records a message and latches a
 * fault; closing the device is left to the parser thread.
 */
#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace dsp {

namespace {

constexpr uint32_t kReadTimeoutMs = 20;
constexpr uint32_t kYieldsBeforeSleeping = 256;

// Supplies the second half of the no-data message. The likely cause of silence differs with the
// kind of source; a number without a case gets the general text.
const char* noDataHint(uint32_t kind) {
    switch (DeviceKind(kind)) {
        case DeviceKind::Virtual:
            return korvessan::trText(
                "数据源为虚拟硬件，不连接任何外部设备。出现该错误说明程序内部异常（节拍或读取循环停滞），"
                "请将本句连同日志一并提交。按「开始」可重试。");
        case DeviceKind::Serial:
            return korvessan::trText(
                "串口没有时钟线或相位需要配置，只有两种状态：对端在发送，或对端未发送。请检查发射端是否上电、"
                "是否实际发送，以及其 TX 是否接到本端口的 RX。电气参数错误（波特率、数据位、校验位）"
                "通常表现为接收到字节但帧头始终无法对齐，计入「失步」；完全收不到字节通常是未发送或线路未连接。"
                "检查后按「开始」重试。");
        case DeviceKind::Ft4222hSpiSlave:
            return korvessan::trText(
                "USB 链路正常（每次查询均有响应，仅返回「无数据」），停止响应的是板卡一侧：无时钟输出、"
                "SPI 线松动或「SPI 相位」与板卡不一致都会导致该现象。检查接线与相位后按「开始」重试。");
        case DeviceKind::Tcp:
            return korvessan::trText(
                "连接本身是通的（TCP 没有断），只是对面这段时间没有发数据：通常是对端程序在运行但没开始推流，"
                "或者设备的采样被自己的发送阻塞拖住了。这一条与「断线」不同 —— 断线会立刻报错并停止，"
                "不会等到超时。检查对端是否在发送后按「开始」重试。");
        default:
            return korvessan::trText("无法确定该硬件类型对应的数据源：请将本句连同日志一并提交。按「开始」可重试。");
    }
}

uint64_t nanosSince(std::chrono::steady_clock::time_point start) {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

void AcquisitionEngine::acquireLoop() {
    Clock::time_point lastData = Clock::now();
    uint64_t seenGeneration = 0;
    {
        std::lock_guard<std::mutex> lock(deviceLock_);
        seenGeneration = runGeneration_;
    }
    for (;;) {
        bool go = false;
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(deviceLock_);
            while (!running_.load() && !quit_.load()) {
                // Set and announced under the lock on every round of the wait, so a stopper
                // waiting on the same condition sees it.
                parked_ = true;
                deviceCondition_.notify_all();
                deviceCondition_.wait(lock);
            }
            // Cleared before the lock is released, so a stopper arriving from here on waits until
            // this turn's read and ring write are over.
            parked_ = false;
            go = running_.load() && !quit_.load() && !faultLatch_.load();
            generation = runGeneration_;
        }
        if (!go) {
            if (quit_.load()) break;
            // With a latched fault running_ may still be true, so the wait above does not block;
            // the sleep avoids spinning until the parser thread deals with the fault.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (generation != seenGeneration) {
            seenGeneration = generation;  // a new run starts its no-data timer afresh
            // Time spent parked must not count as silence. After a minute's stop and with a 3000
            // ms limit, the first empty read would otherwise end the new run.
            lastData = Clock::now();
        }
        if (rawReceive_.load()) {
            // The parser thread reads the source for the data terminal; step aside.
            {
                std::lock_guard<std::mutex> lock(deviceLock_);
                parked_ = true;
            }
            deviceCondition_.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (!source_ || !ring_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }

        const Clock::time_point readStart = Clock::now();
        uint32_t got = 0;
        const bool ok = source_->read(readBuffer_.data(), uint32_t(readBuffer_.size()), got, kReadTimeoutMs);
        if (ok && got > 0) {
            // The silence is measured from the start of the last read that brought data, not from
            // its end.
            lastData = readStart;
            writeToRing(readBuffer_.data(), got);
            // Measured straight after the write, when the ring is at its fullest from this side.
            counters_.raisePeakFill(double(ring_->readable()) / double(ring_->size()));
            counters_.readerBusyNs.fetch_add(nanosSince(readStart));
            continue;
        }
        if (ok) {
            const uint32_t timeoutMs = noDataTimeoutMs_.load();
            const auto silentMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastData).count();
            // A limit of 0 turns the check off. With 3000, an empty read at 2990 ms of silence
            // passes and one at 3010 ms stops the run.
            if (timeoutMs != 0 && silentMs >= int64_t(timeoutMs)) {
                {
                    std::lock_guard<std::mutex> lock(deviceLock_);
                    running_.store(false);
                }
                // The message is stored before the latch is set, so it is in place when the parser
                // thread acts on the fault.
                setError(korvessan::trFmt("低端 %u ms 没送一个字节，采集已停止：%s", timeoutMs,
                                          noDataHint(sourceKind_.load())));
                latchFault();
                continue;
            }
            counters_.readerBusyNs.fetch_add(nanosSince(readStart));
            continue;
        }
        stopOnReadFailure();
    }
    {
        std::lock_guard<std::mutex> lock(deviceLock_);
        // Lets a stopper return after this thread has ended and can no longer park.
        readerEnded_ = true;
    }
    deviceCondition_.notify_all();
}

// Shared by the reader and by the parser thread in raw receiving. Neither closes the source here,
// since faultPath first has to see the reader parked.
void AcquisitionEngine::stopOnReadFailure() {
    {
        std::lock_guard<std::mutex> lock(deviceLock_);
        running_.store(false);
    }
    const std::string why = source_->readFailure();
    setErrorIfEmpty(why.empty() ? std::string(korvessan::trText("设备读取失败，采集已停止")) : why);
    latchFault();
}

void AcquisitionEngine::writeToRing(const uint8_t* bytes, uint32_t count) {
    uint32_t offset = 0;
    uint32_t tries = 0;
    while (offset < count) {
        // The ring may take less than offered. If it accepts 600 of 1000 bytes, the next try
        // offers the remaining 400.
        const uint64_t wrote = ring_->write(bytes + offset, count - offset);
        if (wrote > 0) {
            offset += uint32_t(wrote);
            tries = 0;
            continue;
        }
        // The ring is full. Leave when asked to stop: whoever stopped us is about to empty or replace it.
        if (quit_.load() || !running_.load()) {
            counters_.droppedBytes.fetch_add(count - offset);
            return;
        }
        counters_.ringStalls.fetch_add(1);
        // The first 256 tries in a row yield; from the 257th on each sleeps 1 ms. Any accepted
        // byte resets the count.
        if (++tries > kYieldsBeforeSleeping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace dsp
