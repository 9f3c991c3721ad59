/*
 * Puts the spectrogram on the canvas: registration stores a draw function for its panel kind, and
 * each draw converts the canvas frame into a feed, gathers the analog signals as selectable
 * channels and passes both to the panel's drawing. The minimum body height is read back
 * afterwards.
 */
#include "gui/panels/SpectroKind.h"

#include "gui/canvas/SignalLabels.h"
#include "gui/canvas/ToolbarContext.h"
#include "gui/panels/SpectroView.h"

namespace gui {

namespace {

void drawSpectro(Panel& panel, const PanelFrame& frame) {
    if (!panel.spectro || !frame.store || !frame.context || !frame.toolbar || !frame.host) return;
    spectroStartLimit(*panel.spectro, frame.context->sampleRate);
    std::vector<SpectroChannel> channels;
    for (const SignalOption& option : listSignals(*frame.store, *frame.context))
        if (option.analog) channels.push_back({option.id, option.label});
    drawSpectroPanel(*panel.spectro, *frame.store, *frame.context, spectroFeedOf(frame), *frame.toolbar, channels,
                     frame.bodyHeight, frame.editable, frame.host->notice);
    panel.minBodyPx = spectroUsableBodyPx(*panel.spectro);
}

}  // namespace

SpectroFeed spectroFeedOf(const PanelFrame& frame) {
    SpectroFeed feed;
    if (!frame.toolbar) return feed;
    const ToolbarContext& c = *frame.toolbar;
    feed.timeOriginSeconds = c.timeOriginSeconds;
    // A still canvas in playback is frozen but not anchored. Playback never counts as advancing,
    // even while running; a live source that runs does, even when the canvas is still.
    feed.anchored = c.playback && !c.still;
    feed.anchorSeconds = c.anchorSeconds;
    feed.advancing = c.running && !c.playback;
    feed.frozen = c.still;
    feed.squeezed = c.squeezed;
    return feed;
}

void registerSpectroKind() {
    PanelKindOps ops;
    ops.draw = drawSpectro;
    setPanelKindOps(PanelKind::Spectro, ops);
}

}  // namespace gui
