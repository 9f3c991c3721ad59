#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/SpectroPanel.h"
#include "gui/canvas/ToolbarContext.h"

// The spectrogram panel's view: toolbar, waterfall or curve, colour scale, window row and readout.
namespace gui {

// Draws the panel for one frame into the current window. `bodyHeight` is what the stack gave the
// panel below its header; `notice` is the host's one-shot notice, for the toolbar's confirmations.
void drawSpectroPanel(SpectroPanel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context,
                      const SpectroFeed& feed, const ToolbarContext& toolbar,
                      const std::vector<SpectroChannel>& channels, float bodyHeight, bool editable,
                      std::string& notice);

// The body height below which the panel's plot is not usable, from the toolbar rows it drew last.
float spectroUsableBodyPx(const SpectroPanel& panel);

// The toolbar row; edits the panel's settings, writes confirmations and corrections into `notice`.
void drawSpectroToolbar(SpectroPanel& panel, const std::vector<SpectroChannel>& channels, const ToolbarContext& toolbar,
                        bool editable, std::string& notice, double typeFullScale);

// A sentence in a colour, wrapped at the window's edge; the text is shown verbatim.
void spectroWrappedText(const ImVec4& colour, const std::string& text);

}  // namespace gui
