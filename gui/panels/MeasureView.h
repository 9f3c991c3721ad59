#pragma once

#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/BindPopup.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/SignalOption.h"
#include "gui/panels/MeasureModel.h"
#include "gui/panels/MeterModel.h"

// A measure-table panel: its toolbar line with the column and signal popups, the line naming the
// range of the last refresh, and the table. It decides when the table refreshes.
namespace gui {

constexpr double kMeasureSlowestRefreshHz = 0.5;
constexpr double kMeasureFastestRefreshHz = 10.0;  // what the rate field lets one choose

// Applies the action to every signal in order, going on after a refusal; true when something was
// refused, with the last refusal in `refusal`.
bool measureBulkBind(Panel& panel, const std::vector<SignalOption>& signals, BulkBind action, std::string& refusal);

// The text of one cell of the row in the column; false when the row has no value there (the cell
// shows "—"). A digital row has only its level and its duty.
bool measureCellText(const MeasureEntry& row, MeasureCol code, int32_t digits, std::string& text);

// Draws the panel's body in `height` pixels (the rest of the region when not above 0); binding
// refusals go to the host's notice. Bindings change only while `editable`.
void drawMeasurePanel(Panel& panel, CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context,
                      const MeterFeed& feed, float height, bool editable);

}  // namespace gui
