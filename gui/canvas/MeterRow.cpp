/*
 * Resizes a meter row within its cell limit and explains in a note whatever was refused or
 * dropped.
 */
#include "gui/canvas/MeterRow.h"

#include "app/services/LangCatalog.h"

namespace gui {

void meterResize(MeterRow& row, size_t count, std::string& note) {
    note.clear();
    const std::string limit = std::to_string(kMeterMaxCells);
    if (count > kMeterMaxCells) {
        note = std::string(tr("一行最多 ")) + limit + tr(" 格，设到 ") + std::to_string(count) + tr(" 也只能给到 ") +
               limit + tr(" 格：再分每格就窄到放不下数字了");
        count = kMeterMaxCells;
    }
    const size_t before = row.cells.size();
    // Compares with the capped count: going from 8 to 3 drops the last 5 cells, while asking for
    // 12 from 5 grows to 8 and keeps the limit note.
    if (count < before) {
        note = std::string(tr("格数从 ")) + std::to_string(before) + tr(" 减到 ") + std::to_string(count) +
               tr("，后面 ") + std::to_string(before - count) + tr(" 格的绑定已丢弃（剩余格不向前移动）");
    }
    row.cells.resize(count);
}

}  // namespace gui
