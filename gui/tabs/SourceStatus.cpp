/*
 * Builds the display name and the status-bar input for a recording opened as the source.
 */
#include "gui/tabs/SourceStatus.h"

#include <filesystem>

namespace gui {

std::string recordingLabel(const SourceState& source) {
    const std::filesystem::path dir = std::filesystem::path(source.filePath).lexically_normal();
    // A trailing slash leaves no filename, so "/data/run1/" goes through its parent and still
    // gives "run1".
    const std::string name = (dir.has_filename() ? dir : dir.parent_path()).filename().string();
    return name.empty() ? source.filePath : name;
}

StatusInput playbackStatus(const EngineFrame& frame, const SourceState& source) {
    StatusInput in;
    in.configApplied = true;
    in.live = false;
    in.playback = true;
    in.deviceError = false;
    in.sourceLabel = recordingLabel(source);
    in.rateHz = source.source.context.sampleRate;
    in.lookbackSec = source.fileSeconds();
    in.recording = frame.record.running;
    return in;
}

}  // namespace gui
