#pragma once

namespace gui {

// The 2-pixel strip in the accent colour (alpha 0.9) across the top edge of the current window,
// over its title bar and border: drawn outside the window's clip rectangle, which leaves out the
// title bar and the padding.
void drawAccentStrip();

}  // namespace gui
