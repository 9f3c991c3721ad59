/*
 * Checks resizing of a meter row: leading cells stay where they are, added cells start with
 * defaults, and a note tells of a limit reached or bindings lost. The note is built in the
 * language set at the time of the call.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "gui/canvas/MeterRow.h"

namespace {

// Builds cells with channels from 10 up and the Rms statistic, neither of which is a default, so
// kept cells can be told from new ones.
gui::MeterRow rowOf(size_t cells) {
    gui::MeterRow row;
    for (size_t i = 0; i < cells; ++i) {
        gui::MeterCell cell;
        cell.channel = uint16_t(10 + i);
        cell.stat = gui::MeterStat::Rms;
        row.cells.push_back(cell);
    }
    return row;
}

TEST(MeterRow, ResizeKeepsTheLeadingCellsAndSaysWhatWasCut) {
    struct Case {
        size_t before, asked, after;
        const char* note;
    };
    const Case cases[] = {
        {8, 9, 8, "一行最多 8 格，设到 9 也只能给到 8 格：再分每格就窄到放不下数字了"},
        {0, 1000, 8, "一行最多 8 格，设到 1000 也只能给到 8 格：再分每格就窄到放不下数字了"},
        {6, 2, 2, "格数从 6 减到 2，后面 4 格的绑定已丢弃（剩余格不向前移动）"},
        {3, 0, 0, "格数从 3 减到 0，后面 3 格的绑定已丢弃（剩余格不向前移动）"},
        {2, 5, 5, ""},
        {4, 4, 4, ""},
        {0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        gui::MeterRow row = rowOf(c.before);
        // Old text must go too: a resize that cuts nothing and stays within the limit leaves an
        // empty note.
        std::string note = "left over";
        gui::meterResize(row, c.asked, note);
        EXPECT_EQ(note, c.note) << c.before << " -> " << c.asked;
        ASSERT_EQ(row.cells.size(), c.after);
        for (size_t i = 0; i < c.after; ++i) {
            const gui::MeterCell& cell = row.cells[i];
            if (i < c.before) {
                EXPECT_EQ(cell.channel, 10 + i);  // in place, binding kept
                EXPECT_EQ(cell.stat, gui::MeterStat::Rms);
                continue;
            }
            EXPECT_TRUE(cell.analog);  // new cells have the defaults
            EXPECT_EQ(cell.channel, 0);
            EXPECT_EQ(cell.stat, gui::MeterStat::Current);
            EXPECT_EQ(cell.scope, gui::MeterScope::Screen);
            EXPECT_EQ(cell.tailMs, 100.0);
            EXPECT_EQ(cell.digits, 3);
            EXPECT_FALSE(cell.alarmOn);
            EXPECT_FALSE(cell.hasValue);
            EXPECT_EQ(cell.text, "");
        }
    }
}

TEST(MeterRow, ResizeNotesAreTranslatedPieceByPiece) {
    gui::MeterRow row = rowOf(6);
    std::string note;
    gui::setLang(gui::Lang::English);
    gui::meterResize(row, 2, note);
    EXPECT_EQ(note,
              "Cells reduced from 6 to 2; the bindings of the last 4 cells were dropped (the remaining cells keep "
              "their places)");
    // The row holds 2 cells after the cut, so 12 grows it to 8 and no binding is lost.
    gui::meterResize(row, 12, note);
    EXPECT_EQ(note,
              "A row holds at most 8 cells; asking for 12 still gives only 8 cells: split further, a cell would be "
              "too narrow for its digits");
    // The language is shared by the process, and the other tests expect Chinese texts.
    gui::setLang(gui::Lang::Chinese);
}

}  // namespace
