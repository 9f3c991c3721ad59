// The layout reader on arbitrary text, as a recording's layout is outside input: it never throws or
// crashes, a refusal gives a sentence and leaves the page it was given alone, and an accepted page is
// written and read back unchanged.
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/config/LayoutFile.h"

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
