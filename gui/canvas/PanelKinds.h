#pragma once

#include <cstdint>
#include <string>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/PanelKind.h"

// The table of panel kinds and the creation of panels with their limits, numbers, ids and titles.
namespace gui {

constexpr uint64_t kMaxPanelsPerCanvas = 6;

// Creates a panel of one kind at the end of the canvas's stack; null with a sentence in `error`.
// `context`, when given, is the run context of `store`.
using PanelCreateFn = Panel* (*)(CanvasHost& host, uint64_t canvas, const dsp::ChannelStore& store, std::string& error,
                                 const dsp::RunContext* context);

struct PanelKindInfo {
    PanelKind kind;
    const char* tag;    // what layouts store
    const char* label;  // menu label, shown through gui::tr
    const char* help;   // tooltip, shown through gui::tr
    PanelCreateFn create;
};

// The eight rows in kind order; their tags are kPanelKindTags (see panelKindTag, panelKindFromTag).
const PanelKindInfo* panelKinds(uint32_t& count);

// Creates through the kind's row of the table. Every refusal leaves the host unchanged and consumes
// no number. The pointer is valid until the canvas's stack changes.
Panel* createPanel(CanvasHost& host, uint64_t canvas, PanelKind kind, const dsp::ChannelStore& store,
                   std::string& error, const dsp::RunContext* context = nullptr);
// A default panel of the kind, numbered panelSerial + 1, at the end of the canvas's stack.
Panel* addPanel(CanvasHost& host, uint64_t canvas, PanelKind kind, std::string& error);
// A meter row of four cells preset to the first analog signals: the store's first traces, or with
// `context` the analog entries of listSignals (never the information channel).
Panel* addMeterRowPanel(CanvasHost& host, uint64_t canvas, const dsp::ChannelStore& store, std::string& error,
                        const dsp::RunContext* context = nullptr);

}  // namespace gui
