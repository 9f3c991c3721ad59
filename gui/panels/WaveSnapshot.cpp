/*
 * Keeps a frozen plot's samples in copies of their own, so they stay put while the live traces are
 * written on. updateSnapshot fixes the range on the first frozen frame and must run before the
 * copying functions, which read it. A copy may begin later than the range when older samples are
 * gone, so its start is stored beside it.
 */
#include "gui/panels/WaveSnapshot.h"

#include <algorithm>

namespace gui {

void discardSnapshot(WaveWidget& w) {
    w.snapshotCopies.clear();
    w.copyStarts.clear();
    w.copyScratch.clear();
    // Clearing alone would keep the scratch buffer's capacity allocated.
    w.copyScratch.shrink_to_fit();
    w.digitalSnapshot.reset();
    w.digitalSnapshotStart = 0;
    w.snapshotTaken = false;
    w.snapshotOutlivedStore = false;
}

bool updateSnapshot(WaveWidget& w, bool following, SampleRange range, double lo, double hi) {
    if (following) {
        if (w.snapshotTaken || !w.snapshotCopies.empty() || w.digitalSnapshot) discardSnapshot(w);
        return false;
    }
    // Once taken, the range is left alone, so panning or new samples do not shift it.
    if (w.snapshotOnFreeze && !w.snapshotTaken) {
        w.snapshotTaken = true;
        w.snapshotStart = range.first;
        w.snapshotEnd = range.end;
        w.snapshotT0 = std::max(lo, w.timeOrigin);
        w.snapshotT1 = std::max(hi, w.timeOrigin);
    }
    return w.snapshotTaken;
}

std::unique_ptr<dsp::ChannelTrace> copyTraceSamples(const dsp::ChannelTrace& live, uint64_t start, uint64_t end,
                                                    std::vector<float>& scratch, uint64_t& copyStart) {
    // Comparing first avoids unsigned wrap-around, and an empty range still asks for a size of 1.
    auto copy = std::make_unique<dsp::ChannelTrace>(std::max<uint64_t>(end > start ? end - start : 0, 1), live.slot());
    copyStart = std::max(start, live.oldestHeld(live.samplesWritten()));
    if (start >= end) return copy;
    if (scratch.size() < end - start) scratch.resize(end - start);
    const dsp::HeldCopy held = live.copyHeld(start, end, scratch.data(), scratch.size());
    if (held.count > 0) {
        // If 1000 to 5000 was asked for but samples are held only from 1200, the copy's index 0
        // stands for 1200.
        copyStart = held.first;
        copy->push(scratch.data(), held.count);
    }
    return copy;
}

const dsp::ChannelTrace& snapshotCopyOf(WaveWidget& w, size_t i, const dsp::ChannelTrace& live) {
    if (w.snapshotCopies.size() <= i) w.snapshotCopies.resize(i + 1);
    if (w.copyStarts.size() <= i) w.copyStarts.resize(i + 1, 0);
    std::unique_ptr<dsp::ChannelTrace>& slot = w.snapshotCopies[i];
    // Copies are made on first use and replaced when another channel takes position i, which ends
    // references returned earlier for it.
    if (!slot || slot->slot() != live.slot())
        slot = copyTraceSamples(live, w.snapshotStart, w.snapshotEnd, w.copyScratch, w.copyStarts[i]);
    return *slot;
}

void buildDigitalSnapshot(WaveWidget& w, const dsp::ChannelStore& store) {
    const dsp::DigitalTrace* live = store.digitalTrace();
    if (!live || w.snapshotStart >= w.snapshotEnd) return;
    const uint64_t start = std::max(live->oldestHeld(live->samplesWritten()), w.snapshotStart);
    if (start >= w.snapshotEnd) return;
    const uint64_t window = w.snapshotEnd - start;
    auto copy = std::make_unique<dsp::DigitalTrace>(window);
    std::vector<uint64_t> chunk(std::min<uint64_t>(window, 1024));
    // The held range is read again before every chunk, as the writer moves on meanwhile.
    for (uint64_t next = start; next < w.snapshotEnd;) {
        const uint64_t written = live->samplesWritten();
        // Stopping once the writer has passed this position keeps the copy free of holes.
        if (next < live->oldestHeld(written)) break;
        const uint64_t to = std::min({w.snapshotEnd, written, next + chunk.size()});
        // Nothing more is written yet; without this exit the loop would never advance.
        if (to <= next) break;
        live->copyWords(next, to - next, chunk.data());
        copy->push(chunk.data(), to - next);
        next = to;
    }
    w.digitalSnapshot = std::move(copy);
    w.digitalSnapshotStart = start;
}

}  // namespace gui
