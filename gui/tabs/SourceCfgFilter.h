#pragma once

#include <cstring>
#include <string>

namespace gui {

// A null or empty filter passes everything; otherwise the text must hold it as a byte substring.
inline bool signalPassesFilter(const char* filter, const std::string& text) {
    return !filter || !filter[0] || text.find(filter) != std::string::npos;
}

}  // namespace gui
