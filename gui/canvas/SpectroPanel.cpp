/*
 * Updates a spectrogram panel's state when its signal, data or frequency limit changes. Binding
 * another signal runs through spectroInvalidateData, which moves the generation on and drops the
 * curve and texture, whereas a repack only asks for a repaint.
 */
#include "gui/canvas/SpectroPanel.h"

#include <algorithm>
#include <cmath>

namespace gui {

bool spectroApplySignal(SpectroPanel& panel, const SpectroChannel& channel) {
    if (panel.hasSignal && panel.signalChannel == channel.channel && panel.signalName == channel.label) return false;
    panel.hasSignal = true;
    panel.signalChannel = channel.channel;
    panel.signalName = channel.label;
    spectroInvalidateData(panel);
    return true;
}

void spectroInvalidateData(SpectroPanel& panel) {
    ++panel.generation;  // a new cache key: the cache empties at its next adoption
    panel.repaint = true;
    panel.lineValid = false;
    panel.lineFound = false;
    panel.lineHeld = false;
    panel.lineFingerprint = 0;
    panel.lineKey = 0;
    panel.linePosition = 0;
    panel.lineRawEnd = 0;
    panel.lineTakenAtSeconds = 0.0;
    panel.linePeak = SpectroPeak{};
    if (panel.attachment) panel.attachment->destroyTexture();
}

void spectroMarkRepack(SpectroPanel& panel) { panel.repaint = true; }

void spectroStartLimit(SpectroPanel& panel, double sampleRate) {
    if (panel.maxFreqChosen || !(sampleRate > 0) || !std::isfinite(sampleRate)) return;
    // The default comes from a fresh panel, not the current value, so the limit can rise again: a
    // rate of 500 Hz gives 250 Hz, and 48000 Hz afterwards gives 1000 Hz.
    panel.maxFreqHz = std::min(SpectroPanel().maxFreqHz, sampleRate / 2);
}

}  // namespace gui
