/*
 * Carries configurations between files and the tab bar. Loading takes two calls: read fills the
 * held profile, and applyRead hands that same profile to the tab bar, so it has to follow a
 * successful read. Saving collects the configuration at the moment of the call, not from the held
 * profile. Start-up follows the same read-then-apply path with a local profile and logs the
 * outcome instead of returning it.
 */
#include "gui/tabs/TabBarConfigBackend.h"

#include "app/services/OperationLog.h"

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

size_t panelsOf(const gui::PageLayout& page) {
    size_t panels = 0;
    for (const gui::CanvasLayout& canvas : page.canvases) panels += canvas.panels.size();
    return panels;
}

}  // namespace

std::string TabBarConfigBackend::configSidecarFor(const std::string& path) const {
    return gui::ConfigDoc::configSidecarFor(path);
}

bool TabBarConfigBackend::read(const std::string& path, std::string& error, std::string& notes, bool& fromRecording) {
    return gui::ConfigDoc::readFromFile(path, read_, error, notes, &fromRecording);
}

bool TabBarConfigBackend::applyRead(std::string& error, std::string& notes) {
    return tabBar_.apply(engine_, read_, error, notes);
}

bool TabBarConfigBackend::writeCollected(const std::string& path, std::string& error) {
    return gui::ConfigDoc::writeToFile(path, tabBar_.collect(engine_), error);
}

size_t TabBarConfigBackend::canvasCount() const {
    return tabBar_.displayTab.currentPage(engine_.store(), engine_.context()).canvases.size();
}

size_t TabBarConfigBackend::panelCount() const {
    return panelsOf(tabBar_.displayTab.currentPage(engine_.store(), engine_.context()));
}

void applyDefaultConfiguration(const gui::ConfigDoc& doc, MainTabBar& tabBar, dsp::AcquisitionEngine& engine) {
    gui::Profile profile;
    std::string error, notes;
    // A failed read ends here before anything reaches the tab bar.
    if (!gui::ConfigDoc::readFromFile(doc.currentPath, profile, error, notes)) {
        journal().AddF(LogLevel::Info, "%s（先用程序默认，要恢复上一套就在「配置(Config)」里加载）", error.c_str());
        return;
    }
    // Kept apart from the read's notes, because the two are logged under different conditions
    // below.
    std::string applyError, layoutNotes;
    if (!tabBar.apply(engine, profile, applyError, layoutNotes)) {
        journal().AddF(LogLevel::Warn, "配置文件读到了但没能整套生效（先用程序默认）：%s", applyError.c_str());
        return;
    }
    // Taken after the apply, so the logged counts describe the page in force.
    const gui::PageLayout page = tabBar.displayTab.currentPage(engine.store(), engine.context());
    journal().AddF(LogLevel::Info, "启动时按配置文件恢复了这一套：%s（%u 路模拟 / %u 位数字，%zu 个画布 %zu 栏）",
                   doc.currentPath.c_str(), profile.hardware.analogCount, profile.hardware.digitalBits,
                   page.canvases.size(), panelsOf(page));
    if (!notes.empty()) journal().AddF(LogLevel::Warn, "%s", notes.c_str());
    // The realtime tab logged the page's notes as it adopted it; here they follow the outcome. A file
    // without canvases has no notes of a restore: the line above named a missing layout section.
    if (!layoutNotes.empty() && !profile.layout.canvases.empty())
        journal().AddF(LogLevel::Warn, "布局搬过来的时候有出入：%s", layoutNotes.c_str());
}
