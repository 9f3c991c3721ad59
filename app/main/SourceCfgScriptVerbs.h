#pragma once

#include <string>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/tabs/MainTabBar.h"

// Test-only (builds with KV_GUI_TESTS): the test script's verbs on the source-configuration tab.
//
//   src-press <id>           press a button of the tab by its widget id, as a click does; refused while it
//                            is disabled: src_add_der, src_add_pa, src_apply, src_revert, trig_add,
//                            trig_arm (arms, or disarms while armed), trig_dir ("..."), trig_open_reports;
//                            the card headers src_derived_card and src_trigger_card fold or unfold their card
//   src-set <field> <value>  type into a field: trigger-dir, prefix, report-name, threshold <i> <value>,
//                            mode <i> <tag>; or tick a box: static-report <0|1>
//   src-run <start|stop>     start or stop acquisition of the configuration in force (arming stays)
//   dump-src <file>          write "chip <text>", "episodes <n>", "last-dir <path>", "trigger-dir <path>",
//                            "derived <n>", "applied <0|1>", "arm-message <text>" and "status <text>"
namespace gui {

bool runSourceVerb(MainTabBar& tabBar, dsp::AcquisitionEngine& engine, const std::string& verb, const std::string& arg);
const char* const* sourceVerbs();

}  // namespace gui
