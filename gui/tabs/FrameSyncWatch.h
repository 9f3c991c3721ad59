#pragma once

#include <cstdint>
#include <string>

#include "dsp/core/FrameLayout.h"
#include "dsp/engine/RunStats.h"

// Whether the bytes a live stream brings hold frames at all: a wrong sync word or frame format only
// grows the dropped bytes, so the realtime tab says so once no frame has parsed for a second. Values only.
namespace gui {

constexpr double kNoFrameSeconds = 1.0;

// What the watch remembers between frames: where the frame count last moved.
struct FrameSyncWatch {
    bool watching = false;
    double since = 0.0;    // interface seconds
    uint64_t frames = 0;   // frames parsed then, warm-up frames included
    uint64_t dropped = 0;  // dropped bytes then
    uint64_t seen = 0;     // dropped bytes at the previous frame
};

// The bytes searched for the sync word in vain since the last frame parsed (or the start), once no
// frame has parsed for kNoFrameSeconds; 0 otherwise, and always 0 while not acquiring.
uint64_t unsyncedBytes(FrameSyncWatch& watch, bool acquiring, const dsp::RunStats& stats, double now);

// The line that says so, with the layout's sync word and frame length.
std::string noSyncLine(uint64_t bytes, const dsp::FrameLayout& layout);

}  // namespace gui
