#pragma once

// Ctrl+C in the terminal and a polite kill ask the program to close, as its window's close button
// does, so that it shuts down in order instead of dying mid-write.
namespace platform {

// Routes SIGINT, SIGTERM and SIGHUP to a flag; call once at start-up.
void catchStopSignals();
// True once one of them arrived.
bool stopRequested();

}  // namespace platform
