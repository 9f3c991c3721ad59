#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/canvas/DataTerminalState.h"

// The data terminal's work apart from drawing: received chunks into display lines, the echo of
// what was sent, the display's cap, and the engine operations behind its controls. Received bytes
// reach the display only through dsp::terminalUtf8Display or dsp::terminalHexText.
namespace gui {

constexpr uint64_t kTerminalChunksPerFrame = 256;
constexpr uint64_t kTerminalBytesPerFrame = 262144;
constexpr uint64_t kTerminalEchoesPerFrame = 20;
constexpr size_t kTerminalSendLimit = 4096;
// A hexadecimal line shows at most this many bytes (6143 characters); a longer chunk goes on
// several lines.
constexpr size_t kTerminalHexBytesPerLine = 2048;

// The system clock in microseconds since 1970, as the engine stamps received chunks.
uint64_t terminalNowUs();

// "[hh:mm:ss.mmm] TAG text" with the stamp, "TAG text" without.
std::string withStamp(bool stamp, uint64_t timeUs, const char* tag, const std::string& text);
// Appends the line to the lines and to the display text; trimming is separate.
void pushLine(DataTerminalState& state, std::string line);
// Empties the display and what is pending, counts from zero again and follows; periodic sends made
// up to now (`periodicSends`) are not echoed afterwards.
void clearDataTerminalDisplay(DataTerminalState& state, uint64_t periodicSends);
// The line of bytes sent, as hexadecimal or text, marked when the source had no receiver.
void echoTerminalTx(DataTerminalState& state, const std::vector<uint8_t>& bytes, bool discarded);

// One received chunk: a hexadecimal line, or text split into lines at LF and at 8192 bytes (an
// info-channel chunk also ends its last line).
void takeTerminalChunk(DataTerminalState& state, const dsp::TerminalRawChunk& chunk);
// Shows the unfinished text line when no chunk came this frame, or it has waited long enough.
void flushTerminalPending(DataTerminalState& state, bool tookChunk, uint64_t nowUs);
// A notice when the engine's dropped-byte count grew.
void noteTerminalDropped(DataTerminalState& state, uint64_t droppedBytes);
// Keeps the display within maxKb, with a notice when lines went.
void trimTerminalDisplay(DataTerminalState& state);
// Echoes the periodic sends made since the last frame, at most 20, with a notice for the rest.
void echoPeriodicSends(DataTerminalState& state, const dsp::TerminalPeriodicStatus& status);
// The notice when raw receiving was switched off since the previous frame.
void noteRawMode(DataTerminalState& state, bool rawMode);
// Switching the display encoding drops the unfinished text line.
void dropPendingText(DataTerminalState& state);

// The frame's work on the engine: the raw-mode notice, draining (at most 256 chunks or 262144
// bytes), flushing, the dropped-bytes notice, trimming and the periodic echo. Returns the periodic
// status it read, the frame's one reading.
dsp::TerminalPeriodicStatus serviceDataTerminal(DataTerminalState& state, dsp::AcquisitionEngine& engine, bool rawMode,
                                                uint64_t nowUs);

// The bytes the send box gives, or why it cannot send.
struct TerminalPayload {
    bool sendable = false;
    std::vector<uint8_t> bytes;
    std::string error;  // translated
};
TerminalPayload terminalPayload(const DataTerminalState& state);

// The controls' engine operations; failures go to `status`.
void terminalSetRawMode(DataTerminalState& state, dsp::AcquisitionEngine& engine, bool on);
void terminalClear(DataTerminalState& state, dsp::AcquisitionEngine& engine);
void terminalSendOnce(DataTerminalState& state, dsp::AcquisitionEngine& engine, const std::vector<uint8_t>& bytes);
void terminalStartPeriodic(DataTerminalState& state, dsp::AcquisitionEngine& engine, const std::vector<uint8_t>& bytes);
void terminalStopPeriodic(DataTerminalState& state, dsp::AcquisitionEngine& engine);
// The terminal panel leaves the page: periodic sending, which nothing could stop afterwards, is
// stopped and logged.
void stopPeriodicOfLeavingTerminal(dsp::AcquisitionEngine& engine);

}  // namespace gui
