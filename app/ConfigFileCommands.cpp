/*
 * Runs the configuration file commands against a backend lent for each call. Loading and saving-as
 * take two steps: the start method opens a dialog and notes the command in pending_, and poll,
 * called every frame, passes the chosen files to the matching finish method. Plain saving needs no
 * dialog and is done at once. Outcomes are put translated into fileMessage_, and most are also
 * logged.
 */
#include "app/ConfigFileCommands.h"

#include <filesystem>
#include <system_error>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"

namespace fs = std::filesystem;

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

// Shown translated and logged as written.
const char* const kSaveIntoRecording =
    korvessan::trKey("当前配置来自录波文件，不会写回录波；如需保留，请用「另存为…」保存为独立的配置文件。");

void tell(std::string& message, const char* text) {
    message = gui::tr(text);
    journal().Add(LogLevel::Warn, text);
}

}  // namespace

// "profiles/a.json" starts in "profiles"; a bare "a.json" has no parent folder and starts in ".".
// The error_code overloads keep file system errors from throwing, and if the path cannot be
// resolved the unresolved folder is returned.
std::string configDialogStartDir(const std::string& currentPath) {
    std::error_code ec;
    fs::path dir = currentPath.empty() ? fs::path() : fs::path(currentPath).parent_path();
    if (dir.empty() || !fs::is_directory(dir, ec)) dir = ".";
    const fs::path absolute = fs::canonical(dir, ec);
    return ec ? dir.string() : absolute.string();
}

void ConfigFileCommands::startLoad(const ConfigFileBackend& backend) {
    platform::DialogRequest request;
    request.title = gui::tr("加载配置");
    request.startDir = configDialogStartDir(backend.currentPath());
    // Recording shards can be picked as well, since finishLoad exchanges a ".dat" path for its
    // ".json" description.
    request.filters = {{gui::tr("JSON 配置文件 / 录波随片"), "*.json"},
                       {gui::tr("录波分片（配置从同目录的随片 JSON 读取）"), "*.dat"}};
    pending_ = Pending::Load;
    dialogs_.open(request);
}

void ConfigFileCommands::startSaveAs(const ConfigFileBackend& backend) {
    platform::DialogRequest request;
    request.save = true;
    request.title = gui::tr("另存配置文件");
    request.startDir = configDialogStartDir(backend.currentPath());
    request.filters = {{gui::tr("JSON 配置文件"), "*.json"}};
    pending_ = Pending::SaveAs;
    dialogs_.open(request);
}

void ConfigFileCommands::poll(ConfigFileBackend& backend) {
    if (pending_ == Pending::None) return;
    std::vector<std::string> chosen;
    if (!dialogs_.poll(chosen)) return;
    const Pending done = pending_;
    // Cleared before finishing, so the command no longer counts as busy whatever its outcome. A
    // dialog closed without a choice also gets here, with chosen empty.
    pending_ = Pending::None;
    if (done == Pending::Load)
        finishLoad(backend, chosen);
    else
        finishSaveAs(backend, chosen);
}

// Reading and applying are separate steps, and each failure returns early. noteLoaded comes after
// both, so a failed load changes neither the current path nor the recording flag.
void ConfigFileCommands::finishLoad(ConfigFileBackend& backend, const std::vector<std::string>& chosen) {
    if (chosen.empty()) {
        fileMessage_ = gui::tr("未选择文件，未做任何更改。");
        return;
    }
    const std::string& picked = chosen.front();
    const std::string json = backend.configSidecarFor(picked);
    std::error_code ec;
    // A file system error while looking counts as not found.
    if (!fs::exists(json, ec) || ec) {
        fileMessage_ = gui::tr("未找到包含配置的 JSON 文件：") + json;
        journal().AddF(
            LogLevel::Warn,
            "选了 %s，但旁边那份 %s 不存在 —— 配置在 json 里，老版本（2026-10-07 之前）录的那批 json 里也没有配置段",
            picked.c_str(), json.c_str());
        return;
    }
    std::string error, notes;
    bool fromRecording = false;
    if (!backend.read(json, error, notes, fromRecording)) {
        fileMessage_ = gui::tr("加载失败：") + error;
        journal().AddF(LogLevel::Warn, "配置加载失败：%s（%s）", json.c_str(), error.c_str());
        return;
    }
    if (!notes.empty()) journal().Add(LogLevel::Warn, notes);
    std::string applyError, applyNotes;
    if (!backend.applyRead(applyError, applyNotes)) {
        fileMessage_ = gui::tr("加载失败：") + applyError;
        journal().AddF(LogLevel::Warn, "配置未整套生效（这一套维持原样）：%s", applyError.c_str());
        return;
    }
    backend.noteLoaded(json, fromRecording);
    // Replaced only by a load that succeeds; after a failed one the notes of the last successful
    // load remain.
    applyNotes_ = applyNotes;
    // Counted after applying, so the log line describes the new configuration.
    const size_t canvases = backend.canvasCount(), panels = backend.panelCount();
    if (fromRecording) {
        fileMessage_ = gui::tr("已加载录波文件里的配置：") + json +
                       gui::tr("（当前配置文件保持不变；如需保留，请使用「另存为…」）");
        journal().AddF(LogLevel::Info,
                       "已从录波随片借来这一套配置：%s（%zu 个画布 / %zu 栏）—— "
                       "这份不是配置文件，「保存到当前配置文件」不会动它，要变成自己的配置请用「另存为…」",
                       json.c_str(), canvases, panels);
    } else {
        fileMessage_ = gui::tr("已加载：") + json;
        journal().AddF(LogLevel::Info, "配置已整套生效：%s（%zu 个画布 / %zu 栏）", json.c_str(), canvases, panels);
    }
}

// After a load from a recording, the current path still names the earlier configuration file.
// Saving there would overwrite it with the recording's settings, so the command is refused before
// the path is used.
void ConfigFileCommands::save(ConfigFileBackend& backend) {
    if (backend.fromRecording()) {
        tell(fileMessage_, kSaveIntoRecording);
        return;
    }
    const std::string path = backend.currentPath();
    std::string error;
    if (!backend.writeCollected(path, error)) {
        fileMessage_ = gui::tr("存失败：") + error;
        journal().AddF(LogLevel::Warn, "配置存失败：%s", error.c_str());
        return;
    }
    fileMessage_ = gui::tr("已存：") + path;
    journal().AddF(LogLevel::Info, "配置已存：%s（%zu 个画布 / %zu 栏）", path.c_str(), backend.canvasCount(),
                   backend.panelCount());
}

void ConfigFileCommands::finishSaveAs(ConfigFileBackend& backend, const std::vector<std::string>& chosen) {
    if (chosen.empty()) {
        fileMessage_ = gui::tr("未选择文件，未写入任何内容。");
        return;
    }
    std::string path = chosen.front();
    // "setup" becomes "setup.json", but any extension is kept: "setup.txt" stays, and so does
    // "rig.v2", whose extension is ".v2".
    if (!fs::path(path).has_extension()) path += ".json";
    std::string error;
    if (!backend.writeCollected(path, error)) {
        fileMessage_ = gui::tr("另存失败：") + error;
        journal().AddF(LogLevel::Warn, "配置另存失败：%s", error.c_str());
        return;
    }
    // The new file becomes the current one and the recording flag is cleared, so plain saving
    // works again after a load from a recording.
    backend.noteLoaded(path, false);
    fileMessage_ = gui::tr("已另存：") + path;
    journal().AddF(LogLevel::Info, "配置已另存：%s", path.c_str());
}
