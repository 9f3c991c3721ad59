/*
 * Changes and reports the state of one spectrogram panel for the test script. runSpectroVerb reads
 * the canvas and panel numbers first, finds the panel with spectroAt, and then either hands the
 * rest of the line to setValues or writes the JSON from figures to a file. Settings go straight
 * into the panel's fields, and the dump reads the fields as they stand, so frames have to pass
 * between a change and a dump that should show its effect.
 */
#include "app/main/SpectroScriptVerbs.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "gui/panels/SpectroFrame.h"

namespace gui {

namespace {

SpectroPanel* spectroAt(CanvasHost& host, long canvas, long panel) {
    // Zero has to be refused before the subtraction below, which would otherwise index far outside
    // the vector; "1 1" is the first panel of the first canvas.
    if (canvas < 1 || size_t(canvas) > host.canvases.size()) return nullptr;
    WaveCanvas& c = host.canvases[size_t(canvas - 1)];
    if (panel < 1 || size_t(panel) > c.panels.size()) return nullptr;
    // Null for a panel that has no spectrogram, which the caller treats like a missing panel.
    return c.panels[size_t(panel - 1)].spectro.get();
}

// As the toolbar's field would set it.
void chooseMaxFreq(SpectroPanel& p, double hz) {
    p.maxFreqHz = hz;
    p.maxFreqChosen = true;
}

// Applies the words from left to right and stops at the first bad one, without undoing earlier
// ones: "res=2 foo=1" returns false but leaves the resolution at 2. No blank may stand around the
// '='.
bool setValues(SpectroPanel& p, std::istringstream& in) {
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = word.substr(0, eq);
        std::istringstream number(word.substr(eq + 1));
        double v = 0;
        if (!(number >> v)) return false;
        if (key == "res")
            p.resolutionHz = v;
        else if (key == "maxf")
            chooseMaxFreq(p, v);
        else if (key == "window")
            p.window = dsp::SpectraWindow(uint32_t(v));
        else if (key == "style")
            p.style = v != 0 ? SpectroStyle::Curve : SpectroStyle::Waterfall;
        else if (key == "unit")
            p.yUnit = v != 0 ? SpectroYUnit::Linear : SpectroYUnit::Dbfs;
        else if (key == "floor")
            p.dbFloor = v;
        else if (key == "range")
            p.dbRange = v;
        else if (key == "fs")
            p.fullScale = v;
        else if (key == "win")
            p.windowSeconds = v;
        else if (key == "texture")
            setSpectroTextureOffForTest(v == 0);
        else
            return false;
        // Marked after each accepted word, so that settings made before a later bad word are
        // marked too.
        spectroMarkRepack(p);
    }
    return true;
}

nlohmann::json figures(SpectroPanel& p) {
    SpectroWorks& works = spectroWorks(p);
    const dsp::SpectraPlan& plan = p.plan;
    // The JSON library makes an object of this list because each entry is a pair that starts with
    // a string; a single entry of another shape would turn the whole dump into an array. Inner
    // lists of numbers, such as view_seconds, become arrays.
    return {{"has_plan", p.hasPlan},
            {"plan_error", p.planError},
            {"max_freq_hz", p.maxFreqHz},
            {"rows", plan.rows},
            {"fft_size", plan.fftSize},
            {"decimation", plan.decimation},
            {"bin_spacing", plan.binSpacing},
            {"display_bins", plan.displayBins},
            {"hop", plan.hop},
            {"columns", p.columnCount},
            {"first_column", p.firstColumn},
            {"missing", p.missingColumns},
            {"pending", p.pendingColumns},
            {"overwritten", p.overwrittenColumns},
            {"unexplained", p.unexplainedColumns},
            {"budget_hit", works.cache.budgetHit},
            {"texture_drawn", p.textureDrawn},
            {"converted", p.convertedColumns},
            {"max_brightness", p.maxBrightness},
            {"plot", p.plotRect},
            {"plot_height", p.plotHeight},
            {"top_hz", p.topHz},
            {"view_seconds", {p.viewStartSeconds, p.viewEndSeconds}},
            {"view_samples", {p.viewFirstSample, p.viewEndSample}},
            {"image_seconds", {p.imageLeftSeconds, p.imageRightSeconds}},
            {"newest_column_end", p.newestColumnEndSeconds},
            {"end_line", p.endLineSeconds},
            {"frozen", p.frozen},
            {"last_total", p.lastTotal},
            {"has_snapshot", p.hasSnapshot},
            {"snapshot", {p.snapshotBase, p.snapshot.size()}},
            {"db", {p.dbFloor, p.dbRange}},
            {"full_scale", p.effectiveFullScale},
            {"line_peak", {p.linePeak.found, p.linePeak.frequencyHz, p.linePeak.dbfs}},
            {"line_taken_at", p.lineTakenAtSeconds},
            {"line_computations", p.lineComputations}};
}

}  // namespace

bool runSpectroVerb(CanvasHost& host, const std::string& verb, std::istringstream& in) {
    long canvas = 0, panel = 0;
    if (!(in >> canvas >> panel)) return false;
    SpectroPanel* p = spectroAt(host, canvas, panel);
    if (!p) return false;
    if (verb == "spectro-set") return setValues(*p, in);
    std::string path;
    if (verb != "spectro-dump" || !(in >> path)) return false;
    std::ofstream out(path, std::ios::binary);
    // The argument is the indent: one blank for each level, with one entry on a line.
    out << figures(*p).dump(1);
    return bool(out);
}

}  // namespace gui
