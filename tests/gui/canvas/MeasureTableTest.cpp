/*
 * Checks that a measure table takes a signal once, holds at most eight rows and closes the gap
 * when a row is removed; analog and digital signals with the same number count as different.
 */
#include <gtest/gtest.h>

#include "gui/canvas/MeasureTable.h"

namespace {

TEST(MeasureTable, RowsAreAddedOncePerSignalAndRemovedByIndex) {
    gui::MeasureTable table;
    std::string message = "left over";
    ASSERT_TRUE(gui::measureAddRow(table, true, 4, message));
    EXPECT_EQ(message, "");
    ASSERT_TRUE(gui::measureAddRow(table, false, 4, message));  // the bit is another signal
    EXPECT_FALSE(gui::measureAddRow(table, false, 4, message));
    EXPECT_EQ(message, "这一路已经在表里了");

    const gui::MeasureEntry& row = table.rows[0];
    EXPECT_TRUE(row.analog);
    EXPECT_EQ(row.channel, 4);
    EXPECT_FALSE(row.valid);
    EXPECT_FALSE(row.freqValid);
    EXPECT_EQ(row.reason, "刚加进来，等下一次刷新");
    EXPECT_EQ(row.detail, "");

    // Six more rows, numbered 100 to 105, fill the table to eight.
    for (uint16_t id = 0; id < 6; ++id) ASSERT_TRUE(gui::measureAddRow(table, true, id + 100, message));
    EXPECT_FALSE(gui::measureAddRow(table, true, 7, message));
    EXPECT_EQ(message, "一张表最多 8 行：再多每行就挤到看不清了。先删一行，或再开一张表。");
    EXPECT_FALSE(gui::measureAddRow(table, true, 4, message));  // a duplicate is named before the limit
    EXPECT_EQ(message, "这一路已经在表里了");

    // Index 8 is one past the last row and is ignored; removing index 1 then shifts channel 100
    // into its place.
    gui::measureRemoveRow(table, 8);
    EXPECT_EQ(table.rows.size(), 8u);
    gui::measureRemoveRow(table, 1);
    ASSERT_EQ(table.rows.size(), 7u);
    EXPECT_EQ(table.rows[1].channel, 100);
    EXPECT_TRUE(gui::measureAddRow(table, true, 7, message));
    EXPECT_EQ(table.rows.back().channel, 7);
}

}  // namespace
