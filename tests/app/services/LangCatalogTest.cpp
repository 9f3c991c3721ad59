/*
 * Scans the program's own source text for calls to the translation functions and checks that the
 * non-ASCII literals found there have rows in the catalog, then checks the rows themselves.
 * collectUses gathers the literals with their places, and the first test looks each one up among
 * the keys from gui::langRows. The second test needs no sources: it compares the two texts of each
 * row through conversions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/services/LangCatalog.h"
#include "tests/support/SourceLiterals.h"

namespace {

namespace fs = std::filesystem;

struct Use {
    std::string key;
    std::string where;
};

// The bytes are read as unsigned because a signed char would make a UTF-8 byte such as 0xE4
// negative, and it would never reach 0x80.
bool hasNonAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

std::vector<Use> collectUses() {
    // The word boundary keeps a name that merely ends in one of these, such as str(, from
    // matching.
    static const std::regex call(
        R"(\b(tr|trText|trLabel|trData|trFmt|trFmtCut|trKey|trIn|reportText|reportFormat)\s*\()");
    std::vector<Use> uses;
    for (const fs::path& path : kvtest::sourceFiles(KV_SOURCE_DIR, {"dsp", "app", "gui", "report", "platform"})) {
        const std::string src = kvtest::fileText(path);
        for (auto it = std::sregex_iterator(src.begin(), src.end(), call); it != std::sregex_iterator(); ++it) {
            size_t arg = static_cast<size_t>(it->position(0) + it->length(0));
            // These take the language (trFmtCut: the buffer size) first; reportText also comes without it.
            const bool languageFirst =
                (*it)[1] == "trIn" || (*it)[1] == "reportText" || (*it)[1] == "reportFormat" || (*it)[1] == "trFmtCut";
            std::string key;
            // A call without a literal here, such as tr(name), is skipped, since its key is
            // unknown from the text. The language-first functions get a second try after the next
            // comma.
            if (!kvtest::readLiterals(src, arg, key)) {
                if (!languageFirst) continue;
                const size_t comma = src.find(',', arg);
                if (comma == std::string::npos || !kvtest::readLiterals(src, comma + 1, key)) continue;
            }
            // "保存##id" is looked up as "保存"; a label that starts with "##" has no visible text to
            // translate.
            if ((*it)[1] == "trLabel") {
                const size_t id = key.find("##");
                if (id == 0) continue;
                if (id != std::string::npos) key.resize(id);
            }
            if (!hasNonAscii(key)) continue;
            const auto line = std::count(src.begin(), src.begin() + it->position(0), '\n') + 1;
            uses.push_back({key, fs::relative(path, KV_SOURCE_DIR).string() + ":" + std::to_string(line)});
        }
    }
    return uses;
}

// "%s: %d%%" gives {"%s", "%d"}. "%%" is matched first and then dropped, so the second percent
// sign of "%%d" is not taken for the start of "%d".
std::vector<std::string> conversions(const std::string& format) {
    static const std::regex spec(R"(%[-+ #0]*(\*|[0-9]+)?(\.(\*|[0-9]+))?(hh|h|ll|l|j|z|t|L)?[diouxXeEfFgGaAcspn%])");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(format.begin(), format.end(), spec); it != std::sregex_iterator(); ++it) {
        if (it->str() != "%%") out.push_back(it->str());
    }
    return out;
}

TEST(LangCatalog, EveryTranslatedLiteralHasARow) {
    size_t count = 0;
    const gui::LangRow* rows = gui::langRows(count);
    std::set<std::string> keys;
    for (size_t i = 0; i < count; ++i) keys.insert(rows[i].zh);
    const auto uses = collectUses();
    // Without this, a scan that found no calls would let the loop pass with nothing checked.
    ASSERT_FALSE(uses.empty());
    for (const Use& use : uses)
        EXPECT_TRUE(keys.count(use.key)) << use.where << ": no English row for \"" << use.key << "\"";
}

TEST(LangCatalog, RowsAreUniqueAndKeepTheirConversions) {
    size_t count = 0;
    const gui::LangRow* rows = gui::langRows(count);
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < count; ++i) {
        const std::string zh = rows[i].zh;
        EXPECT_TRUE(seen.emplace(zh, i).second) << "duplicate row \"" << zh << "\"";
        EXPECT_FALSE(std::string(rows[i].en).empty()) << "empty English text for \"" << zh << "\"";
        // Both texts have to take the same arguments, so order and type must agree. Flags and
        // widths count too: "%d" and "%5d" differ.
        EXPECT_EQ(conversions(zh), conversions(rows[i].en)) << "conversions differ in \"" << zh << "\"";
    }
}

}  // namespace
