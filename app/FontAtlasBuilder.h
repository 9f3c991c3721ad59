#pragma once

struct ImFontBuilderIO;

namespace gui {

// A font-atlas builder for Dear ImGui that rasterises the glyphs on several threads; it packs
// and places them as Dear ImGui's own stb_truetype builder does. The full Chinese range is
// about 21 000 glyphs, which one thread needs more than a second for.
const ImFontBuilderIO* parallelFontBuilder();

}  // namespace gui
