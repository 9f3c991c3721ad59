#pragma once

#include <string>

// Test-only: a file that receives one line per start-up and shut-down step of main, so a test
// can check their order. Nothing is written unless a test script asked for it.
namespace gui {

void traceStepsTo(const std::string& path);
void traceStep(const char* step);

}  // namespace gui
