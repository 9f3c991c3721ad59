#pragma once

#include <string>
#include <vector>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TabItemRealtime.h"

// Test-only (builds with KV_GUI_TESTS): the test script's verbs on the canvas page.
//
//   acquire [stop | apply | [sine <Hz>] [info]]   apply a virtual device (4 Int16 channels, 8 bits,
//                                     10 kHz; a triangle of 5 Hz, or a sine of that frequency, amplitude
//                                     8000) and start, with "info" its information channel on the fourth;
//                                     or stop; or apply the triangle only
//   spike A<channel> <code> [samples] inject a spike of that code value into an analog channel
//   page-seeded                       count the page as filled, as an adopted layout does: applying a
//                                     configuration then adds no default canvas
//   canvas-add                        add a canvas as "＋画布" does (the lock is not asked)
//   panel-add <canvas> <kind tag>     add a panel of that kind (tags as layouts store them); a refusal goes
//                                     to the notice
//   bind <canvas> <panel> <A3|D1>     bind a signal to a panel as a drop would (lock included)
//   freeze <canvas>                   raise the canvas's freeze toggle
//   deck <0..5>                       the deck's arrangement (0 automatic tiles, 1..4 columns, 5 tabs)
//   dump-canvases <file>              write the host as JSON
//   png-rect <x0> <y0> <x1> <y1> <file|->   save a rectangle of the next frame as PNG; "-" asks for
//                                     the path afterwards, as a plot's "快照" does
//   save-path <file|cancel>           answer the PNG save question with that path, or cancel
//   press-report <canvas>             press "生成报告" of the canvas for the next frame
//   report-fields <canvas> <dir> <name>   fill the report popup's directory and name
//   canvas-close <canvas>             close the canvas as its "×" does, in the next frame
//   point <target>                    move the real pointer (xdotool) to the middle of a target:
//                                     strip add-canvas | canvas <c> close|title|add-panel|report|body|record|
//                                     choose-folder|open-folder | panel <c> <p> collapse|remove|body|plot|snapshot | splitter
//                                     column|row <i>
//   xdo <arguments>                   run xdotool with these arguments (click 1, mousedown 1, key space, ...)
//   terminal-text <c> <p> <text>      the data terminal's send text
//   terminal-send <c> <p>             send it once, as its "发送" does (fails when it cannot send)
//   arm-trigger <dir>                 arm trigger recording (channel 0 rising through 0, a minute after it)
//                                     with episodes kept for reports "program" under <dir>
//   panel-set <canvas> <panel> <key=value>...   a meter row's or measure table's settings: hz=<rate>,
//                                     due (refresh at the next frame); a measure table's scope=<0..2>,
//                                     tail=<ms>, freq=<0|1>, edge=<0|1>; a plot's window=<s>,
//                                     cursors=<0|1>, lane-share=<logic rows' share of its height>
//   cell-set <canvas> <panel> <cell> <key=value>...   a meter cell's stat=<0..7>, scope=<0..2>,
//                                     tail=<ms>, alarm=<lo>,<hi> (switches the alarm on)
//   and the spectrogram verbs of SpectroScriptVerbs.h and the realtime tab's of RealtimeScriptVerbs.h
// Canvases and panels are counted from 1.
namespace gui {

// False for a verb it does not know or a command that failed.
// (windowX, windowY) is the window's position on the screen, for pointer targets.
bool runCanvasVerb(TabItemRealtime& page, SourceState& source, dsp::AcquisitionEngine& engine,
                   const std::string& verb, const std::string& arg, int windowX, int windowY);
// The verbs runCanvasVerb knows.
const char* const* canvasVerbs();

// Runs xdotool with these arguments; false when it failed.
bool xdotool(const std::vector<std::string>& args);

}  // namespace gui
