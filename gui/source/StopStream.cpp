/*
 * Each stop command is posted and then waited for, and the recording check comes second so that it
 * sees what ending acquisition left running.
 */
#include "gui/source/StopStream.h"

#include <cstdint>

#include "dsp/engine/AcquisitionEngine.h"

namespace {

constexpr uint32_t kStopAcquireSyncMs = 2000;
constexpr uint32_t kStopRecordSyncMs = 5000;

}  // namespace

void stopStream(dsp::AcquisitionEngine& engine) {
    if (engine.acquiring()) {
        engine.post(dsp::StopAcquire{});
        engine.sync(kStopAcquireSyncMs);
    }
    if (engine.normalRecording()) {
        engine.post(dsp::StopNormalRecord{});
        engine.sync(kStopRecordSyncMs);
    }
}
