/*
 * Translates interface texts through one compile-time table whose key is the source literal
 * itself. tr, trIn and trData differ only in which language they use and whether a miss counts,
 * and share lookup, which falls back to the caller's own text. The hash index over the table is
 * built once, on the first English lookup.
 */
#include "app/services/LangCatalog.h"

#include <atomic>
#include <string_view>
#include <unordered_map>

namespace gui {

namespace {

// One file of rows per subsystem, so each can grow on its own.
constexpr LangRow kRows[] = {
#include "app/services/catalog/Engine.inc"
#include "app/services/catalog/Shell.inc"
#include "app/services/catalog/Sources.inc"
#include "app/services/catalog/Processing.inc"
#include "app/services/catalog/Power.inc"
#include "app/services/catalog/RealSources.inc"
#include "app/services/catalog/Recording.inc"
#include "app/services/catalog/Playback.inc"
#include "app/services/catalog/Canvas.inc"
#include "app/services/catalog/Layout.inc"
#include "app/services/catalog/Reports.inc"
#include "app/services/catalog/CanvasHost.inc"
#include "app/services/catalog/Plot.inc"
#include "app/services/catalog/AnalysisPanels.inc"
#include "app/services/catalog/DataTerminal.inc"
#include "app/services/catalog/TriggerReports.inc"
#include "app/services/catalog/Export.inc"
#include "app/services/catalog/Meters.inc"
#include "app/services/catalog/Tabs.inc"
#include "app/services/catalog/HwTab.inc"
#include "app/services/catalog/Spectro.inc"
#include "app/services/catalog/SourceCfg.inc"
#include "app/services/catalog/Realtime.inc"
#include "app/services/catalog/ConfigDoc.inc"
};

// Relaxed order is enough for both atomics, since no other data is published through them.
std::atomic<int> g_lang{0};
std::atomic<uint64_t> g_misses{0};

using Index = std::unordered_map<std::string_view, const char*>;

const Index& index() {
    static const Index built = [] {
        constexpr size_t count = sizeof(kRows) / sizeof(kRows[0]);
        // Twice as many buckets as rows, so filling the map never rehashes. The views point at
        // literals of static storage, so no text is copied.
        Index map(2 * count);
        for (const LangRow& row : kRows) map.emplace(row.zh, row.en);  // first row wins
        return map;
    }();
    return built;
}

// The result is either a table literal or the pointer passed in, so on a miss it lives only as
// long as the argument.
const char* lookup(Lang lang, const char* text, bool countMiss) {
    if (!text) return "";
    if (lang != Lang::English) return text;
    const auto& map = index();
    const auto hit = map.find(text);
    if (hit != map.end()) return hit->second;
    // Counts failed calls, not distinct texts: one missing text drawn in 100 frames adds 100.
    if (countMiss) g_misses.fetch_add(1, std::memory_order_relaxed);
    return text;
}

}  // namespace

const LangRow* langRows(size_t& count) {
    count = sizeof(kRows) / sizeof(kRows[0]);
    return kRows;
}

Lang currentLang() { return static_cast<Lang>(g_lang.load(std::memory_order_relaxed)); }
void setLang(Lang lang) { g_lang.store(static_cast<int>(lang), std::memory_order_relaxed); }

const char* tr(const char* text) { return lookup(currentLang(), text, true); }
const char* trIn(Lang lang, const char* text) { return lookup(lang, text, false); }
const char* trData(const char* text) { return lookup(currentLang(), text, false); }

std::string trLabel(const std::string& label) {
    const size_t id = label.find("##");
    // The whole label is identifier, so there is nothing visible to translate.
    if (id == 0) return label;
    if (id == std::string::npos) return tr(label.c_str());
    const std::string visible = label.substr(0, id);
    // The copy is made while visible still exists, because a miss returns its pointer. "Run##a"
    // looks up "Run" and gets "##a" back unchanged.
    return std::string(tr(visible.c_str())) + label.substr(id);
}

uint64_t missCount() { return g_misses.load(std::memory_order_relaxed); }
void resetMissCount() { g_misses.store(0, std::memory_order_relaxed); }

}  // namespace gui
