#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report {

// The interface language for report texts (0 Chinese, 1 English), copied once per frame so
// the report worker reads it without touching the interface.
void refreshReportLanguage();
int reportLanguage();

// The catalog text of a fixed Chinese text in `language` (the text itself in Chinese or on a miss).
std::string reportText(int language, const char* text);
// The same in the language now in force for reports: for error sentences.
std::string reportText(const char* text);
// Data that reach a report (close reasons, edge modes): known tags translated, others unchanged.
std::string reportDynamicText(int language, const char* text);
// Every close reason an episode may carry, as it is stored.
const std::vector<const char*>& reportCloseReasons();
// The translated format with one or two values; cut at 191 or 255 bytes.
std::string reportFormat(int language, const char* format, unsigned long long value);
std::string reportFormat(int language, const char* format, unsigned long long first, unsigned long long second);

// A report name made one directory name: letters, digits, "_", "-", " ", "." and every byte of
// a UTF-8 sequence kept, anything else "_"; at most 96 bytes, cut at a character boundary;
// trailing dots dropped. False when nothing is left.
bool sanitizeReportName(const std::string& name, std::string& out);

}  // namespace report
