#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/LangCatalog.h"

namespace {

namespace fs = std::filesystem;

struct Use {
    std::string key;
    std::string where;
};

// Decodes one C string literal starting at `pos` (at the opening quote); returns the end.
size_t readLiteral(const std::string& src, size_t pos, std::string& out) {
    size_t i = pos + 1;
    while (i < src.size() && src[i] != '"') {
        char c = src[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        const char e = src[i++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                int value = 0;
                while (i < src.size() && std::isxdigit(static_cast<unsigned char>(src[i])))
                    value = value * 16 + std::stoi(std::string(1, src[i++]), nullptr, 16);
                out += static_cast<char>(value);
                break;
            }
            default:
                out += e;
        }
    }
    return i + 1;
}

size_t skipSpace(const std::string& src, size_t i) {
    while (i < src.size()) {
        if (std::isspace(static_cast<unsigned char>(src[i]))) {
            ++i;
        } else if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) return src.size();
        } else {
            break;
        }
    }
    return i;
}

// Adjacent literals (optionally u8-prefixed) starting at `i`; false when the argument is no literal.
bool readLiterals(const std::string& src, size_t i, std::string& out) {
    bool any = false;
    for (;;) {
        i = skipSpace(src, i);
        if (src.compare(i, 3, "u8\"") == 0) ++ ++i;
        if (i >= src.size() || src[i] != '"') return any;
        i = readLiteral(src, i, out);
        any = true;
    }
}

bool hasNonAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

std::vector<Use> collectUses() {
    static const std::regex call(
        R"(\b(tr|trText|trLabel|trData|trFmt|trFmtCut|trKey|trIn|reportText|reportFormat)\s*\()");
    std::vector<Use> uses;
    for (const char* top : {"dsp", "app", "gui", "report", "platform"}) {
        const fs::path root = fs::path(KV_SOURCE_DIR) / top;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string src = buffer.str();
            for (auto it = std::sregex_iterator(src.begin(), src.end(), call); it != std::sregex_iterator(); ++it) {
                size_t arg = static_cast<size_t>(it->position(0) + it->length(0));
                // These take the language (trFmtCut: the buffer size) first; reportText also comes without it.
                const bool languageFirst = (*it)[1] == "trIn" || (*it)[1] == "reportText" ||
                                           (*it)[1] == "reportFormat" || (*it)[1] == "trFmtCut";
                std::string key;
                if (!readLiterals(src, arg, key)) {
                    if (!languageFirst) continue;
                    const size_t comma = src.find(',', arg);
                    if (comma == std::string::npos || !readLiterals(src, comma + 1, key)) continue;
                }
                if ((*it)[1] == "trLabel") {
                    const size_t id = key.find("##");
                    if (id == 0) continue;
                    if (id != std::string::npos) key.resize(id);
                }
                if (!hasNonAscii(key)) continue;
                const auto line = std::count(src.begin(), src.begin() + it->position(0), '\n') + 1;
                uses.push_back({key, fs::relative(entry.path(), KV_SOURCE_DIR).string() + ":" + std::to_string(line)});
            }
        }
    }
    return uses;
}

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
        EXPECT_EQ(conversions(zh), conversions(rows[i].en)) << "conversions differ in \"" << zh << "\"";
    }
}

}  // namespace
