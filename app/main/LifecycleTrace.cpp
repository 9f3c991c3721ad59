/*
 * Appends each step as one line, closing the file every time so that earlier lines outlast a later
 * crash.
 */
#include "app/main/LifecycleTrace.h"

#include <cstdio>

namespace gui {

namespace {
std::string g_path;
}

void traceStepsTo(const std::string& path) { g_path = path; }

void traceStep(const char* step) {
    if (g_path.empty()) return;
    if (FILE* f = std::fopen(g_path.c_str(), "a")) {
        std::fprintf(f, "%s\n", step);
        std::fclose(f);
    }
}

}  // namespace gui
