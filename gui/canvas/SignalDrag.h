#pragma once

#include <array>
#include <cstdint>

#include "dsp/core/RunContext.h"
#include "gui/canvas/SignalOption.h"

// The payload with which a signal is dragged from the signal list onto a panel or a meter cell.
namespace gui {

constexpr const char* kSignalDragType = "KORVESSAN_SIG";
constexpr uint32_t kSignalDragTag = 0x44534947;
constexpr uint64_t kSignalDragBytes = 8;

struct SignalDrag {
    uint32_t tag = kSignalDragTag;
    uint8_t analog = 1;
    uint8_t reserved = 0;
    uint16_t id = 0;
};

// Writes the option's analog flag and id into the payload, nothing else.
void makeSignalDrag(const SignalOption& option, SignalDrag& payload);
// The 8 payload bytes, little-endian field by field.
std::array<uint8_t, kSignalDragBytes> signalDragBytes(const SignalDrag& payload);
// Decodes received bytes; the label comes from the receiver's context. False, leaving the option
// alone, unless they are exactly 8 bytes with the tag and an analog byte of 0 or 1.
bool readSignalDrag(const void* data, uint64_t size, const dsp::RunContext& context, SignalOption& option);
// Inside a drag source the caller has begun: offers the option, with its label as the preview.
void offerSignalDrag(const SignalOption& option);

}  // namespace gui
