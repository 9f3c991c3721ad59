#pragma once

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/config/PageLayout.h"

namespace gui::LayoutFile {

// The fingerprint every caller of capture passes: the store's analog traces, the frame layout's
// digital bits capped at 64 and the context's sample rate.
ChannelFingerprint fingerprintOf(const dsp::ChannelStore& store, const dsp::RunContext& context);

// A snapshot of the page: every canvas and panel as records, each bound channel by number and by
// its name in `context`. Only reads. Values the layout reader would refuse are brought into its
// ranges (shares clamped, the send text cut, anything else back to the record's default), so every
// captured layout can be loaded again.
PageLayout capture(const ChannelFingerprint& fingerprint, const dsp::RunContext& context, const CanvasHost& host);

}  // namespace gui::LayoutFile
