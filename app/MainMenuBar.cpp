/*
 * Draws the main menu bar and passes its choices on to the configuration-file commands, the export
 * window, the theme and the language. `Show` runs once per frame: it logs new errors, polls
 * running work, draws the menus, then the pop-ups and the export window. The about entry and a
 * device error do not open a pop-up themselves but leave its number in `pendingPopup`. Error texts
 * are compared with those seen before, so a lasting error is logged once.
 */
#include "app/MainMenuBar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/LangPref.h"
#include "app/Theme.h"
#include "app/UpdateChecker.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

// The three configuration-file entries of the "配置(Config)" menu.
struct FileEntry {
    // Catalog keys; `ConfigMenu` translates them at each draw, so a language switch shows the next
    // time the menu is drawn.
    const char* label;
    const char* tooltip;
    void (*run)(ConfigFileCommands& commands, ConfigFileBackend& backend);
};

// clang-format off
const FileEntry kFileEntries[] = {
    {korvessan::trKey("加载配置文件 / 录波文件里的配置"),
     korvessan::trKey("从单个文件读取以下四段：\n"
                      "· 「硬件配置」：帧定义、通道数量与命名、缓冲预算、虚拟波形参数；\n"
                      "· 「画布布局」：画布与栏的数量、各面板控件类型、顺序、高度比例、折叠状态，以及全部绑定与仪表格；\n"
                      "· 「派生信号」与「触发录波」各一段。\n"
                      "配置文件与录波的随片 JSON 均可读取：每个分片都带有这四段，因此即使配置文件丢失，任一可用分片仍可还原当时的配置。\n"
                      "加载时四段同时生效：采集参数交给引擎，本页整体替换；因此采集或录波期间该操作不可用。\n"
                      "从录波载入的配置不会被「保存到当前配置文件」写回该录波（否则会覆盖录制自身的记录）；如需保留，请使用「另存为…」。\n"
                      "任一段解析失败时不应用整个文件；文件中缺少某段时，该段恢复程序默认值，并在日志中说明；四段全部缺失时拒绝加载，不会静默替换为默认配置。\n"
                      "布局段会逐条核对通道身份：编号变化但名称仍可匹配时按名称跟随，无法匹配的条目会被移除并报告数量。"),
     [](ConfigFileCommands& c, ConfigFileBackend& b) { c.startLoad(b); }},
    {korvessan::trKey("将当前配置保存到当前配置文件"),
     korvessan::trKey("保存的是当前生效的配置，而非硬件配置/数据导入页中尚未应用的草稿：\n"
                      "· 硬件段取自引擎正在使用的配置（最后一次成功「应用配置」的结果）；\n"
                      "· 布局段取自本页当前状态。\n"
                      "因此草稿必须先按「应用配置」才会写入文件；配置页会标出不一致之处。\n"
                      "写入方式为整份覆盖（不与现有文件合并，避免已删除的栏从旧文件中恢复）。\n"
                      "若当前配置来自录波文件，此操作不写入任何内容，仅提示使用「另存为…」：覆盖分片的 JSON 会损坏该录制。\n"
                      "以下内容不保存：侧边栏宽度与折叠状态、窗口停靠位置、当前显示的画布标签页；这些由 ImGui 的 ini 文件记录，或本身只是临时状态。"),
     [](ConfigFileCommands& c, ConfigFileBackend& b) { c.save(b); }},
    {korvessan::trKey("将当前配置另存为…"),
     korvessan::trKey("另存后「当前配置文件」切换为这份文件，界面中的路径同步更新。\n"
                      "每种视图组合可保存为一份文件，每份文件都包含采集参数与布局。复制单个文件即可完整迁移，不会出现布局与配置分离的状态。"),
     [](ConfigFileCommands& c, ConfigFileBackend& b) { c.startSaveAs(b); }},
};
// clang-format on

void tooltip(const char* text) {
    // Goes with the item drawn just before. The `%s` keeps percent signs in the text from being
    // read as formats.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}  // namespace

// The count of seen update checks starts from the number already finished, not from 0.
MainMenuBar::MainMenuBar(gui::FileDialogs& dialogs, std::function<void()> reset)
    : commands(dialogs),
      resetDeviceError(std::move(reset)),
      seenUpdateChecks(dsp::update::UpdateChecker::instance().result().finished) {}

// Acts on changes only: error A lasting 100 frames is announced once, a change to B again, and A
// once more after the error has cleared.
void MainMenuBar::AnnounceErrors(const MenuFrameInput& in) {
    deviceError = in.deviceError;
    if (in.deviceError) {
        // A flag besides the text: an error without a text must be announced too.
        if (!deviceErrorAnnounced || in.lastError != seenDeviceError) {
            deviceErrorAnnounced = true;
            seenDeviceError = in.lastError;
            deviceErrorText = in.lastError.empty() ? "设备错误（引擎没给出更具体的原因）" : in.lastError;
            pendingPopup = 2;
            journal().AddF(LogLevel::Fail, "设备错误，采集已停止：%s", deviceErrorText.c_str());
        }
    } else {
        deviceErrorAnnounced = false;
        seenDeviceError.clear();
    }
    if (!in.recordError.empty() && in.recordError != seenRecordError)
        journal().AddF(LogLevel::Fail, "录盘出错，这次录波已停止：%s", in.recordError.c_str());
    // Stored even when empty, so the same text is logged again after it has cleared.
    seenRecordError = in.recordError;
}

bool MainMenuBar::BeginTopMenu(const char* label) {
    // Recorded before `BeginMenu`, so closed menus are listed too. Callers call `EndMenu` only
    // when this returned true.
    menuLabels.push_back(label);
    return ImGui::BeginMenu(label);
}

void MainMenuBar::Show(const MenuFrameInput& in, ConfigFileBackend& config) {
    AnnounceErrors(in);
    LogUpdateFailures();
    openers.poll();
    commands.poll(config);
    // Emptied even when the bar is not drawn, so no labels of an older frame remain.
    menuLabels.clear();
    if (ImGui::BeginMainMenuBar()) {
        FileMenu();
        ConfigMenu(in, config);
        HelpMenu();
        ImGui::EndMainMenuBar();
    }
    PopupModalWindow();
    if (exporter.window) exporter.window->draw(in.recording, in.recordingDir);
}

void MainMenuBar::FileMenu() {
    if (!BeginTopMenu(gui::tr("文件(File)"))) return;
    if (ImGui::MenuItem(gui::tr("导出数据…"))) OpenExport();
    ImGui::EndMenu();
}

void MainMenuBar::OpenExport() {
    if (!exporter.window) return;
    // An unset callback gives an empty path instead of being called.
    const std::string recording = exporter.playbackRecording ? exporter.playbackRecording() : std::string();
    const std::string config = exporter.configFile ? exporter.configFile() : std::string();
    exporter.window->open(recording, exportFolderOf(config));
}

void MainMenuBar::ConfigMenu(const MenuFrameInput& in, ConfigFileBackend& config) {
    if (!BeginTopMenu(gui::tr("配置(Config)"))) return;
    // Fixed before the loop: `run` may make the commands busy, and the pops below must match the
    // pushes.
    const bool allowed = !in.acquiring && !in.recording && !commands.busy();
    if (!allowed) {
        // Disabled items return false from `MenuItem`, so `run` is not reached; the halved alpha
        // greys them.
        ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    }
    for (const FileEntry& entry : kFileEntries) {
        if (ImGui::MenuItem(gui::tr(entry.label))) entry.run(commands, config);
        if (allowed) tooltip(gui::tr(entry.tooltip));
    }
    if (!allowed) {
        ImGui::PopStyleVar();
        ImGui::PopItemFlag();
        ImGui::TextDisabled("%s", gui::tr("（采集或录波进行中不能更换配置：请先按「停止」）"));
    }
    // The translated text is the format here, so each translation must keep its single `%s`.
    if (!commands.fileMessage().empty()) ImGui::TextDisabled(gui::tr("最近一次：%s"), commands.fileMessage().c_str());
    if (!commands.applyNotes().empty())
        ImGui::TextWrapped(gui::tr("应用配置时存在差异：%s"), commands.applyNotes().c_str());
    ImGui::EndMenu();
}

void MainMenuBar::HelpMenu() {
    if (!BeginTopMenu(gui::tr("帮助(Help)"))) return;
    if (ImGui::MenuItem(gui::tr("关于(About)"))) RequestAbout();
    if (ImGui::BeginMenu(gui::tr("主题"))) {
        for (const gui::ThemeRecord* t : gui::kRegistry)
            if (ImGui::MenuItem(gui::tr(t->label), nullptr, t->id == gui::currentTheme())) ChooseTheme(t->id);
        ImGui::Separator();
        ImGui::TextDisabled("%s", gui::tr("切换立即生效，不影响布局"));
        ImGui::TextDisabled("%s", gui::tr("仅保存在 imgui.ini，不写入配置文件"));
        ImGui::EndMenu();
    }
    // The ID comes from the part after `###`, so the menu stays open when a switch changes its
    // label.
    if (ImGui::BeginMenu(gui::trLabel("语言(Language)###help_lang").c_str())) {
        // Not passed through `tr`: both names read the same in either language.
        if (ImGui::MenuItem("中文", nullptr, gui::currentLang() == gui::Lang::Chinese))
            ChooseLanguage(gui::Lang::Chinese);
        if (ImGui::MenuItem("English", nullptr, gui::currentLang() == gui::Lang::English))
            ChooseLanguage(gui::Lang::English);
        ImGui::Separator();
        ImGui::TextDisabled("%s", gui::tr("仅保存在 imgui.ini，不写入配置文件"));
        ImGui::EndMenu();
    }
    ImGui::EndMenu();
}

void MainMenuBar::ChooseTheme(int id) {
    gui::applyTheme(id);
    // The registry is indexed by theme id, so each record's position must equal its `id`. The
    // theme in effect is logged, not the one asked for.
    journal().AddF(LogLevel::Info, "界面主题切到「%s」", gui::kRegistry[gui::currentTheme()]->label);
}

void MainMenuBar::ChooseLanguage(gui::Lang lang) {
    gui::switchLanguage(lang);
    journal().Add(LogLevel::Info, lang == gui::Lang::English ? "界面语言切到「English」" : "界面语言切到「中文」");
}
