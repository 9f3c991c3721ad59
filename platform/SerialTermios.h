#pragma once

// The kernel's termios2, which takes any baud rate as a number so the rate reaches the driver unchanged.
// Its header clashes with <termios.h>: include this one alone.
#include <asm/termbits.h>

#include "platform/SerialDevice.h"

namespace platform {

// Raw mode as cfmakeraw makes it, with the line settings on top; reads never block (poll waits).
void makeRawTermios(termios2& tio, const SerialLine& line);

}  // namespace platform
