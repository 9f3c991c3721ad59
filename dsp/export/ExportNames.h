#pragma once

// Names and paths of the export unit, shared by its writers (not part of the library's interface).
#include <cstdint>
#include <string>
#include <vector>

namespace dsp {

// The indices of the non-zero flags, ascending.
std::vector<uint32_t> selectedIndices(const std::vector<uint8_t>& flags);

// A name fit to be one entry of a folder: control bytes and < > : " / \ | ? * become '_', trailing
// blanks and full stops go, and what is left empty is "export". UTF-8 text passes unchanged.
std::string sanitizeBase(std::string name);

// Candidate i (from 1) of a base name: the name itself, then name_2, name_3 …
std::string candidateName(const std::string& base, uint32_t i);

// Whether `dir`/`name` plus any of the suffixes exists (an error while asking counts as absent).
bool candidateTaken(const std::string& dir, const std::string& name, const std::vector<std::string>& suffixes);

// The first of the kExportNameCandidates candidates that is not taken; empty when all are.
std::string uniqueBase(const std::string& dir, const std::string& base, const std::vector<std::string>& suffixes);

// The name of a folder as the file system resolves it: "rec" for "rec/", "/data/rec/." or a link to it.
std::string folderName(const std::string& dir);

// `dir` joined with `name`.
std::string joinPath(const std::string& dir, const std::string& name);

// Creates the directory with every missing parent; an existing directory is success.
bool ensureDir(const std::string& dir, std::string& error);

// Removes a file or an empty directory, ignoring every error.
void removeQuiet(const std::string& path);

// A column name: the prefix, the number (index + 1, or the index itself for a prefix starting with
// 'D'), and a blank and the channel's name when it has one.
std::string channelName(const std::vector<std::string>& names, uint32_t index, const char* prefix);

// A CSV field: the text as it is, or quoted with inner quotes doubled when it holds the separator, a
// line break or a quote.
std::string csvField(const std::string& text, char separator);

// A COMTRADE name: the name when it is non-empty printable ASCII without ',', else the fallback.
std::string comtradeName(const std::string& name, const std::string& fallback);

}  // namespace dsp
