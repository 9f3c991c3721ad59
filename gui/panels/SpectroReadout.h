#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dsp/processing/SpectraPlan.h"
#include "gui/canvas/SpectroPanel.h"
#include "gui/panels/SpectroCache.h"

// The spectrogram's texts over values: the window choices, the plan's summary and notes, the readout
// line with its explanatory detail, and the sentences of planning errors. All are translated.
namespace gui {

// One window choice of the toolbar, in combo order; label and tooltip are catalog keys.
struct SpectroWindowUi {
    dsp::SpectraWindow window;
    const char* label;
    const char* tooltip;
};
const SpectroWindowUi* spectroWindowUi(size_t& count);

// One-line summary of a plan: spacing, window, column, rates, and the column-width note if any.
std::string spectraReadoutText(const dsp::SpectraPlan& plan);
// The summary of the plan in force, or the sentence that there is none.
std::string spectraReadoutLine(const SpectroPanel& panel);
// What the picture on screen means and why columns are missing, from the plan in force and the
// last frame's figures.
std::string spectraReadoutDetail(const SpectroPanel& panel, const SpectroCache& cache);
// The sentence of a planning error tag (empty: none given); tags compare as exact texts.
std::string spectraInvalidSentence(const std::string& tag);
// The detail tooltip's text of one plan note.
std::string spectroNoteText(const dsp::SpectraNoteItem& note, const dsp::SpectraPlan& plan);

// The rectangle fallback merges step x step cells into one block so that at most 20000 are drawn.
uint32_t spectroBlockStep(uint32_t columns, uint32_t rows);

}  // namespace gui
