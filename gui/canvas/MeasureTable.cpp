/*
 * Adds and removes rows of a measure table, keeping signals unique and the row count within its
 * limit.
 */
#include "gui/canvas/MeasureTable.h"

#include "app/services/LangCatalog.h"

namespace gui {

bool measureAddRow(MeasureTable& table, bool analog, uint16_t channel, std::string& message) {
    message.clear();
    for (const MeasureEntry& row : table.rows) {
        // Analog 3 and digital 3 are different signals. Checking duplicates before the limit means
        // a full table still reports a repeated signal as such.
        if (row.analog == analog && row.channel == channel) {
            message = tr("这一路已经在表里了");
            return false;
        }
    }
    if (table.rows.size() >= kMeasureMaxRows) {
        message = std::string(tr("一张表最多 ")) + std::to_string(kMeasureMaxRows) +
                  tr(" 行：再多每行就挤到看不清了。先删一行，或再开一张表。");
        return false;
    }
    MeasureEntry row;
    row.analog = analog;
    row.channel = channel;
    // The row starts with `valid` false, and this text stands as the reason until a refresh.
    row.reason = tr("刚加进来，等下一次刷新");
    table.rows.push_back(std::move(row));
    return true;
}

void measureRemoveRow(MeasureTable& table, size_t index) {
    if (index < table.rows.size()) table.rows.erase(table.rows.begin() + long(index));
}

}  // namespace gui
