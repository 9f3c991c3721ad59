/*
 * Posts the disarm command, then blocks until the engine has taken it or the wait runs out.
 */
#include "app/TriggerShutdown.h"

namespace gui {

bool disarmTriggerForShutdown(dsp::AcquisitionEngine& engine) {
    engine.post(dsp::DisarmTrigger{});
    return engine.sync(kTriggerDisarmSyncMs);
}

}  // namespace gui
