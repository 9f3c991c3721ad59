/*
 * Carries the acquisition engine's state to the status bar in two steps. takeEngineFrame copies it
 * once per frame, and liveStatus maps that copy and the device watch to the bar's input without
 * touching the engine.
 */
#include "app/EngineStatus.h"

#include "app/services/LangCatalog.h"

namespace gui {

EngineFrame takeEngineFrame(dsp::AcquisitionEngine& engine) {
    EngineFrame f;
    f.stats = engine.stats();
    f.record = engine.recordStats();
    f.trigger = engine.triggerStats();
    f.context = engine.context();
    f.device = engine.deviceInfo();
    f.acquiring = engine.acquiring();
    f.deviceOpen = engine.deviceOpen();
    return f;
}

StatusInput liveStatus(const EngineFrame& f, const DeviceWatch& watch) {
    StatusInput in;
    in.configApplied = f.context.configured;
    in.live = true;
    in.acquiring = f.acquiring;
    in.deviceError = f.stats.state == static_cast<uint8_t>(dsp::EngineState::Error);
    in.playback = false;
    in.recording = f.record.running;
    in.sourceLabel = tr("实时设备");
    in.rateHz = f.context.sampleRate;
    // 2,000,000 points at 1,000,000 Hz are 2 seconds. Rates up to 1, including 0 before a
    // configuration is applied, divide by 1 instead, which avoids a division by zero.
    in.lookbackSec = static_cast<double>(f.context.capacity.pointsHeld) / (in.rateHz > 1 ? in.rateHz : 1.0);
    in.droppedBytes = f.stats.droppedBytes;
    // Two separate counters: lostSync takes resyncs, and resyncEvents takes initialResyncs.
    in.lostSync = f.stats.resyncs;
    in.resyncEvents = f.stats.initialResyncs;
    in.recordBytes = f.record.rawBytes;
    in.lastError = f.stats.lastError;
    in.recordError = f.record.error;
    in.triggerArmed = f.trigger.armed;
    in.triggerCapturing = f.trigger.episodeOpen;
    in.triggerFailed = f.trigger.failed;
    in.triggerHits = f.trigger.hits;
    in.triggerEpisodes = f.trigger.episodes;
    in.triggerLastDir = f.trigger.lastEpisodeDir;
    in.deviceKnown = !f.device.detail.empty();
    in.deviceType = f.device.typeName;
    in.deviceDetail = f.device.detail;
    in.deviceChecked = watch.valid;
    // Means something only when deviceChecked is true, as present starts out true even when
    // nothing is watched.
    in.devicePresent = watch.present;
    in.deviceNote = watch.text;
    in.deviceOpen = f.deviceOpen;
    return in;
}

}  // namespace gui
