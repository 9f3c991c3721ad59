#pragma once

#include <string>

// Finding installed fonts through fontconfig.
namespace platform {

struct FontFace {
    std::string file;  // the font file
    int index = 0;     // the face inside a collection file
};

// The installed face whose family is exactly `family` (no substitute of another family);
// false when there is none.
bool findFontFace(const std::string& family, FontFace& face);

}  // namespace platform
