#pragma once

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/AnalysisPanels.h"

// The toolbar pieces the trend, histogram and XY panels share. Each returns true when the user
// changed the value in this frame.
namespace gui {

// Widths of the toolbar pieces below, for placing them on the line where they fit.
constexpr float kScopeComboPx = 108;
constexpr float kRefreshComboPx = 90;
constexpr float kSourceComboPx = 180;
constexpr float kTailFieldPx = 90;

// The scope choice, 108 px wide, with its explanation as tooltip.
bool scopeCombo(const char* label, AnalysisScope& scope);
// "##refresh", 90 px wide: 1, 2 or 5 Hz; a rate matching none shows "2 Hz" and stays until chosen.
bool refreshCombo(double& hz);
// The analysed signal, 180 px wide: "（未选择）" or one of the store's analog signals. A saved choice
// follows its name to another slot; a slot no longer there shows "（信号不存在）". True on a choice.
bool pickSource(const char* label, AnalysisSourceLayout& source, const dsp::ChannelStore& store,
                const dsp::RunContext& context);
// "窗口" and the window of the "tail_ms" and "anchor" scopes, at least 1 ms.
bool tailWindowField(const char* id, double& tailMs);
// A toolbar label: disabled text, the next item on the same line.
void toolbarLabel(const char* text);

}  // namespace gui
