#include "gui/tabs/FrameSyncWatch.h"

#include "dsp/core/TranslationHook.h"

namespace gui {

uint64_t unsyncedBytes(FrameSyncWatch& watch, bool acquiring, const dsp::RunStats& stats, double now) {
    if (!acquiring) {
        watch = FrameSyncWatch();
        return 0;
    }
    const uint64_t frames = stats.frames + stats.warmupDiscarded;
    // A start or an apply zeroes the counters: that begins a new watch as well.
    const bool zeroed = stats.droppedBytes < watch.seen;
    watch.seen = stats.droppedBytes;
    if (!watch.watching || frames != watch.frames || zeroed) {
        // Counters start at 0 with acquisition: without a frame since, every dropped byte counts.
        watch = {true, now, frames, frames == 0 ? 0 : stats.droppedBytes, stats.droppedBytes};
        return 0;
    }
    if (now - watch.since < kNoFrameSeconds) return 0;
    return stats.droppedBytes - watch.dropped;
}

std::string noSyncLine(uint64_t bytes, const dsp::FrameLayout& layout) {
    return korvessan::trFmt("收到的 %llu 字节里没有一处同步字 0x%08X（帧长 %llu B）：检查帧格式",
                            (unsigned long long)bytes, (unsigned)layout.syncWord,
                            (unsigned long long)layout.frameBytes());
}

}  // namespace gui
