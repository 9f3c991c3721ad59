#pragma once

#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/SignalOption.h"

// The popup "##binds" of a plot panel's "通道…" button: every bindable signal as a check box, a
// name filter shared by the page's checklists and three bulk actions.
namespace gui {

enum class BulkBind { SelectAll = 0, Invert = 1, Clear = 2 };

// Applies the action to the signals in order and stops at the first refusal: true with
// "<label>：<refusal>" in `error`; the signals before it keep their new state.
bool bulkApplyBindings(Panel& panel, const std::vector<SignalOption>& signals, BulkBind action, std::string& error);
// Whether the filter keeps the label: a case-sensitive substring; an empty filter keeps all.
bool bindFilterKeeps(const char* filter, const std::string& label);
// Characters the filter field refuses: space, tab and the ideographic space.
bool bindFilterRefuses(unsigned int codepoint);

// The bulk buttons "全选", "反选" and "清空" under the edit lock, on one line: the action pressed, or
// -1 (always while not editable).
int drawBulkBindButtons(bool editable);
// One checklist entry under the edit lock: a box with a hidden label, identified by the signal's
// key, and its label as text beside it, so a "##" or "%" in a name changes nothing. True when the
// box was toggled while editable; `bound` then holds the wish.
bool drawSignalCheckRow(const SignalOption& signal, bool& bound, bool editable);

// Draws the popup while it is open; the panel's header opens it in the same id scope.
void drawBindPopup(Panel& panel, CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context,
                   bool editable);

}  // namespace gui
