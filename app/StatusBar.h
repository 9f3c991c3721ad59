#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Theme.h"

namespace gui {

// What the status bar shows, filled by main each frame from the engine's snapshots, the source
// state and the device presence watch.
struct StatusInput {
    bool configApplied = false;  // a configuration is in effect
    bool live = true;            // the source is the live device, not an opened recording
    bool acquiring = false;
    bool deviceError = false;  // the engine is in its error state
    bool playback = false;     // a recording is open for playback
    bool recording = false;    // a continuous recording is running
    std::string sourceLabel;
    double rateHz = 0;       // effective sample rate
    double lookbackSec = 0;  // seconds the display buffer reaches back
    uint64_t droppedBytes = 0;
    uint64_t lostSync = 0;      // frame header lost again after alignment
    uint64_t resyncEvents = 0;  // alignment events, not counted as loss
    uint64_t recordBytes = 0;   // raw bytes written by the running continuous recording
    std::string lastError;      // the engine's last error text
    std::string recordError;    // the continuous recorder's error text
    bool triggerArmed = false;
    bool triggerCapturing = false;
    bool triggerFailed = false;
    uint64_t triggerHits = 0;
    uint32_t triggerEpisodes = 0;
    std::string triggerLastDir;
    bool deviceKnown = false;  // live source whose detail text is known
    std::string deviceType;
    bool deviceChecked = false;  // the presence watch has a result for the applied device
    bool devicePresent = false;
    std::string deviceDetail;
    std::string deviceNote;   // the presence watch's status line
    bool deviceOpen = false;  // the engine holds the device open
};

// One item of the bar, texts already in the interface language.
struct StatusItem {
    bool separator = false;  // a "|" in the disabled colour; the other fields are unused
    std::string text;
    Role role = Role::Neutral;
    bool hasTooltip = false;
    std::string tooltip;
};

// The bar's items, left to right.
std::vector<StatusItem> statusItems(const StatusInput& in);

// Draws the bar at the bottom of the main viewport's work area.
void drawStatusBar(const StatusInput& in);

namespace status_bar {

// Frame height plus twice the vertical window padding; main reserves it below the host window.
float heightPx();
// The widest right edge of the last draw's content, relative to the bar's left edge.
float usedWidthPx();
// Text lines the last draw's content spanned; 1 before the first draw.
int usedLines();

}  // namespace status_bar

}  // namespace gui
