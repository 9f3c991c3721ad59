#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/SignalOption.h"

// Asking, making, undoing and repairing the bindings of signals to panels, one rule per kind.
namespace gui {

// Meter cells are not seen here (see isBoundAnywhere).
bool hasBinding(const Panel& panel, const SignalOption& option);
// Binds or unbinds; false with a translated sentence when the kind refuses. Unbinding a plot's
// signal that is not bound returns false with an empty message.
bool setBinding(Panel& panel, const SignalOption& option, bool bind, std::string& message);
// Whether any panel of any canvas binds the signal, meter cells included.
bool isBoundAnywhere(const CanvasHost& host, const SignalOption& option);
// Moves or removes every analog binding of the page: `where` keeps a binding, with its channel
// changed or not (true), or removes it (false). The sources of trend, histogram and XY panels are
// visited only with `sources`. Moved bindings are fetched and computed afresh. Returns how many were
// removed.
uint64_t rebindAnalog(CanvasHost& host, bool sources, const std::function<bool(uint16_t&)>& where);
// After a configuration change: removes the bindings to slots the store no longer has, to the
// information channel and to digital bits beyond the layout, renews the labels the plots and
// spectrograms keep, and returns how many bindings were removed.
uint64_t pruneBindings(CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context);
// Gives a plot panel without any binding the first three analog signals.
void presetCurves(Panel& panel, const dsp::ChannelStore& store, const dsp::RunContext& context);
// The distinct channels of the traces below the limit, ascending.
std::vector<uint16_t> analogChannelsOf(const std::vector<TraceBind>& traces, uint32_t limit);

}  // namespace gui
