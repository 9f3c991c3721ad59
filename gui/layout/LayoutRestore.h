#pragma once

#include <string>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/config/PageLayout.h"

namespace gui::LayoutFile {

// Builds the page of `layout` on `host`, which it empties first (its two serials only grow), with
// every binding migrated to the channels of `store` and `context`. True with every deviation from the
// file in `notes` (joined by "；"); false with one sentence in `error` and a host without canvases.
// A caller that must keep its page on failure passes an empty scratch host seeded with the live
// serials and takes over its canvases and serials only on true.
bool restore(const PageLayout& layout, const dsp::ChannelStore& store, const dsp::RunContext& context, CanvasHost& host,
             std::string& error, std::string& notes);

}  // namespace gui::LayoutFile
