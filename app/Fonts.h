#pragma once

#include <imgui.h>

#include <string>

namespace gui {

struct InterfaceFonts {
    ImFont* text = nullptr;       // 14 px, the interface's glyph ranges; the default font
    ImFont* bigDigits = nullptr;  // 30 px, Latin glyphs and "—", for large meter digits
    std::string file;             // the font file used; empty when Dear ImGui's own font stands in
    int face = 0;                 // the face inside a collection file
    std::string fallbackFile;     // merged in for glyphs of the interface's texts the first face lacks; empty
                                  // when none was needed or none is installed
    double buildMs = 0;           // time spent building the atlas
};

// Adds both sizes from one reading of the font file and builds the atlas: the shipped font
// first, then the installed Noto Sans CJK SC face; signs of the interface's texts that face lacks
// come from the installed DejaVu Sans. Without either Chinese face, Dear ImGui's own font is used
// (no Chinese glyphs) and false is returned. The atlas is built by our parallel builder unless it
// has a builder of its own.
bool loadInterfaceFonts(ImFontAtlas& atlas, InterfaceFonts& fonts);

}  // namespace gui
