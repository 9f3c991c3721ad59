/*
 * Settles which stretch of samples a canvas stands for and stores it back in the canvas, where a
 * later still frame finds it if no plot or spectrogram can supply one. The sources form a fixed
 * chain, and the first that applies wins. The meter flag function walks the same panels but
 * changes nothing.
 */
#include "gui/canvas/CanvasRanges.h"

#include <algorithm>
#include <cmath>

#include "gui/canvas/ToolbarContext.h"

namespace gui {

namespace {

// llround of a finite, clamped value: layouts and rates are unbounded numbers.
uint64_t roundIndex(double v) {
    // Written as a negated comparison so that NaN gives 0 too. The 9.0e18 cap stays below the
    // int64 limit of about 9.22e18, so llround cannot overflow.
    if (!(v > 0)) return 0;
    return uint64_t(std::llround(std::min(v, 9.0e18)));
}

}  // namespace

CanvasRanges gatherCanvasRanges(WaveCanvas& canvas, const dsp::ChannelStore& store, const ToolbarContext& c) {
    CanvasRanges r;
    const Panel* plot = nullptr;
    const Panel* spectro = nullptr;
    for (const Panel& p : canvas.panels) {
        if (p.collapsed) continue;
        if (!plot && p.kind == PanelKind::Plot) plot = &p;
        if (!spectro && p.kind == PanelKind::Spectro && p.spectro &&
            p.spectro->viewFirstSample < p.spectro->viewEndSample)
            spectro = &p;
    }
    const double rate = c.sampleRateHz;
    const auto timeOf = [&](uint64_t sample) { return rate > 0 ? double(sample) / rate + c.timeOriginSeconds : 0.0; };
    if (plot && plot->wave.fetchFirst < plot->wave.fetchEnd) {
        r.screenFirst = plot->wave.fetchFirst;
        r.screenEnd = plot->wave.fetchEnd;
        r.screenT0 = plot->wave.visibleT0;
        r.screenT1 = plot->wave.visibleT1;
    } else if (spectro) {
        r.screenFirst = spectro->spectro->viewFirstSample;
        r.screenEnd = spectro->spectro->viewEndSample;
        r.screenT0 = spectro->spectro->viewStartSeconds;
        r.screenT1 = spectro->spectro->viewEndSeconds;
    } else if (c.still && canvas.screenRangeValid) {
        r.screenFirst = canvas.screenFirst;
        r.screenEnd = canvas.screenEnd;
        r.screenT0 = timeOf(r.screenFirst);
        r.screenT1 = timeOf(r.screenEnd);
    } else if (rate > 0) {
        const double w = c.playback && canvas.neededSpan > 0 ? canvas.neededSpan : 1.0;
        // At least one sample, so a very short span or low rate still gives a window. A span of
        // 0.5 s at 1000 Hz gives 500.
        const uint64_t n = std::max<uint64_t>(roundIndex(w * rate), 1);
        const dsp::ChannelTrace* first = store.trace(0);
        const uint64_t held = first ? first->samplesWritten() : 0;
        if (c.anchored) {
            // With rate 1000, origin 0, anchor 2 s and n 1000, the centre is 2000 and the range
            // 1500 to 2500. If only 2200 samples are held, the end drops to 2200 while the times
            // stay 1.5 to 2.5 s.
            const double centre = (c.anchorSeconds - c.timeOriginSeconds) * rate;
            const double half = double(n) / 2;
            r.screenFirst = centre > half ? roundIndex(centre - half) : 0;
            r.screenEnd = roundIndex(std::min(double(held), centre + half));
            r.screenT0 = c.anchorSeconds - half / rate;
            r.screenT1 = c.anchorSeconds + half / rate;
        } else {
            r.screenFirst = held > n ? held - n : 0;
            r.screenEnd = held;
            r.screenT0 = timeOf(r.screenFirst);
            r.screenT1 = timeOf(r.screenEnd);
        }
    }
    r.squeezed = c.squeezed;
    // An anchored window lying wholly past the held samples ends up with first >= end. It is
    // marked invalid here, and so is the range recorded in the canvas.
    r.screenValid = r.screenFirst < r.screenEnd;
    canvas.screenRangeValid = r.screenValid;
    canvas.screenFirst = r.screenFirst;
    canvas.screenEnd = r.screenEnd;

    for (const Panel& p : canvas.panels) {
        if (p.collapsed || p.kind != PanelKind::Plot) continue;
        const WaveWidget& w = p.wave;
        // Both cursors must be inside, otherwise the search goes on to the next plot.
        if (!w.cursorsOn || !w.cursorAInside || !w.cursorBInside) continue;
        r.cursorsValid = true;
        r.cursorA = std::min(w.cursorASample, w.cursorBSample);
        r.cursorB = std::max(w.cursorASample, w.cursorBSample);
        break;
    }
    r.anchorValid = c.anchored;
    r.anchorSeconds = c.anchorSeconds;
    return r;
}

bool meterRowsFrozen(const WaveCanvas& canvas, const ToolbarContext& c) {
    // Outside a live still view the snapshot flag alone decides.
    if (!(c.still && c.running && !c.playback)) return c.snapshot;
    for (const Panel& p : canvas.panels) {
        if (p.collapsed) continue;
        if (p.kind == PanelKind::Plot) return true;  // the lead plot
        if (p.kind == PanelKind::Spectro && p.spectro) return true;
    }
    return c.snapshot;
}

}  // namespace gui
