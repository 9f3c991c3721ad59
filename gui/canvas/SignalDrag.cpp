/*
 * Packs a signal's kind and id into a fixed 8-byte drag payload and unpacks it on the drop side.
 * offerSignalDrag builds the bytes and hands them to ImGui; readSignalDrag checks them and makes
 * the label anew, so the text itself never travels with the drag.
 */
#include "gui/canvas/SignalDrag.h"

#include <imgui.h>

#include "gui/canvas/SignalLabels.h"

namespace gui {

void makeSignalDrag(const SignalOption& option, SignalDrag& payload) {
    payload.analog = option.analog ? 1 : 0;
    payload.id = option.id;
}

std::array<uint8_t, kSignalDragBytes> signalDragBytes(const SignalDrag& payload) {
    return {uint8_t(payload.tag), uint8_t(payload.tag >> 8), uint8_t(payload.tag >> 16), uint8_t(payload.tag >> 24),
            payload.analog,       payload.reserved,          uint8_t(payload.id),        uint8_t(payload.id >> 8)};
}

bool readSignalDrag(const void* data, uint64_t size, const dsp::RunContext& context, SignalOption& option) {
    if (!data || size != kSignalDragBytes) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t tag =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (tag != kSignalDragTag || bytes[4] > 1) return false;
    option.analog = bytes[4] == 1;
    // The reserved byte at index 5 is passed over without a check. Id bytes 0x2C and 0x01 give
    // 300.
    option.id = uint16_t(bytes[6] | bytes[7] << 8);
    option.label = chanLabel(option.analog, option.id, context);
    return true;
}

void offerSignalDrag(const SignalOption& option) {
    SignalDrag payload;
    makeSignalDrag(option, payload);
    const std::array<uint8_t, kSignalDragBytes> bytes = signalDragBytes(payload);
    // ImGui keeps its own copy of the bytes, so the local array may end with this call.
    ImGui::SetDragDropPayload(kSignalDragType, bytes.data(), bytes.size());
    ImGui::TextUnformatted(option.label.c_str());
}

}  // namespace gui
