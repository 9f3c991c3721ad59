#pragma once

#include <string>

namespace platform {

// The system's own text for an errno value, without trailing line breaks and blanks; empty when it has none.
std::string systemErrorText(int code);

}  // namespace platform
