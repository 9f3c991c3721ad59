#pragma once

#include <string>

#include "app/MainMenuBar.h"
#include "gui/export/ExportWindow.h"

// Test-only (builds with KV_GUI_TESTS): the test script's verbs on the export window.
//
//   export-menu                      open the window as the File menu's "导出数据…" does
//   export-set <field> <value>       set a field as typing would: source, outdir, base (texts), format (0 raw,
//                                    1 CSV, 2 COMTRADE)
//   export-point <button>            move the real pointer (xdotool) to the middle of a button: browse, rescan,
//                                    choose-dir, start, cancel, close
//   await-export <progress|finished> <ms>   let frames pass until the running export has reported frames, or
//                                    until its outcome is stored; fails after that many milliseconds
//   dump-export <file>               write the window's state and last outcome as JSON
//   file-delay <ms>                  every file opened for reading first waits that long (slows exports down)
namespace gui {

// False for a verb it does not know or a command that failed. `again` asks to run the command again in
// the next frame. (windowX, windowY) is the window's position on the screen, for pointer targets.
bool runExportVerb(MainMenuBar& menu, ExportWindow& window, const std::string& verb, const std::string& arg,
                   int windowX, int windowY, bool& again);
// The verbs runExportVerb knows.
const char* const* exportVerbs();

}  // namespace gui
