#include "platform/SystemError.h"

#include <cstring>

namespace platform {

std::string systemErrorText(int code) {
    char buffer[512] = {};
    // GNU strerror_r: returns either the buffer or a static text.
    std::string text = ::strerror_r(code, buffer, sizeof buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace platform
