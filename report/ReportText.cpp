/*
 * Turns the reports' fixed Chinese texts into the language in force and makes report names usable
 * as directory names. The language is one atomic number: refreshReportLanguage copies it from the
 * interface and reportLanguage hands it out. Functions that take the number let a caller read it
 * once and keep one language through a whole section. Data tags are compared with known lists
 * before they are translated, and name cleaning uses no language.
 */
#include "report/ReportText.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/services/LangCatalog.h"
#include "dsp/recording/TriggerRecorder.h"

namespace report {

namespace {

std::atomic<int> g_report_language{0};

// A number other than 1 counts as Chinese, so an unexpected value still yields a text.
gui::Lang langOf(int language) { return language == 1 ? gui::Lang::English : gui::Lang::Chinese; }

}  // namespace

void refreshReportLanguage() { g_report_language.exchange(static_cast<int>(gui::currentLang())); }

int reportLanguage() { return g_report_language.load(); }

std::string reportText(int language, const char* text) { return gui::trIn(langOf(language), text); }

std::string reportText(const char* text) { return reportText(reportLanguage(), text); }

const std::vector<const char*>& reportCloseReasons() {
    // The recorder's own texts, and two shorter tags of the same meaning.
    static const std::vector<const char*> kReasons = {dsp::kTriggerClosePostDone,
                                                      dsp::kTriggerCloseDisarmed,
                                                      dsp::kTriggerCloseStreamBroke,
                                                      dsp::kTriggerCloseFallback,
                                                      "撤防",
                                                      "数据流换轮"};
    return kReasons;
}

std::string reportDynamicText(int language, const char* text) {
    if (!text) return {};
    // The whole text has to match: a reason with extra characters falls through and comes back
    // unchanged.
    for (const char* reason : reportCloseReasons())
        if (std::strcmp(text, reason) == 0) return reportText(language, reason);
    static const char* const kModes[][2] = {{"rising", "上升沿"}, {"falling", "下降沿"}};
    for (const auto& row : kModes)
        if (std::strcmp(text, row[0]) == 0) return reportText(language, row[1]);
    return text;
}

// The formats are the program's own catalog texts, never outside text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string reportFormat(int language, const char* format, unsigned long long value) {
    char buffer[192];
    std::snprintf(buffer, sizeof buffer, gui::trIn(langOf(language), format), value);
    return buffer;
}

std::string reportFormat(int language, const char* format, unsigned long long first, unsigned long long second) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, gui::trIn(langOf(language), format), first, second);
    return buffer;
}
#pragma GCC diagnostic pop

bool sanitizeReportName(const std::string& name, std::string& out) {
    out.clear();
    for (const char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == ' ' || c == '.' || c >= 0x80;
        // One byte gives one byte, so "a/b:c" becomes "a_b_c".
        out += keep ? ch : '_';
    }
    if (out.size() > 96) {
        // A continuation byte right after the cut: the sequence it belongs to is dropped whole.
        size_t cut = 96;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        // With a three-byte character at bytes 95 to 97, out[96] is a continuation byte, so cut
        // falls to 95 and that character goes whole.
        out.resize(cut);
    }
    while (!out.empty() && out.back() == '.') out.pop_back();
    // A name made of dots alone, such as "..", is empty by now and refused.
    return !out.empty();
}

}  // namespace report
