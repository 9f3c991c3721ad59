#pragma once

#include <string>

// Tooltips that appear once the pointer has rested on an item for the usual hover delay, also on
// disabled items. The library version in use has no delay flags of its own.
namespace gui {

constexpr double kTooltipDelaySeconds = 0.5;

// Whether the last item has been hovered for the delay. Items without an id of their own are told
// apart by `key`.
bool hoveredLongEnough(const char* key = nullptr);
// Shows `text` (never a format) as the last item's tooltip after the delay.
void delayedTooltip(const std::string& text, const char* key = nullptr);

}  // namespace gui
