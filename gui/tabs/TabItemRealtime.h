#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/engine/RunStats.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "gui/config/AppConfig.h"
#include "gui/config/PageLayout.h"
#include "gui/config/TriggerProfile.h"

namespace gui {
class InterimCanvasPage;
}

// The realtime tab, so far: the page layout it would capture and restore, and the canvases of the
// waveform display drawn by the interim canvas page. Run control, recording, signal injection and the
// signal list come later.
class TabItemRealtime {
public:
    void Show(dsp::AcquisitionEngine& engine, const dsp::RunStats& stats, const gui::AppConfig& applied,
              const std::vector<dsp::DerivedDef>& derivedApplied, const std::vector<dsp::PowerGroup>& powerApplied,
              const gui::TriggerProfile& trigger, const std::function<void()>& deviceQuickPanel);

    gui::PageLayout currentPage(const dsp::ChannelStore& store, const dsp::RunContext& context) const;
    // Takes the layout as the page, or refuses with a sentence and keeps the page. A layout without
    // canvases resets the page to the default one and says so in `pageNote`.
    bool adoptPage(const gui::PageLayout& layout, const dsp::ChannelStore& store, const dsp::RunContext& context,
                   std::string& error);
    // Ids of the derived outputs some canvas binds.
    std::vector<std::string> boundDerivedIds(const dsp::ChannelStore& store, const dsp::RunContext& context) const;

    std::string recordDir = "./RecordFile";
    std::string recordPrefix = "record";
    double shardLimitMb = 1024.0;
    int32_t compressionLevel = 3;
    // The notes of the last page adopted.
    std::string pageNote;

    // Where the canvases are drawn until capture and restore reach them; owned by main.
    gui::InterimCanvasPage* interimPage = nullptr;
    // The page the layout functions work on until then.
    gui::PageLayout page;
    // Each entry makes one adoptPage refuse with it, in order (tests).
    std::deque<std::string> adoptRefusals;
};
