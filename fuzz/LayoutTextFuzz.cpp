// The layout reader and the restore on arbitrary text, as a recording's layout is outside input: they
// never throw or crash; a refusal gives a sentence and leaves the page it was given alone (the restore:
// a host without canvases); an accepted page is written and read back unchanged; a restored page keeps
// the page's limits and, captured again, can be read once more.
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/config/LayoutFile.h"
#include "gui/layout/LayoutCapture.h"
#include "gui/layout/LayoutRestore.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

gui::PageLayout untouched() {
    gui::PageLayout page;
    page.version = 77;
    page.canvases.emplace_back().title = "untouched";
    return page;
}

// Raw "Ua", "Ub", the information channel and "X" twice, derived "P", bits "run" and "stop" of 8.
struct FixedChannels {
    FixedChannels() {
        context.layout.analogChannels = 5;
        context.layout.digitalBits = 8;
        context.sampleRate = 1000.0;
        context.infoChannel = 2;
        context.analogNames = {"Ua", "Ub", "info", "X", "X"};
        context.derivedNames = {"P"};
        context.digitalNames = {"run", "stop"};
        store.configure(6, 8, 16);
    }
    dsp::RunContext context;
    dsp::ChannelStore store;
};

void restoreAndCaptureAgain(const gui::PageLayout& page) {
    static const FixedChannels channels;
    gui::CanvasHost host;
    host.canvasSerial = 3;
    host.panelSerial = 9;
    std::string error = "stale";
    std::string notes;
    if (!gui::LayoutFile::restore(page, channels.store, channels.context, host, error, notes)) {
        require(!error.empty() && error != "stale" && host.canvases.empty());
        return;
    }
    require(error.empty());
    size_t terminals = 0;
    for (const gui::WaveCanvas& canvas : host.canvases) {
        require(canvas.panels.size() <= 6);
        for (const gui::Panel& panel : canvas.panels) {
            require(panel.meter.cells.size() <= 8 && panel.measure.rows.size() <= 8);
            terminals += panel.kind == gui::PanelKind::DataTerminal;
        }
    }
    require(terminals <= 1);

    const gui::PageLayout again = gui::LayoutFile::capture(
        gui::LayoutFile::fingerprintOf(channels.store, channels.context), channels.context, host);
    std::string text;
    require(gui::LayoutFile::toJsonText(again, text, error));
    gui::PageLayout read;
    require(gui::LayoutFile::fromJsonText(text, read, error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    gui::PageLayout page = untouched();
    std::string error = "stale";
    if (!gui::LayoutFile::fromJsonText(text, page, error)) {
        require(!error.empty() && error != "stale" && page == untouched());
        return 0;
    }
    require(error.empty());
    restoreAndCaptureAgain(page);

    std::string written;
    require(gui::LayoutFile::toJsonText(page, written, error));
    gui::PageLayout again = untouched();
    require(gui::LayoutFile::fromJsonText(written, again, error));
    // The page-wide contour share of old layouts is read but never written.
    page.pageContourShare = 0.0;
    require(again == page);
    std::string rewritten;
    require(gui::LayoutFile::toJsonText(again, rewritten, error) && rewritten == written);
    return 0;
}
