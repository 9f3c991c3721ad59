#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "gui/canvas/WaveWidget.h"
#include "gui/panels/WaveView.h"

// A plot's freeze snapshot: private copies of the range that was on screen, read while the stream
// goes on.
namespace gui {

// Drops the copies, their starts, the copy scratch, the digital snapshot and the taken flag.
void discardSnapshot(WaveWidget& w);

// The snapshot decision of one frame: following discards it; the first frame without follow takes
// one of `range` (times [lo, hi]) while snapshot on freeze is set. True when the frame draws from it.
bool updateSnapshot(WaveWidget& w, bool following, SampleRange range, double lo, double hi);

// A trace of its own for the live trace's slot holding the samples of [start, end) the live ring
// still holds and the writer did not replace while they were copied; `copyStart` receives the
// global index of its first sample.
std::unique_ptr<dsp::ChannelTrace> copyTraceSamples(const dsp::ChannelTrace& live, uint64_t start, uint64_t end,
                                                    std::vector<float>& scratch, uint64_t& copyStart);

// The copy trace i reads while the snapshot is in force, made from `live` when its slot holds none
// or another channel's.
const dsp::ChannelTrace& snapshotCopyOf(WaveWidget& w, size_t i, const dsp::ChannelTrace& live);

// Copies the digital words of the snapshot range the store still holds into the widget's digital
// snapshot, starting at the oldest word held when the ring has dropped the start.
void buildDigitalSnapshot(WaveWidget& w, const dsp::ChannelStore& store);

}  // namespace gui
