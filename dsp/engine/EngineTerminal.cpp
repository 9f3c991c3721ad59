/*
 * Offers blocking calls to switch raw receive, set up periodic sending and write bytes, while the
 * work itself is done in command handlers. Each of these requests posts a command, waits in sync,
 * and then reads the outcome from rawReceive_ or from terminal_, which terminalLock_ guards.
 * Single and periodic writes both end in terminalWriteOne, which records an acknowledgement. The
 * periodic path gets there through maybeTerminalPeriodic, which has to be called repeatedly and
 * sends at most one payload per call.
 */
#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace dsp {

namespace {

constexpr uint32_t kTerminalWaitMs = 2000;
constexpr uint32_t kMinPeriodMs = 20;
constexpr uint32_t kMaxPeriodMs = 3600000;

// The virtual device, the serial port and the TCP client can send and receive raw bytes.
bool terminalCapable(uint32_t kind) {
    return kind == uint32_t(DeviceKind::Virtual) || kind == uint32_t(DeviceKind::Serial) ||
           kind == uint32_t(DeviceKind::Tcp);
}

// Empty when the kind may send.
std::string sendRefusal(uint32_t kind) {
    if (kind == uint32_t(DeviceKind::Ft4222hSpiSlave))
        return korvessan::trText("FT4222H 需要 SPI 封包协议，第二阶段才支持发送");
    if (!terminalCapable(kind)) return korvessan::trText("这一路数据源不支持发送");
    return {};
}

}  // namespace

bool AcquisitionEngine::setTerminalRawMode(bool on, std::string& error) {
    error.clear();
    post(SetTerminalRawMode{on});
    // Nothing here withdraws the posted command on a timeout, so the switch may still take effect
    // after false is returned.
    if (!sync(kTerminalWaitMs)) {
        error = korvessan::trText("引擎 2 s 内没有处理这次切换，请稍后再试");
        return false;
    }
    // Success is judged by the resulting mode, so asking for the mode already in force succeeds
    // even during acquisition, when the handler refuses to switch.
    if (rawReceive_.load() == on) return true;
    std::lock_guard<std::mutex> lock(terminalLock_);
    error = terminal_.error.empty() ? korvessan::trText("「接收裸数据」没有切换成功") : terminal_.error;
    return false;
}

bool AcquisitionEngine::setTerminalPeriodic(bool enabled, uint32_t periodMs, std::vector<uint8_t> payload,
                                            std::string& error) {
    error.clear();
    post(SetTerminalPeriodic{enabled, periodMs, std::move(payload)});
    if (!sync(kTerminalWaitMs)) {
        error = korvessan::trText("引擎 2 s 内没有处理这次定时发送请求");
        return false;
    }
    std::lock_guard<std::mutex> lock(terminalLock_);
    if (terminal_.periodicEnabled == enabled) return true;
    error = terminal_.error.empty() ? korvessan::trText("定时发送没有切换成功") : terminal_.error;
    return false;
}

TerminalWriteAck AcquisitionEngine::sendTerminal(std::vector<uint8_t> bytes) {
    // The size is read before the move gives the vector away, so the timeout acknowledgement can
    // still report it.
    const auto requested = uint32_t(bytes.size());
    post(TerminalWrite{std::move(bytes)});
    if (sync(kTerminalWaitMs)) return lastTerminalWriteAck();
    TerminalWriteAck timedOut;
    timedOut.requestedBytes = requested;
    timedOut.message = korvessan::trText("引擎 2 s 内没有处理这次发送");
    return timedOut;
}

TerminalWriteAck AcquisitionEngine::lastTerminalWriteAck() const {
    std::lock_guard<std::mutex> lock(terminalLock_);
    return terminal_.lastAck;
}

TerminalPeriodicStatus AcquisitionEngine::terminalPeriodicStatus() const {
    std::lock_guard<std::mutex> lock(terminalLock_);
    TerminalPeriodicStatus status;
    status.enabled = terminal_.periodicEnabled;
    status.periodMs = terminal_.periodMs;
    status.writesSent = terminal_.writesSent;
    status.writesFailed = terminal_.writesFailed;
    // A single write replaces lastAck, so this turns false after one even if the last periodic
    // write was discarded.
    status.lastWriteDiscarded = terminal_.lastAck.periodic && terminal_.lastAck.discarded;
    return status;
}

bool AcquisitionEngine::takeTerminalRaw(TerminalRawChunk& chunk) { return terminalQueue_.take(chunk); }
uint64_t AcquisitionEngine::terminalRawDroppedBytes() const { return terminalQueue_.droppedBytes(); }
uint64_t AcquisitionEngine::terminalRawReceivedBytes() const { return terminalQueue_.receivedBytes(); }
uint64_t AcquisitionEngine::terminalRawBufferedBytes() const { return terminalQueue_.bufferedBytes(); }

void AcquisitionEngine::clearTerminalRaw() {
    terminalQueue_.clear();
    // The sink is reset too, so a message half received before the clear is not completed by later
    // bytes.
    infoSink_.reset();
}

uint64_t AcquisitionEngine::infoBadFrames() const { return infoSink_.badMessages(); }
uint64_t AcquisitionEngine::infoResyncs() const { return infoSink_.resyncs(); }
uint64_t AcquisitionEngine::infoSegments() const { return infoSink_.messages(); }

void AcquisitionEngine::handle(const SetTerminalRawMode& command) {
    const uint32_t kind = sourceKind_.load();
    std::string error;
    if (kind == uint32_t(DeviceKind::Ft4222hSpiSlave)) {
        error = korvessan::trText("FT4222H 需要 SPI 封包协议，第二阶段才支持「接收裸数据」");
    } else if (!terminalCapable(kind)) {
        error = korvessan::trText("这一路数据源不支持「接收裸数据」");
    } else if (machine_.state() == EngineState::Acquiring) {
        error = korvessan::trText("「接收裸数据」只能在停止时切换：先按「停止」");
    } else {
        // Switching on starts from an empty queue, while switching off keeps the bytes that nobody
        // has taken yet.
        if (command.on) terminalQueue_.clear();
        rawReceive_.store(command.on);
        // Raw receive and the info loopback exclude each other.
        if (source_) source_->setInfoLoopback(context().infoChannel, !command.on);
        infoSink_.reset();
    }
    {
        std::lock_guard<std::mutex> lock(terminalLock_);
        // The empty text of a success is stored as well, which wipes the message of an earlier
        // refusal.
        terminal_.error = error;
    }
    if (!error.empty()) setError(error);
}

void AcquisitionEngine::handle(const TerminalWrite& command) { terminalWriteOne(command.bytes, false); }

void AcquisitionEngine::handle(const SetTerminalPeriodic& command) {
    std::string error = sendRefusal(sourceKind_.load());
    // Switching off skips the payload, period and state checks, so it also works once acquisition
    // has stopped.
    if (error.empty() && command.enabled) {
        if (command.payload.empty()) {
            error = korvessan::trText("定时发送内容是空的");
        } else if (command.periodMs < kMinPeriodMs || command.periodMs > kMaxPeriodMs) {
            error = korvessan::trFmt("定时发送周期要在 20~3600000 ms 之间（现在是 %u）", command.periodMs);
        } else if (machine_.state() != EngineState::Acquiring) {
            error = korvessan::trText("定时发送要在采集中开始：先按「开始」");
        }
    }
    std::lock_guard<std::mutex> lock(terminalLock_);
    terminal_.error = error;
    // A refusal returns before the schedule is touched, so periodic sending already running goes
    // on with its old payload and period.
    if (!error.empty()) return;
    terminal_.periodicEnabled = command.enabled;
    terminal_.periodMs = command.enabled ? command.periodMs : 0;
    terminal_.payload = command.payload;
    // The first send comes one full period after the request: with 500 ms, not before t + 500 ms.
    // While sending is disabled this time is not looked at.
    terminal_.nextDue = Clock::now() + std::chrono::milliseconds(command.enabled ? command.periodMs : kMinPeriodMs);
    terminal_.writesSent = 0;
    terminal_.writesFailed = 0;
}

void AcquisitionEngine::terminalWriteOne(const std::vector<uint8_t>& bytes, bool periodic) {
    TerminalWriteAck ack;
    ack.periodic = periodic;
    ack.requestedBytes = uint32_t(bytes.size());
    ack.message = sendRefusal(sourceKind_.load());
    // A refusal by device kind skips both branches, so its message goes into the acknowledgement
    // unchanged and the source is not touched.
    if (ack.message.empty() && (!source_ || !sourceOpen_.load())) {
        ack.message = korvessan::trText("设备还没打开：先按「开始」再发送");
    } else if (ack.message.empty()) {
        const WriteResult result = source_->write(bytes.data(), uint32_t(bytes.size()));
        ack.ok = result.ok;
        ack.discarded = result.discarded;
        ack.writtenBytes = result.written;
        ack.message = result.message;
        // Only a fatal failure stops the periodic schedule and latches a fault. Other failures are
        // just recorded in the acknowledgement and, for periodic writes, in the failure counter.
        if (!result.ok && result.fatal) {
            // The link is unusable: stop as on a device failure.
            stopPeriodicSending();
            setError(korvessan::trText("发送失败：") + result.message);
            latchFault();
        }
    }
    // Locked only after the write: stopPeriodicSending above takes the same mutex, which is not
    // recursive, and readers of the status need not wait for the device.
    std::lock_guard<std::mutex> lock(terminalLock_);
    // Refused and failed attempts are numbered too, so two acknowledgements with equal contents
    // can still be told apart.
    ack.sequence = ++terminal_.writeSequence;
    terminal_.lastAck = ack;
    if (periodic) ++(ack.ok ? terminal_.writesSent : terminal_.writesFailed);
}

void AcquisitionEngine::maybeTerminalPeriodic() {
    // The payload is copied out under the lock and sent after its release, because
    // terminalWriteOne locks terminalLock_ itself.
    std::vector<uint8_t> payload;
    {
        std::lock_guard<std::mutex> lock(terminalLock_);
        if (!terminal_.periodicEnabled) return;
        const Clock::time_point now = Clock::now();
        if (now < terminal_.nextDue) return;
        const auto period = std::chrono::milliseconds(terminal_.periodMs);
        // A late sender does not burst to catch up.
        const Clock::time_point next = terminal_.nextDue + period;
        // With a period of 100 and nextDue at 1000, a call at 1030 sets 1100 and keeps the rhythm.
        // A call at 1250 sets 1350, and the missed periods are skipped.
        terminal_.nextDue = next > now ? next : now + period;
        payload = terminal_.payload;
    }
    terminalWriteOne(payload, true);
}

void AcquisitionEngine::stopPeriodicSending() {
    std::lock_guard<std::mutex> lock(terminalLock_);
    // Period, payload and counters stay as they are, so the status still shows what was sent
    // before the stop.
    terminal_.periodicEnabled = false;
}

}  // namespace dsp
