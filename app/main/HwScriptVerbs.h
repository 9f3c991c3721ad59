#pragma once

#include <string>

#include "app/StatusBar.h"
#include "gui/tabs/MainTabBar.h"

// Test-only (builds with KV_GUI_TESTS): the test script's verbs on the hardware tab.
//
//   hw-set <field> <value>   set a draft field as its widget does: kind (0, 1, 2, 4), comm-rate, oversample,
//                            digital-bits, analog-count, frames-per-read, warmup-frames, max-view, signal-class,
//                            serial-port, baud
//   hw-apply                 press "应用配置" (refused while the button is disabled: an invalid draft, playback)
//   hw-point <control>       move the real pointer (xdotool) to the middle of a control as last drawn: apply,
//                            open-recording, serial-path, net-host, net-port, kind, signal-class,
//                            digital-count, analog-count, periodic-class, digital-name-<n>, analog-name-<n> (from 1)
//   hw-open <section id>     open a section of the tab in the next frame (hw_source, hw_comm, ...)
//   dump-hw <file>           write the tab's section headers of the last frame ("section <title  summary>"),
//                            "chip <text>", "apply <enabled|disabled>", "watch <valid> <present> <text>", the
//                            serial port's and network peer's draft and applied values, the draft's analog count
//                            and signal class ("analog-count <n> <periodic|three-phase>") and the status bar's
//                            items ("status <text>")
namespace gui {

// (windowX, windowY) is the window's position on the screen, for pointer targets.
bool runHwVerb(MainTabBar& tabBar, const StatusInput& status, const std::string& verb, const std::string& arg,
               int windowX, int windowY);
const char* const* hwVerbs();

}  // namespace gui
