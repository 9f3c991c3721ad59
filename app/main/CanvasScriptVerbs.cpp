/*
 * Carries out script verbs on the canvas page: each call to runCanvasVerb() takes one verb with
 * its argument text and answers whether it worked. Some verbs change canvas, panel or deck state
 * directly or raise request flags, others post commands to the acquisition engine and wait for it.
 * "point" and "xdo" run xdotool to move the pointer or act as the user would. Pointing depends on
 * the rectangles stored in the host, canvases and panels, so a target whose rectangle is empty is
 * refused.
 */
#include "app/main/CanvasScriptVerbs.h"

#include <imgui.h>

#include <fstream>
#include <sstream>

#include "app/main/RealtimeScriptVerbs.h"
#include "app/main/SpectroScriptVerbs.h"
#include "app/services/OperationLog.h"
#include "gui/canvas/CanvasDump.h"
#include "gui/canvas/CanvasHostView.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/panels/DataTerminalViewModel.h"
#include "platform/Spawn.h"

namespace gui {

namespace {

// The answer answerSavePath() gives in place of a file dialog. The save-path verb sets it, and
// "cancel" makes it empty.
std::string g_savePath;

std::string answerSavePath(const std::string&) { return g_savePath; }

dsp::ApplyConfig virtualDevice() {
    dsp::ApplyConfig config;
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.analogChannels = 4;
    config.layout.digitalBits = 8;
    config.framePeriodUs = 100;
    config.windowSeconds = 10;
    config.analogNames = {"Ua", "Ub", "Uc", "Ia"};
    config.digitalNames = {"run", "stop"};
    config.wave.amplitude = 8000;
    config.wave.frequencyHz = 5;
    config.wave.phaseStep = 0.25;
    return config;
}

// Script numbers count from 1, so 2 means canvases[1]; zero, negative and too large numbers give
// null. The pointer refers into the host's own list.
WaveCanvas* canvasAt(CanvasHost& host, long number) {
    return number >= 1 && size_t(number) <= host.canvases.size() ? &host.canvases[size_t(number - 1)] : nullptr;
}

}  // namespace

// Passes each argument as a word of its own. False when the program could not be run or ended with
// a non-zero exit code.
bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::RunOptions options;
    options.timeoutMs = 10000;
    platform::RunResult result;
    std::string error;
    return platform::runProgram(argv, options, result, error) && result.exitCode == 0;
}

namespace {

// Takes left, top, right, bottom: {10, 20, 50, 40} gives 30, 30. x and y are written even for an
// empty rectangle, so the result must be checked before they are used.
bool centre(const Rect4& r, float& x, float& y) {
    x = (r[0] + r[2]) / 2;
    y = (r[1] + r[3]) / 2;
    return r[2] > r[0] && r[3] > r[1];
}

// The middle of a named target, in window coordinates.
bool targetPoint(CanvasHost& host, std::istringstream& in, float& x, float& y) {
    std::string what, part;
    in >> what;
    long a = 0, b = 0;
    if (what == "strip") return in >> part && part == "add-canvas" && centre(host.addCanvasButtonRect, x, y);
    if (what == "splitter") {
        // Splitters are counted from 0, unlike canvases, panels and cells, and a word other than
        // "column" selects the row splitters.
        if (!(in >> part >> a) || a < 0) return false;
        const auto& list = part == "column" ? host.deck.columnSplitters : host.deck.rowSplitters;
        if (size_t(a) >= list.size()) return false;
        x = list[size_t(a)].x + list[size_t(a)].w / 2;
        y = list[size_t(a)].y + list[size_t(a)].h / 2;
        return true;
    }
    if (what == "canvas") {
        if (!(in >> a >> part) || !canvasAt(host, a)) return false;
        const WaveCanvas& c = *canvasAt(host, a);
        if (part == "close") return centre(c.closeButtonRect, x, y);
        if (part == "title") return centre(c.titleRect, x, y);
        if (part == "add-panel") return centre(c.addPanelButtonRect, x, y);
        if (part == "report") return centre(c.reportButtonRect, x, y);
        if (part == "open-folder") return centre(c.openFolderButtonRect, x, y);
        if (part == "record" || part == "choose-folder") {
            // The array holds two rectangles one after the other, each as x, y, width, height: the
            // record button at 0 and the folder button at 4. centre() expects right and bottom
            // edges, so it does not fit here.
            const float* r = c.reportPopupRects.data() + (part == "record" ? 0 : 4);
            x = r[0] + r[2] / 2;
            y = r[1] + r[3] / 2;
            return r[2] > 0;
        }
        if (part == "body") {
            x = (c.windowRect[0] + c.windowRect[2]) / 2;
            // Aims 20 above the window's lower edge, not at its middle.
            y = c.windowRect[3] - 20;
            return c.windowRect[2] > c.windowRect[0];
        }
        // "pos F": the position slider at fraction F of its width.
        double fraction = 0;
        if (part == "pos" && in >> fraction && centre(c.posSliderRect, x, y)) {
            const float grab = 8;  // keeps the point off the slider's rounded ends
            // centre() has checked the slider and set y; only x is replaced. For a slider from 100
            // to 300, fraction 0 gives 108, 0.5 gives 200 and 1 gives 292. The fraction is not
            // clamped.
            x = c.posSliderRect[0] + grab + float(fraction) * (c.posSliderRect[2] - c.posSliderRect[0] - 2 * grab);
            return true;
        }
        return false;
    }
    if (what == "panel") {
        if (!(in >> a >> b >> part) || !canvasAt(host, a)) return false;
        const WaveCanvas& c = *canvasAt(host, a);
        if (b < 1 || size_t(b) > c.panels.size()) return false;
        const Panel& p = c.panels[size_t(b - 1)];
        if (part == "collapse") return centre(p.collapseButtonRect, x, y);
        if (part == "remove") return centre(p.removeButtonRect, x, y);
        if (part == "body") {
            // A panel stores only its top and bottom, so the horizontal middle comes from the
            // canvas window.
            x = (c.windowRect[0] + c.windowRect[2]) / 2;
            y = (p.topPx + p.bottomPx) / 2;
            return p.bottomPx > p.topPx;
        }
        if (part == "plot") return centre(p.wave.plotRect, x, y);
        long cell = 0;
        if (part == "cell" && in >> cell && cell >= 1 && size_t(cell) <= p.meter.cells.size()) {
            const std::array<float, 4>& r = p.meter.cells[size_t(cell - 1)].rect;  // x, y, w, h
            x = r[0] + r[2] / 2;
            y = r[1] + r[3] / 2;
            return r[2] > 0;
        }
        if (part == "snapshot") return centre(p.wave.snapshotButtonRect, x, y);
    }
    return false;
}

Panel* panelAt(CanvasHost& host, long canvas, long panel) {
    WaveCanvas* c = canvasAt(host, canvas);
    return c && panel >= 1 && size_t(panel) <= c->panels.size() ? &c->panels[size_t(panel - 1)] : nullptr;
}

// A plot's view setting, as its control would change it.
bool setPlotValue(WaveWidget& w, const std::string& key, double v) {
    if (key == "window") {
        w.windowSeconds = v;
    } else if (key == "cursors") {
        w.cursorsOn = v != 0;
        // Cleared whether the cursors go on or off, so switching them on does not reuse the placed
        // state.
        w.cursorsPlaced = false;
    } else if (key == "lane-share") {
        w.laneShare = v;
    } else {
        return false;
    }
    // Reached only for a known key; an unknown one has returned without asking for a redraw.
    w.forceRedraw = true;
    return true;
}

// "key=value" words as a user would set them in a panel's menus and toolbar; false for an unknown
// key or an unreadable value.
bool setPanelValues(Panel& panel, MeterCell* cell, std::istringstream& in) {
    // Words take effect one by one, so when a later word fails the earlier ones stay applied.
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        // Without "=" the whole word is the key and the value is empty, which only "due" accepts.
        const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
        double v = 0, hi = 0;
        char comma = 0;
        std::istringstream number(value);
        const bool numeric = bool(number >> v);
        if (key == "due") {
            // Tested before the number check, so it needs no value, and it works for each kind of
            // panel.
            panel.meter.nextRefreshAt = 0;
            panel.measure.nextRefreshAt = 0;
        } else if (!numeric) {
            return false;
        } else if (panel.kind == PanelKind::Plot) {
            if (!setPlotValue(panel.wave, key, v)) return false;
        } else if (key == "hz") {
            // Sets both the meter and the measure rate, whichever of the two the panel shows. From
            // here on, scope and tail go to the given cell, or to the panel's measure settings
            // when there is none.
            panel.meter.refreshHz = panel.measure.refreshHz = v;
        } else if (key == "scope") {
            (cell ? cell->scope : panel.measure.scope) = MeterScope(int(v));
        } else if (key == "tail") {
            (cell ? cell->tailMs : panel.measure.tailMs) = v;
        } else if (cell && key == "stat") {
            cell->stat = MeterStat(int(v));
        } else if (cell && key == "alarm" && number >> comma >> hi && comma == ',') {
            // The stream still stands behind the first number, so "alarm=-5,5" reads -5 as v, then
            // the comma, then 5 as hi. If the second part is missing, the word is refused and the
            // alarm stays as it was.
            cell->alarmOn = true;
            cell->alarmLo = v;
            cell->alarmHi = hi;
        } else if (!cell && key == "freq") {
            panel.measure.cols.freq = v != 0;
        } else if (!cell && key == "edge") {
            panel.measure.cols.edge = v != 0;
        } else {
            return false;
        }
    }
    return true;
}

// "stop" ends acquisition, "apply" sends the configuration without starting, and the rest
// configures and starts: empty text for the defaults, "info" and "sine 50" to change them. "apply"
// must stand alone; "apply info" is refused as an unknown word.
bool acquire(dsp::AcquisitionEngine& engine, const std::string& arg) {
    if (arg == "stop") {
        engine.post(dsp::StopAcquire{});
        return engine.sync(5000);
    }
    const bool applyOnly = arg == "apply";
    // Built afresh on each call, so options from an earlier acquire do not carry over.
    dsp::ApplyConfig config = virtualDevice();
    std::istringstream words(arg);
    std::string word;
    while (!applyOnly && words >> word) {
        double hz = 0;
        if (word == "info") {
            config.infoChannel = 3;
        } else if (word == "sine" && words >> hz && hz > 0) {
            config.wave.shape = dsp::kWaveSine;
            config.wave.frequencyHz = hz;
        } else {
            return false;
        }
    }
    engine.post(config);
    if (!applyOnly) engine.post(dsp::StartAcquire{});
    // The commands are only queued by post(), so the error text and the acquiring state are read
    // after the wait.
    if (!engine.sync(8000) || !engine.lastError().empty()) return false;
    return applyOnly || engine.acquiring();
}

// "A<channel> <code value> [samples]": a spike on an analog channel of the virtual device.
bool spike(dsp::AcquisitionEngine& engine, std::istringstream& in) {
    std::string key;
    double value = 0;
    // Stays 1 when the text ends after the value, since the read then fails before it touches the
    // variable.
    uint32_t count = 1;
    if (!(in >> key >> value) || key.size() < 2 || key[0] != 'A') return false;
    in >> count;
    dsp::SpikeSpec spec;
    spec.channel = uint32_t(std::stoul(key.substr(1)));
    spec.value = value;
    spec.count = count;
    engine.post(dsp::InjectSpikes{{spec}});
    return engine.sync(5000);
}

// Arms trigger recording on channel 0 rising through 0, episodes kept in memory for a static and an
// interactive report "program" under `dir`; the post-trigger time of a minute keeps the first
// episode open until something closes it.
bool armTrigger(dsp::AcquisitionEngine& engine, const std::string& dir) {
    if (dir.empty()) return false;
    dsp::ArmTrigger arm;
    dsp::TriggerDef rising;
    rising.mode = "rising";
    arm.sources = {rising};
    arm.preMs = 20;
    arm.postMs = 60000;
    arm.baseDir = dir;
    arm.namePrefix = "program";
    arm.recordData = false;
    arm.report.staticEnabled = true;
    arm.report.interactiveEnabled = true;
    arm.report.name = "program";
    dsp::TriggerReportGroup group;
    group.id = "g1";
    group.name = "U";
    group.channels = {0, 1, 2, 3};
    group.overview = true;
    arm.report.groups = {group};
    engine.post(arm);
    // Having taken the command in time does not mean the engine accepted it, so the error text and
    // the armed flag are checked too.
    return engine.sync(3000) && engine.lastError().empty() && engine.triggerStats().armed;
}

}  // namespace

// Ends with a null pointer, so a caller can walk it without a count. The list and the dispatch
// below are separate: a new verb needs an entry here and a branch there or in one of the helpers.
const char* const* canvasVerbs() {
    static const char* const verbs[] = {
        "acquire",      "spike",         "canvas-add",    "panel-add",     "bind",         "freeze",
        "deck",         "dump-canvases", "png-rect",      "save-path",     "press-report", "report-fields",
        "canvas-close", "point",         "xdo",           "panel-set",     "cell-set",     "spectro-set",
        "spectro-dump", "arm-trigger",   "terminal-text", "terminal-send", "page-seeded",
        "dump-realtime", "realtime-point", "realtime-set", "realtime-open", nullptr};
    return verbs;
}

bool runCanvasVerb(TabItemRealtime& page, SourceState& source, dsp::AcquisitionEngine& engine,
                   const std::string& verb, const std::string& arg, int windowX, int windowY) {
    CanvasHost& host = page.host();
    // Verbs that read from this stream split their argument at spaces. Those that take arg itself,
    // such as dump-canvases, save-path and arm-trigger, accept a path with spaces.
    std::istringstream in(arg);
    bool realtime = false;
    // The realtime verbs get the first look. When the flag comes back true the verb was theirs and
    // their answer stands, even if it is false.
    const bool done = runRealtimeVerb(page, source, engine, verb, arg, windowX, windowY, realtime);
    if (realtime) return done;
    if (verb == "acquire") return acquire(engine, arg);
    if (verb == "page-seeded") {
        page.frameMemory.seeded = true;
        return true;
    }
    if (verb == "spike") return spike(engine, in);
    if (verb == "arm-trigger") return armTrigger(engine, arg);
    if (verb == "canvas-add") {
        addCanvas(host);
        return true;
    }
    if (verb == "panel-add") {
        long canvas = 0;
        std::string tag;
        PanelKind kind;
        if (!(in >> canvas >> tag) || !canvasAt(host, canvas) || !panelKindFromTag(tag, kind)) return false;
        std::string error;
        const dsp::RunContext run = engine.context();
        // The canvas goes in as an index from 0. A panel that cannot be created still counts as a
        // verb carried out; the reason appears in the host's notice.
        if (!createPanel(host, uint64_t(canvas - 1), kind, engine.store(), error, &run)) host.notice = error;
        return true;
    }
    if (verb == "bind") {
        long canvas = 0, panel = 0;
        std::string key;
        if (!(in >> canvas >> panel >> key) || key.size() < 2 || !canvasAt(host, canvas)) return false;
        WaveCanvas& c = *canvasAt(host, canvas);
        if (panel < 1 || size_t(panel) > c.panels.size()) return false;
        const dsp::RunContext run = engine.context();
        SignalOption option;
        // "A2" is analog signal 2; another first letter makes the signal digital.
        option.analog = key[0] == 'A';
        option.id = uint16_t(std::stoul(key.substr(1)));
        option.label = chanLabel(option.analog, option.id, run);
        // The text that comes back becomes the notice and does not change the verb's answer, so a
        // script cannot tell from the answer how the drop went.
        host.notice = applySignalDrop(c.panels[size_t(panel - 1)], &option, page.structureEditable());
        return true;
    }
    if (verb == "freeze") {
        long canvas = 0;
        if (!(in >> canvas) || !canvasAt(host, canvas)) return false;
        // Only raises a request on the canvas, as canvas-close does; the freeze itself is not
        // carried out here.
        canvasAt(host, canvas)->freezeToggle = true;
        return true;
    }
    if (verb == "deck") {  // "deck L [N]": layout L, with tabs canvas N in front
        int layout = -1;
        if (!(in >> layout) || layout < 0 || layout >= kDeckLayoutCount) return false;
        // Set before the canvas number is looked at, so a bad number answers false but leaves the
        // new layout in place.
        host.deck.layout = layout;
        long shown = 0;
        if (in >> shown) {
            if (!canvasAt(host, shown)) return false;
            // The deck remembers the canvas by id, not by its number in the list.
            host.deck.selected = canvasAt(host, shown)->id;
        }
        return true;
    }
    if (verb == "dump-canvases") {
        std::ofstream out(arg, std::ios::binary);
        out << canvasHostJson(host);
        return bool(out);
    }
    if (verb == "png-rect") {
        double x0, y0, x1, y1;
        std::string path;
        if (!(in >> x0 >> y0 >> x1 >> y1 >> path)) return false;
        // A real path fills the pending request directly; "-" goes through the page's own saver
        // with a suggested name.
        if (path != "-") {
            PngRequest& r = pendingPngRequest();
            const ImGuiIO& io = ImGui::GetIO();
            // Clears what an earlier request left behind before the new path and rectangle go in.
            r = PngRequest{};
            r.path = path;
            // Script coordinates are in Dear ImGui units and the request needs frame buffer
            // pixels: at scale 2, a display 1280 wide is 2560 pixels. The request stays unset, and
            // the verb fails, when no rectangle results.
            r.pending = frameBufferRect(x0, y0, x1, y1, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y,
                                        int32_t(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                                        int32_t(io.DisplaySize.y * io.DisplayFramebufferScale.y), r.rect);
            return r.pending;
        }
        return page.pngSaver().request(x0, y0, x1, y1, "script", "rect", suggestPngPath("", "script", "rect", 0, 0),
                                       host.notice);
    }
    if (verb == "save-path") {
        g_savePath = arg == "cancel" ? std::string() : arg;
        setPngSavePathPickerForTest(answerSavePath);
        return true;
    }
    if (verb == "press-report") {
        long canvas = 0;
        if (!(in >> canvas) || !canvasAt(host, canvas)) return false;
        WaveCanvas& c = *canvasAt(host, canvas);
        const ToolbarContext context = canvasToolbarContext(page.toolbarContext(), c);
        // Follows the toolbar's own rule, so a script cannot start a report while the button is
        // disabled.
        if (!reportButtonEnabled(c, context)) return false;
        const dsp::RunContext run = engine.context();
        startCanvasSnapshot(host, c, engine.store(), run, c.windowRect[0], c.windowRect[1], c.windowRect[2],
                            c.windowRect[3]);
        return true;
    }
    if (verb == "report-fields") {
        long canvas = 0;
        std::string dir, name;
        if (!(in >> canvas >> dir) || !canvasAt(host, canvas)) return false;
        // The rest of the line is the name and may hold spaces, while the folder is a single word.
        // Without a name, the canvas's report name becomes empty.
        std::getline(in >> std::ws, name);
        canvasAt(host, canvas)->reportDir = dir;
        canvasAt(host, canvas)->reportName = name;
        return true;
    }
    if (verb == "canvas-close") {
        long canvas = 0;
        if (!(in >> canvas) || !canvasAt(host, canvas)) return false;
        canvasAt(host, canvas)->closeRequested = true;
        return true;
    }
    if (verb == "point") {
        float x = 0, y = 0;
        if (!targetPoint(host, in, x, y)) return false;
        // xdotool moves in screen coordinates, so the window's position is added. Fractions are
        // cut off: x 30.7 in a window at 100 gives 130.
        return xdotool({"mousemove", std::to_string(int(x) + windowX), std::to_string(int(y) + windowY)});
    }
    if (verb == "terminal-text" || verb == "terminal-send") {
        long canvas = 0, panel = 0;
        if (!(in >> canvas >> panel)) return false;
        Panel* p = panelAt(host, canvas, panel);
        if (!p) return false;
        DataTerminalState& terminal = p->terminal;
        if (verb == "terminal-text") {
            std::getline(in >> std::ws, terminal.sendText);
            return true;
        }
        const TerminalPayload payload = terminalPayload(terminal);
        // A payload that is not sendable leaves the engine alone and answers false. After a send,
        // an empty status is what counts as success.
        if (payload.sendable) terminalSendOnce(terminal, engine, payload.bytes);
        return payload.sendable && terminal.status.empty();
    }
    if (verb == "panel-set" || verb == "cell-set") {
        long canvas = 0, panel = 0, cell = 0;
        if (!(in >> canvas >> panel)) return false;
        Panel* p = panelAt(host, canvas, panel);
        // The cell number is read only for cell-set; for panel-set the next word is already a
        // key=value pair, and reading it as a number would put the stream in a failed state.
        if (!p || (verb == "cell-set" && !(in >> cell))) return false;
        if (verb == "panel-set") return setPanelValues(*p, nullptr, in);
        if (cell < 1 || size_t(cell) > p->meter.cells.size()) return false;
        return setPanelValues(*p, &p->meter.cells[size_t(cell - 1)], in);
    }
    if (verb == "spectro-set" || verb == "spectro-dump") return runSpectroVerb(host, verb, in);
    if (verb == "xdo") {
        std::vector<std::string> args;
        // Split at spaces without any quoting, so one argument cannot contain a space.
        for (std::string word; in >> word;) args.push_back(word);
        return xdotool(args);
    }
    return false;
}

}  // namespace gui
