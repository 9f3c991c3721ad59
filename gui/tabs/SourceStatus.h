#pragma once

#include <string>

#include "app/EngineStatus.h"
#include "gui/source/SourceState.h"

namespace gui {

// How the interface names an opened recording: the name of its directory.
std::string recordingLabel(const SourceState& source);

// The status bar's input while a recording is the source: playback, the recording's name, its
// effective sample rate and length.
StatusInput playbackStatus(const EngineFrame& frame, const SourceState& source);

}  // namespace gui
