// Korvessan: start-up, the per-frame loop and shut-down of the one main window.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/Branding.h"
#include "app/BuildInfo.h"
#include "app/EngineStatus.h"
#include "app/FileDialogs.h"
#include "app/Fonts.h"
#include "app/FormLayout.h"
#include "app/FramePacing.h"
#include "app/GlContext.h"
#include "app/LangPref.h"
#include "app/MainMenuBar.h"
#include "app/OperationLogPanel.h"
#include "app/StatusBar.h"
#include "app/TriggerShutdown.h"
#include "app/main/LifecycleTrace.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#if KV_GUI_TESTS
#include "app/main/CanvasScriptVerbs.h"
#include "app/main/ExportScriptVerbs.h"
#include "app/main/HwScriptVerbs.h"
#include "app/main/SourceCfgScriptVerbs.h"
#include "app/main/TestScript.h"
#endif
#include "app/Theme.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/CanvasHostView.h"
#include "gui/canvas/FrameReadBack.h"
#include "gui/export/ExportWindow.h"
#include "gui/panels/AnalysisPanelsView.h"
#include "gui/panels/DataTerminalView.h"
#include "gui/panels/MeterKinds.h"
#include "gui/panels/MeterView.h"
#include "gui/panels/PlotKind.h"
#include "gui/panels/SpectroKind.h"
#include "gui/plot/PlotStyle.h"
#include "gui/tabs/MainTabBar.h"
#include "gui/tabs/SourceStatus.h"
#include "gui/tabs/TabBarConfigBackend.h"
#include "platform/ImageFile.h"
#include "platform/StopSignals.h"
#include "report/ReportService.h"
#include "report/ReportText.h"

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

// Tries two relative paths and leaves the reason in iconError when both fail. The log does not
// exist yet at this point, so main reports the text later.
void setWindowIcon(GLFWwindow* window, std::string& iconError) {
    if (!gui::loadBrandLogoImage("./resources/image/logo.png", iconError) &&
        !gui::loadBrandLogoImage("resources/image/logo.png", iconError))
        return;
    const platform::RgbaImage& logo = gui::brandLogoImage();
    // GLFW takes a pointer to writable pixels, hence the copy. It copies the image itself before
    // returning, so the local vector may go afterwards.
    std::vector<unsigned char> pixels(logo.rgba.begin(), logo.rgba.end());
    GLFWimage icon{logo.width, logo.height, pixels.data()};
    glfwSetWindowIcon(window, 1, &icon);
    // A failed first path may have left its message behind although the second one worked.
    iconError.clear();
}

// Everything but the recording folder comes from the status input, so the menu bar and the status
// bar agree within a frame.
MenuFrameInput menuInput(const gui::StatusInput& status, const gui::EngineFrame& engine) {
    MenuFrameInput in;
    in.deviceError = status.deviceError;
    in.lastError = status.lastError;
    in.recordError = status.recordError;
    in.acquiring = status.acquiring;
    in.recording = status.recording;
    in.recordingDir = engine.record.directory;
    return in;
}

// The splitter between the tab bar and the log in the last frame (min and max corner), for tests.
ImVec4 g_logSplitter;

// Draws the bar as an invisible button with a filled rectangle over it and shifts the weight while
// it is held. The item calls all refer to that button, so no other widget may be put between them.
// The new weight takes effect in the next frame, because drawHost has already worked out this
// frame's sizes.
void drawSplitter(double& weight, float tabHeight, float logHeight) {
    ImGui::PushID("main_split");
    const float width = ImGui::GetContentRegionAvail().x - 1;
    // Dear ImGui does not accept a button of zero width, so a very narrow window still gets 1.
    ImGui::InvisibleButton("##split", ImVec2(width > 1 ? width : 1, 6));
    g_logSplitter = ImVec4(ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                           ImGui::GetItemRectMax().y);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Active is tested before hovered, since a held splitter is usually under the pointer as well.
    const ImGuiCol colour = ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                            : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                     : ImGuiCol_Separator;
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(colour), 0.0f);
    if (ImGui::IsItemActive())
        gui::nudgeSectionWeight(weight, ImGui::GetIO().MouseDelta.y, tabHeight + logHeight, 60, 0.05f);
    ImGui::PopID();
}

// The full-window host below the menu bar: the tab bar above a splitter and the operation log.
void drawHost(OperationLogPanel& log, MainTabBar& tabBar, dsp::AcquisitionEngine& engine, const gui::ConfigDoc& doc,
              const gui::EngineFrame& frame) {
    // Static, so a dragged split lasts until the program ends; it starts with 0.82 on each run.
    static double main_split_w = 0.82;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    // The work area already leaves out the menu bar; only the status bar's height has to be taken
    // off here.
    ImGui::SetNextWindowSize(ImVec2(vp->WorkSize.x, vp->WorkSize.y - gui::status_bar::heightPx()));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNavFocus;
    ImGui::Begin("main", nullptr, flags);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Until the log has a collapsed height of its own, one is estimated from a header row and the
    // padding: a row of 19 with padding of 8 gives 35.
    const float collapsed =
        log.collapsedHeight > 0 ? log.collapsedHeight : ImGui::GetFrameHeight() + 2 * style.WindowPadding.y;
    // The 6 is the height of the button in drawSplitter, and the spacing is counted once above and
    // once below it; with a spacing of 4 the splitter takes 14. A change of the button's height
    // has to be made in both places.
    const gui::SectionSizes sizes =
        gui::layoutSections(ImGui::GetContentRegionAvail().y, main_split_w, true, log.expanded, collapsed, 60,
                            2 * style.ItemSpacing.y + 6, style.ItemSpacing.y);
    ImGui::BeginChild("MainTabBar", ImVec2(0, sizes.first), true);
    tabBar.Show(engine, doc, frame);
    ImGui::EndChild();
    // Cleared in each frame, so that with no splitter drawn the rectangle stays empty and
    // pointLogSplitter fails instead of using an old position.
    g_logSplitter = ImVec4();
    if (sizes.splitter > 0) drawSplitter(main_split_w, sizes.first, sizes.second);
    log.Draw("操作日志", ImVec2(0, sizes.second));
    ImGui::End();
}

// Draws the current draw data into the back buffer and does not swap, so that captures and
// screenshots can still read the picture. The size is asked for in framebuffer pixels, which
// differ from window units on a scaled display.
void renderFrame(GLFWwindow* window) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.06f, 0.06f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

#if KV_GUI_TESTS
const std::pair<MainTabBar::Tab, const char*> kTabNames[] = {{MainTabBar::Tab::Hardware, "hardware"},
                                                             {MainTabBar::Tab::Source, "source"},
                                                             {MainTabBar::Tab::Display, "display"}};

// Joins the script's verbs to the program's objects. It holds references only and owns nothing, so
// its methods may be called only while main still keeps those objects, which means inside the
// frame loop. The verbs that need screen positions ask for the window's place on each call,
// because the window can move between two commands.
class ProgramHooks : public TestHooks {
public:
    ProgramHooks(GLFWwindow* window, MainMenuBar& menu, OperationLogPanel& log, MainTabBar& tabBar,
                 dsp::AcquisitionEngine& engine, gui::ExportWindow& exporter)
        : window_(window), menu_(menu), log_(log), tabBar_(tabBar), engine_(engine), exporter_(exporter) {}

    bool screenshot(const std::string& path) override {
        renderFrame(window_);  // the loop may have left an unchanged frame unrendered
        int w = 0, h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        platform::RgbaImage image;
        image.width = w;
        image.height = h;
        image.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        // Rows are read without padding, which matches the buffer's size of width times height
        // times 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
        // OpenGL's rows run bottom to top.
        const size_t stride = static_cast<size_t>(w) * 4;
        // Swaps each row with its mirror row up to the middle. With five rows, 0 and 4 and then 1
        // and 3 change places, and row 2 stays.
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(image.rgba.begin() + static_cast<long>(y * stride),
                             image.rgba.begin() + static_cast<long>((y + 1) * stride),
                             image.rgba.begin() + static_cast<long>((h - 1 - y) * stride));
        std::string error;
        return platform::writePngFile(path, image, error);
    }
    void language(int lang) override { menu_.ChooseLanguage(static_cast<gui::Lang>(lang)); }
    void theme(int id) override { menu_.ChooseTheme(id); }
    void about() override { menu_.RequestAbout(); }
    void expandLog() override { log_.expanded = true; }
    bool pointLogSplitter() override {
        const ImVec4& r = g_logSplitter;
        // An empty rectangle means that the last frame had no splitter.
        if (!(r.z > r.x)) return false;
        int x = 0, y = 0;
        // The rectangle is relative to the window while xdotool wants screen coordinates. For
        // corners (8, 500) and (1272, 506) and a window at (100, 50), the pointer goes to (740,
        // 553).
        glfwGetWindowPos(window_, &x, &y);
        return gui::xdotool(
            {"mousemove", std::to_string(int((r.x + r.z) / 2) + x), std::to_string(int((r.y + r.w) / 2) + y)});
    }
    bool tab(const std::string& name) override {
        for (const auto& [tab, tabName] : kTabNames)
            if (name == tabName) {
                tabBar_.selectTab(tab);
                return true;
            }
        return false;
    }
    std::string shownTab() override {
        for (const auto& [tab, tabName] : kTabNames)
            if (tab == tabBar_.shownTab()) return tabName;
        // The name is empty when the open tab is not in the table.
        return {};
    }
    bool key(const std::string& name, bool down) override {
        static const std::map<std::string, int> keys{{"escape", GLFW_KEY_ESCAPE},
                                                     {"space", GLFW_KEY_SPACE},
                                                     {"return", GLFW_KEY_ENTER},
                                                     {"r", GLFW_KEY_R},
                                                     {"f", GLFW_KEY_F}};
        const auto it = keys.find(name);
        if (it == keys.end()) return false;
        // Through the back end, as the window system would deliver it.
        ImGui_ImplGlfw_KeyCallback(window_, it->second, 0, down ? GLFW_PRESS : GLFW_RELEASE, 0);
        return true;
    }
    void mouse(double x, double y) override {
        // GLFW sets the cursor position only for a window that has the input focus.
        glfwFocusWindow(window_);
        glfwSetCursorPos(window_, x, y);
    }
    bool pointer(double x, double y) override {
        int left = 0, top = 0;
        glfwGetWindowPos(window_, &left, &top);
        return gui::xdotool({"mousemove", std::to_string(int(x) + left), std::to_string(int(y) + top)});
    }
    std::vector<std::string> menuLabels() override { return menu_.MenuLabels(); }
    std::string logText() override { return log_.VisibleText(); }
    void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
    bool canvasVerb(const std::string& verb, const std::string& arg) override {
        int x = 0, y = 0;
        glfwGetWindowPos(window_, &x, &y);
        // Passes on where the window stands on the screen along with the verb.
        return gui::runCanvasVerb(tabBar_.displayTab, tabBar_.sourceState, engine_, verb, arg, x, y);
    }
    bool hwVerb(const std::string& verb, const std::string& arg) override {
        int x = 0, y = 0;
        glfwGetWindowPos(window_, &x, &y);
        // Uses the status member, which main refreshes before it runs the script's commands.
        return gui::runHwVerb(tabBar_, status, verb, arg, x, y);
    }
    bool sourceVerb(const std::string& verb, const std::string& arg) override {
        return gui::runSourceVerb(tabBar_, engine_, verb, arg);
    }
    bool exportVerb(const std::string& verb, const std::string& arg, bool& again) override {
        int x = 0, y = 0;
        glfwGetWindowPos(window_, &x, &y);
        return gui::runExportVerb(menu_, exporter_, verb, arg, x, y, again);
    }

    // The status bar's input of the frame just drawn.
    gui::StatusInput status;

private:
    GLFWwindow* window_;
    MainMenuBar& menu_;
    OperationLogPanel& log_;
    MainTabBar& tabBar_;
    dsp::AcquisitionEngine& engine_;
    gui::ExportWindow& exporter_;
};

// "--test-script <file>" drives the program in tests; builds without the GUI tests take no arguments.
bool loadTestScript(int argc, char** argv, std::unique_ptr<TestScript>& script) {
    // Stops one short of the end, so that an option found always has a file name after it. When
    // the option is given more than once, the last script is the one that stays.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--test-script") != 0) continue;
        script = std::make_unique<TestScript>();
        std::string error;
        if (!script->load(argv[i + 1], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        // Done while arguments are read, ahead of the first traceStep in main, so that the
        // earliest start-up steps reach the trace as well.
        gui::traceStepsTo(script->tracePath());
    }
    return true;
}
#endif

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#if KV_GUI_TESTS
    std::unique_ptr<TestScript> script;
    // Leaves with 2 before any window exists; 1 stands for a failed GLFW start or window, and 3 at
    // the end for a script with a failed command.
    if (!loadTestScript(argc, argv, script)) return 2;
#endif

    // Text is UTF-8 throughout on Linux, so there is no console code page to set.
    platform::catchStopSignals();
    if (!glfwInit()) return 1;
    // The hints apply to windows created after them, so they have to precede glfwCreateWindow.
    // Version 3.3 core matches the "#version 330" given to the renderer below.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1280, 720, "Korvessan", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    gui::traceStep("startup:window");
    std::string iconError;
    setWindowIcon(window, iconError);
    // The interval below and the renderer's set-up act on the current context, so this comes
    // first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    gui::FramePacer pacer(gui::primaryRefreshHz());
    gui::watchWindowEvents(window, pacer);

    // Dear ImGui 1.86 from the system has neither docking nor platform windows.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    gui::InterfaceFonts fonts;
    const bool chineseFont = gui::loadInterfaceFonts(*ImGui::GetIO().Fonts, fonts);
    gui::setBigDigitFont(fonts.bigDigits);
    // With true, the back end installs its own window callbacks and passes events on to those it
    // finds in place. Callbacks set on the window later would replace its own unless they pass
    // events on themselves.
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");
    gui::setGlContextReady(true);
    gui::plot::createContext();
    // Dear ImGui reads imgui.ini in the first NewFrame, so handlers for extra sections have to be
    // in place before the loop starts.
    gui::installThemeIniHandler();
    gui::applyTheme(gui::kDefaultTheme);
    gui::installLangIniHandler();
    gui::installDeckIniEntry();
    gui::installRealtimeIniEntry();
    gui::registerPlotKind();
    gui::registerMeterKinds();
    gui::registerSpectroKind();
    korvessan::g_translator = gui::tr;
    gui::registerAnalysisPanelKinds();
    gui::registerDataTerminalKind();
    gui::traceStep("startup:interface");

    auto logPanel = std::make_unique<OperationLogPanel>();
    logPanel->Init(2000);
    journal().AddF(LogLevel::Info, "打开应用：%s %s（%s，构建于 %s，提交 %s）", korvessan::build::kProduct,
                   korvessan::build::kVersion, korvessan::build::kBuildType, korvessan::build::kBuildDate,
                   korvessan::build::kCommit);
    if (!iconError.empty())
        journal().AddF(LogLevel::Warn, "程序图标读取失败：%s（窗口仍可正常使用）", iconError.c_str());

    gui::ConfigDoc configDoc;
    std::unique_ptr<gui::FileDialogs> dialogs = gui::makeDesktopFileDialogs();
    std::unique_ptr<dsp::AcquisitionEngine> engine;
    // Captures the pointer variable, not the engine, because the engine is created further down.
    // Calling this before then would go through a null pointer.
    auto menuBar = std::make_unique<MainMenuBar>(*dialogs, [&engine] {
        engine->post(dsp::ResetError{});
        engine->sync(2000);
    });
    gui::traceStep("startup:menu-bar");
    auto tabBar = std::make_unique<MainTabBar>();
    // The menu bar owns the export window; it proposes the recording open for playback and the folder of
    // the current configuration file.
    auto exportWindow = std::make_unique<gui::ExportWindow>(*dialogs);
    // The pointer is moved into the menu bar next, but the object itself stays where it is, so
    // this reference holds as long as the menu bar keeps the window.
    [[maybe_unused]] gui::ExportWindow& exporter = *exportWindow;
    const SourceState& source = tabBar->sourceState;
    menuBar->SetExportWindow({std::move(exportWindow),
                              [&source] { return source.isFile ? source.filePath : std::string(); },
                              [&configDoc] { return configDoc.currentPath; }});
    // The tabs get plain pointers and own nothing; dialogs therefore has to outlive the tab bar,
    // which the order at the end of main keeps.
    tabBar->hwTab.dialogs = dialogs.get();
    tabBar->sourceTab.dialogs = dialogs.get();
    gui::traceStep("startup:tab-bar");
    engine = std::make_unique<dsp::AcquisitionEngine>();
    gui::traceStep("startup:engine");
    engine->setTriggerReportCallback(report::triggerReportCallback());
    report::startReportService();
    // Whichever way main is left, the worker is joined before static destruction would abort on it.
    struct ReportServiceStop {
        // On the normal way out the service has already been shut down by then, so the call has to
        // bear being made twice.
        ~ReportServiceStop() { report::shutdownReportService(); }
    } reportServiceStop;
    gui::traceStep("startup:report-service");
    TabBarConfigBackend configBackend(configDoc, *tabBar, *engine);
    applyDefaultConfiguration(configDoc, *tabBar, *engine);
    // After the configuration lines, which come right after the opening line.
    if (chineseFont)
        journal().AddF(LogLevel::Info, "界面字体：%s（字形集 %d，缺的符号取自 %s，字库生成 %.0f ms）",
                       fonts.file.c_str(), fonts.face,
                       fonts.fallbackFile.empty() ? "（无）" : fonts.fallbackFile.c_str(), fonts.buildMs);
    else
        journal().Add(LogLevel::Warn,
                      "找不到中文字体（resources/fonts 或系统的 Noto Sans CJK SC），界面中文会显示为问号");

#if KV_GUI_TESTS
    ProgramHooks hooks(window, *menuBar, *logPanel, *tabBar, *engine, exporter);
#endif
    bool scriptOk = true;
    while (!glfwWindowShouldClose(window)) {
        gui::waitForNextFrame(pacer);
        // A stop signal only sets the close flag. The current frame is finished and the loop then
        // ends, so the whole shut-down below runs as it does for a closed window.
        if (platform::stopRequested()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        report::refreshReportLanguage();  // reports written off this thread use the language of now
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();

        // Taken once, so that the menu, the tabs and the status bar show the same state of the
        // engine within one frame.
        const gui::EngineFrame engineFrame = gui::takeEngineFrame(*engine);
        if (engineFrame.acquiring) gui::requestContinuousFrames();
        tabBar->pollDeviceWatch(*engine, ImGui::GetTime());
        // A file source is described by its playback, and a live one by the engine together with
        // the device watch polled just above.
        const gui::StatusInput status =
            tabBar->sourceState.isFileSource()
                ? gui::playbackStatus(engineFrame, tabBar->sourceState)
                : gui::liveStatus(engineFrame, {tabBar->watchValid, tabBar->watchPresent, tabBar->watchText});
        menuBar->Show(menuInput(status, engineFrame), configBackend);
        drawHost(*logPanel, *tabBar, *engine, configDoc, engineFrame);
        gui::drawStatusBar(status);

        ImGui::Render();
        if (gui::readBackPending()) {
            gui::requestContinuousFrames();  // the read-back needs this frame rendered
            // Comes before the hash and the rendering, since both work on this same draw data.
            gui::leaveOverlaysOutOfReadBack(*ImGui::GetDrawData());
        }
        // A picture equal to the last one need be neither rendered nor swapped, which saves work
        // while nothing changes.
        const bool present = pacer.shouldPresent(gui::drawDataHash(*ImGui::GetDrawData()));
        if (present) {
            renderFrame(window);
            // After the main viewport is rendered, before the swap.
            gui::runPendingPngRequest();
            gui::runPendingCanvasRgbCapture();
        }
#if KV_GUI_TESTS
        hooks.status = status;
        // The script runs before the swap, while the back buffer can still be read for a
        // screenshot. runDue has to stand on the left of the &&: the other way round, one failed
        // command would keep the rest of the script from running.
        if (script) scriptOk = script->runDue(hooks) && scriptOk;
#endif
        // Swapped only when this pass rendered, because the back buffer's content is not defined
        // after an earlier swap.
        if (present) glfwSwapBuffers(window);
    }

    // The last trigger episode is closed and handed over while its receiver still runs; the report
    // service stops right after this.
    gui::disarmTriggerForShutdown(*engine);
    gui::traceStep("shutdown:trigger-disarmed");
    report::shutdownReportService();  // files every queued report first
    gui::traceStep("shutdown:report-service");
    // The tab bar and the menu bar are destroyed after the window and its context, so the flag has
    // to be down before their destructors run.
    gui::setGlContextReady(false);
    gui::traceStep("shutdown:context-gone");
    // The renderer deletes its OpenGL objects here, which needs the context and therefore the
    // window. Both back ends also use Dear ImGui's context, so they go before it.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    gui::plot::destroyContext();
    ImGui::DestroyContext();  // writes imgui.ini with the theme and the language
    gui::traceStep("shutdown:interface");
    glfwDestroyWindow(window);
    glfwTerminate();
    gui::traceStep("shutdown:window");
    tabBar->displayTab.finishFilings();  // waits for reports still being filed
    // The tab bar is still alive while the engine's threads end, and goes only after they have
    // been joined.
    engine.reset();                      // stops and joins its threads
    gui::traceStep("shutdown:engine");
    tabBar.reset();
    gui::traceStep("shutdown:tab-bar");
    menuBar.reset();
    // Released after the tab bar and the menu bar, which were both given access to it.
    dialogs.reset();
    gui::traceStep("shutdown:menu-bar");
    logPanel.reset();
    gui::traceStep("shutdown:log-window");
    // The script's result is returned only after the whole shut-down, so a failed script still
    // leaves a complete trace.
    return scriptOk ? 0 : 3;
}
