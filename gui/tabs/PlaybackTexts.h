#pragma once

#include <cstdint>
#include <string>

#include "dsp/recording/FileIndex.h"

// The texts of the playback section over a recording's runs and its trigger information, translated.
namespace gui {

// "第 n 段：片 a~b，x s", at most 128 bytes.
std::string playbackRunLabel(size_t number, const dsp::RecordRun& run, double framePeriodUs);
// The trigger line, at most 256 bytes: the short form for format version 1 or lower.
std::string triggerLine(const dsp::FileIndex::TriggerEpisode& episode);
// The trigger line's tooltip: combination, sources, close reason, the first 8 hit times, omitted hits.
std::string triggerTooltip(const dsp::FileIndex::TriggerEpisode& episode);

}  // namespace gui
