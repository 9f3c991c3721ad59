/*
 * Turns what the engine received and sent into display lines, and carries out the panel's commands
 * on the engine. serviceDataTerminal is the frame's path: it drains chunks, completes or flushes
 * text lines, adds notices, trims, and echoes periodic sends. All lines go through pushLine, which
 * keeps the line list, the joined text and the byte count in step. The commands ask the engine
 * first and change the display only when it agrees, leaving the reason in `status` otherwise. All
 * progress between frames, such as the unfinished line and the counts already reported, is held in
 * the state.
 */
#include "gui/panels/DataTerminalViewModel.h"

#include <algorithm>
#include <chrono>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"

namespace gui {

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

std::string displayOf(const std::string& bytes) {
    return dsp::terminalUtf8Display(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void pushReceived(DataTerminalState& state, uint64_t timeUs, const std::string& bytes) {
    pushLine(state, withStamp(state.rxTimestamp, timeUs, "RX", displayOf(bytes)));
}

// Takes the unfinished text out as a line of its own. Zero in `pendingSinceUs` means that nothing
// is waiting, and flushTerminalPending tests for it.
void flushPendingLine(DataTerminalState& state, uint64_t timeUs) {
    std::string rest;
    if (state.pending.flush(rest)) pushReceived(state, timeUs, rest);
    state.pendingSinceUs = 0;
}

}  // namespace

uint64_t terminalNowUs() {
    using namespace std::chrono;
    // This clock can be set back, so users of the value compare before subtracting; the unsigned
    // difference would otherwise wrap to a huge age.
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string withStamp(bool stamp, uint64_t timeUs, const char* tag, const std::string& text) {
    std::string line;
    if (stamp) line = "[" + dsp::terminalTimestampText(timeUs) + "] ";
    line += tag;
    line += ' ';
    line += text;
    return line;
}

void pushLine(DataTerminalState& state, std::string line) {
    state.displayText += line;
    state.displayText += '\n';
    // Counts the newline too, so the figure equals the length of `displayText`. It is read before
    // the move below empties the line.
    state.displayBytes += line.size() + 1;
    state.lines.push_back(std::move(line));
}

void clearDataTerminalDisplay(DataTerminalState& state, uint64_t periodicSends) {
    state.lines.clear();
    state.displayText.clear();
    state.pending.clear();
    state.displayBytes = 0;
    state.pendingSinceUs = 0;
    state.lastDropped = 0;
    state.txBytes = 0;
    state.follow = true;
    state.periodicEchoed = periodicSends;
    // `firstLine` does not change on clearing, so the generation is what tells the wrap cache that
    // its heights belong to lines that are gone.
    ++state.displayGeneration;
}

// The format follows the send setting at the moment of the echo, while the stamp follows the
// receive setting. Discarded bytes are counted as well.
void echoTerminalTx(DataTerminalState& state, const std::vector<uint8_t>& bytes, bool discarded) {
    std::string text = state.txHex ? dsp::terminalHexText(bytes.data(), bytes.size())
                                   : dsp::terminalUtf8Display(bytes.data(), bytes.size());
    if (discarded) text += tr("（虚拟硬件已丢弃）");
    pushLine(state, withStamp(state.rxTimestamp, terminalNowUs(), "TX", text));
    state.txBytes += bytes.size();
}

void takeTerminalChunk(DataTerminalState& state, const dsp::TerminalRawChunk& chunk) {
    state.lastChunkUs = chunk.timeUs;
    if (state.rxHex) {
        // A chunk of 5000 bytes gives lines of 2048, 2048 and 904 bytes, all with the chunk's
        // time. Nothing is held back, so hexadecimal display does not use the pending buffer.
        for (size_t at = 0; at < chunk.bytes.size(); at += kTerminalHexBytesPerLine) {
            const size_t n = std::min(kTerminalHexBytesPerLine, chunk.bytes.size() - at);
            pushLine(state, withStamp(state.rxTimestamp, chunk.timeUs, "RX",
                                      dsp::terminalHexText(chunk.bytes.data() + at, n)));
        }
        return;
    }
    // Set only when nothing was waiting before this chunk, so a line arriving in pieces keeps the
    // time of its first piece. It must be tested before the feed, which changes the buffer.
    if (state.pending.pending().empty()) state.pendingSinceUs = chunk.timeUs;
    std::vector<std::string> complete;
    state.pending.feed(chunk.bytes.data(), chunk.bytes.size(), complete);
    for (const std::string& line : complete) pushReceived(state, chunk.timeUs, line);
    if (chunk.fromInfo && !state.pending.pending().empty()) flushPendingLine(state, chunk.timeUs);
}

void flushTerminalPending(DataTerminalState& state, bool tookChunk, uint64_t nowUs) {
    if (state.rxHex || state.pending.pending().empty()) return;
    // Both ages are in microseconds, so 200 ms and 100 ms. They matter when chunks arrive in every
    // frame: a line without an LF, pending since 1000000, is shown once the time passes 1100000
    // instead of waiting for a gap.
    const bool quiet = state.lastChunkUs != 0 && nowUs > state.lastChunkUs && nowUs - state.lastChunkUs > 200000;
    const bool waited =
        state.pendingSinceUs != 0 && nowUs > state.pendingSinceUs && nowUs - state.pendingSinceUs > 100000;
    // Received bytes, so shown like every other line: a NUL or a broken sequence in them must not
    // end or garble the display.
    if (!tookChunk || quiet || waited) flushPendingLine(state, state.lastChunkUs);
}

void noteTerminalDropped(DataTerminalState& state, uint64_t droppedBytes) {
    // The engine's count is a running total, and the notice shows that total rather than the
    // increase.
    if (droppedBytes <= state.lastDropped) return;
    pushLine(state, korvessan::trFmt("…显示没跟上，引擎侧已丢弃 %llu 字节", (unsigned long long)droppedBytes));
    state.lastDropped = droppedBytes;
}

void trimTerminalDisplay(DataTerminalState& state) {
    // The limit is widened to 64 bits before multiplying, so a large `maxKb` cannot overflow.
    const size_t removed =
        dsp::terminalTrimDisplay(state.lines, state.displayBytes, uint64_t(state.maxKb) * 1024, &state.displayText);
    if (removed == 0) return;
    // Keeps each remaining line's running number the same, from which the wrap cache works out how
    // many entries to drop. The notice is added after the trim and so counts towards the next one.
    state.firstLine += removed;
    pushLine(state, korvessan::trFmt("…显示缓存已满，丢弃最早的 %zu 行（上限 %u KB）", removed, state.maxKb));
}

void echoPeriodicSends(DataTerminalState& state, const dsp::TerminalPeriodicStatus& status) {
    if (!status.enabled) {
        state.periodicEchoed = 0;
        return;
    }
    if (status.writesSent > state.periodicEchoed && !state.periodicPayload.empty()) {
        // With 130 writes sent and 100 echoed, n is 30: twenty echoes, then a notice for the other
        // ten. The count then catches up in full, so skipped echoes are not made up in later
        // frames.
        const uint64_t n = status.writesSent - state.periodicEchoed;
        for (uint64_t i = 0; i < std::min(n, kTerminalEchoesPerFrame); ++i)
            echoTerminalTx(state, state.periodicPayload, status.lastWriteDiscarded);
        if (n > kTerminalEchoesPerFrame)
            pushLine(state, korvessan::trFmt("…另有 %llu 条定时发送未回显（只补最近 20 条）",
                                             (unsigned long long)(n - kTerminalEchoesPerFrame)));
    }
    state.periodicEchoed = status.writesSent;
}

// Works by comparing with the previous frame, so it notices the switch wherever it was made.
void noteRawMode(DataTerminalState& state, bool rawMode) {
    if (state.lastRawMode && !rawMode) pushLine(state, tr("…「接收裸数据」已取消：后续收到的数据按帧解析，不再进这里"));
    state.lastRawMode = rawMode;
}

void dropPendingText(DataTerminalState& state) {
    state.pending.clear();
    state.pendingSinceUs = 0;
}

dsp::TerminalPeriodicStatus serviceDataTerminal(DataTerminalState& state, dsp::AcquisitionEngine& engine, bool rawMode,
                                                uint64_t nowUs) {
    noteRawMode(state, rawMode);
    uint64_t chunks = 0, bytes = 0;
    dsp::TerminalRawChunk chunk;
    // The limits are tested before the take, so no chunk is removed from the engine without being
    // shown. The last chunk may carry the total past the byte limit; what remains waits for the
    // next frame.
    while (chunks < kTerminalChunksPerFrame && bytes < kTerminalBytesPerFrame && engine.takeTerminalRaw(chunk)) {
        ++chunks;
        bytes += chunk.bytes.size();
        takeTerminalChunk(state, chunk);
    }
    flushTerminalPending(state, chunks > 0, nowUs);
    noteTerminalDropped(state, engine.terminalRawDroppedBytes());
    trimTerminalDisplay(state);
    const dsp::TerminalPeriodicStatus periodic = engine.terminalPeriodicStatus();
    // Echoes come after this frame's trim, so they are weighed by the next one.
    echoPeriodicSends(state, periodic);
    return periodic;
}

TerminalPayload terminalPayload(const DataTerminalState& state) {
    TerminalPayload p;
    if (state.sendText.empty()) {
        p.error = tr("发送内容是空的");
        return p;
    }
    if (state.txHex) {
        if (!dsp::terminalParseHex(state.sendText, p.bytes, p.error)) return p;
    } else {
        p.bytes.assign(state.sendText.begin(), state.sendText.end());
        dsp::terminalAppendLineEnding(p.bytes, state.lineEnding);
    }
    // Checked after the line ending is added, which counts: 4095 bytes of text with a two-byte
    // ending make 4097 and are refused. `bytes` stays filled in that case, so callers must go by
    // `sendable`.
    if (p.bytes.size() > kTerminalSendLimit) {
        p.error = korvessan::trFmt("一次最多发送 4096 字节（现在是 %zu）", p.bytes.size());
        return p;
    }
    p.sendable = true;
    return p;
}

void terminalSetRawMode(DataTerminalState& state, dsp::AcquisitionEngine& engine, bool on) {
    std::string error;
    if (!engine.setTerminalRawMode(on, error)) {
        state.status = error;
        return;
    }
    // Empties the display but leaves the sent count, the dropped count and the periodic echo count
    // as they were, unlike clearDataTerminalDisplay.
    state.lines.clear();
    state.displayText.clear();
    state.displayBytes = 0;
    dropPendingText(state);
    ++state.displayGeneration;
    journal().AddF(LogLevel::Info, "数据终端：原始接收模式 %s", on ? "打开" : "关闭");
}

void terminalClear(DataTerminalState& state, dsp::AcquisitionEngine& engine) {
    // The count of writes so far is read as the display is cleared, so a running periodic send
    // continues to be echoed from here on without repeating old ones.
    clearDataTerminalDisplay(state, engine.terminalPeriodicStatus().writesSent);
    engine.clearTerminalRaw();
}

void terminalSendOnce(DataTerminalState& state, dsp::AcquisitionEngine& engine, const std::vector<uint8_t>& bytes) {
    const dsp::TerminalWriteAck ack = engine.sendTerminal(bytes);
    if (!ack.ok) {
        state.status = ack.message;
        return;
    }
    state.status.clear();
    // Echoed only after the engine accepted the bytes; trimmed at once because this may run after
    // the frame's own trim.
    echoTerminalTx(state, bytes, ack.discarded);
    trimTerminalDisplay(state);
}

void terminalStartPeriodic(DataTerminalState& state, dsp::AcquisitionEngine& engine,
                           const std::vector<uint8_t>& bytes) {
    std::string error;
    if (!engine.setTerminalPeriodic(true, state.periodMs, bytes, error)) {
        state.status = error;
        return;
    }
    state.status.clear();
    // A copy is kept because the echo works from a count of writes and needs the bytes to show.
    state.periodicPayload = bytes;
    state.periodicEchoed = 0;
    pushLine(state, korvessan::trFmt("…定时发送开始：每 %u ms，共 %zu 字节", state.periodMs, bytes.size()));
}

void terminalStopPeriodic(DataTerminalState& state, dsp::AcquisitionEngine& engine) {
    std::string error;
    if (!engine.setTerminalPeriodic(false, state.periodMs, {}, error)) {
        state.status = error;
        return;
    }
    state.status.clear();
    pushLine(state, tr("…定时发送已停止"));
}

void stopPeriodicOfLeavingTerminal(dsp::AcquisitionEngine& engine) {
    // Leaves early when nothing is running, so removing an idle panel writes no log entry. Results
    // go to the log, since no panel state is passed in to hold a status.
    if (!engine.terminalPeriodicStatus().enabled) return;
    std::string error;
    if (engine.setTerminalPeriodic(false, 0, {}, error))
        journal().Add(LogLevel::Info, "数据终端面板已移除：定时发送随之停止");
    else
        journal().AddF(LogLevel::Fail, "数据终端面板已移除，但定时发送没有停下：%s", error.c_str());
}

}  // namespace gui
