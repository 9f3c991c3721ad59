/*
 * Lets the user pick paths, either through the desktop's dialog program or in a modal drawn with
 * Dear ImGui. DesktopFileDialogs tries the program first and holds its result until the next poll;
 * with no program, or one that does not start, the request goes to InWindowDialog. That one reads
 * a folder into a list, and a confirmed choice goes through accept, which turns the name field
 * into a path and checks it. A change of folder while it is shown goes through enter, which
 * rebuilds the list and drops the selection.
 */
#include "app/FileDialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"

namespace gui {

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Entry {
    std::string name;
    bool folder = false;
    bool parent = false;  // "../"
};

// A modal window with the folder's entries, a name field and the buttons. As in the desktop's dialogs,
// a click selects an entry and a double-click or Enter opens it: a folder is entered, a file chosen.
class InWindowDialog {
public:
    void open(const platform::DialogRequest& request) {
        request_ = request;
        folder_ = request.startDir.empty() ? "/" : request.startDir;
        // Only a save dialog for files starts with a proposed name; a longer one is cut to the
        // buffer's 1023 bytes.
        std::snprintf(name_, sizeof name_, "%s", request.save && !request.folder ? request.defaultName.c_str() : "");
        note_.clear();
        list();
        // The popup is opened in poll rather than here, so that OpenPopup and BeginPopupModal run
        // in the same ID scope.
        opening_ = true;
        active_ = true;
    }

    bool poll(std::vector<std::string>& chosen) {
        if (!active_) return false;
        // Dear ImGui takes the ID from the part at ###, so the title can vary while the popup's ID
        // stays the same.
        const std::string id = request_.title + "###path_dialog";
        if (opening_) {
            ImGui::OpenPopup(id.c_str());
            opening_ = false;
        }
        bool done = false;
        ImGui::SetNextWindowSize(ImVec2(640, 420), ImGuiCond_Appearing);
        if (ImGui::BeginPopupModal(id.c_str(), nullptr, 0)) {
            done = draw(chosen);
            if (done) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            done = true;  // closed by other means: counts as cancelled
            chosen.clear();
        }
        if (done) active_ = false;
        return done;
    }

private:
    void list() {
        entries_.clear();
        selected_ = -1;
        // The root has no relative path, so it gets no entry leading upwards.
        if (fs::path(folder_).has_relative_path()) entries_.push_back({"..", true, true});
        std::error_code ec;
        // The error_code overloads keep an unreadable folder from throwing: the loop ends, and the
        // entries read so far stay listed with the reason in note_.
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            // Separate from ec, so that an entry whose type cannot be read counts as a file and
            // the loop goes on.
            std::error_code typeError;
            const bool folder = it->is_directory(typeError);
            const std::string name = it->path().filename().string();
            if (!folder && (request_.folder || !matchesFilters(name))) continue;
            entries_.push_back({name, folder});
        }
        // The parent entry first, then folders, then files, the names in byte order, so capitals
        // come before small letters.
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            if (a.parent != b.parent) return a.parent;
            return a.folder != b.folder ? a.folder : a.name < b.name;
        });
        if (ec) note_ = tr("读不出这个目录的内容：") + ec.message();
    }

    bool matchesFilters(const std::string& name) const {
        if (request_.filters.empty()) return true;
        for (const auto& f : request_.filters)
            if (matchesPattern(name, f.pattern)) return true;
        return false;
    }

    void enter(const fs::path& folder) {
        // Normalised so that the shown path does not pile up steps: /a/b/../c becomes /a/c.
        folder_ = folder.lexically_normal().string();
        note_.clear();
        list();
    }

    // A click: the entry is selected; a file's name, or in a folder dialog a folder's, goes to the field.
    void select(size_t i) {
        selected_ = int(i);
        const Entry& e = entries_[i];
        if (!e.parent && (!e.folder || request_.folder)) std::snprintf(name_, sizeof name_, "%s", e.name.c_str());
    }

    // A double-click or Enter: a folder is entered, a file chosen.
    bool activate(size_t i, std::vector<std::string>& chosen) {
        // A copy, since enter rebuilds entries_ and a reference would dangle.
        const Entry e = entries_[i];
        if (e.folder) {
            enter(e.parent ? fs::path(folder_).parent_path() : fs::path(folder_) / e.name);
            // A save dialog's name goes along to the folder entered.
            if (request_.folder || !request_.save) name_[0] = '\0';
            return false;
        }
        std::snprintf(name_, sizeof name_, "%s", e.name.c_str());
        return accept(chosen);
    }

    // Tries to finish with the name in the field. True means chosen holds the one path; on false
    // the dialog stays open, either with a reason in note_ or inside the folder that was named.
    bool accept(std::vector<std::string>& chosen) {
        const std::string path = resolveTypedPath(folder_, name_);
        std::error_code ec;
        if (request_.folder) {
            // The folder shown, or the one typed or selected.
            const std::string chosenFolder = name_[0] ? path : folder_;
            if (!fs::is_directory(chosenFolder, ec)) {
                note_ = tr("目录不存在：") + chosenFolder;
                return false;
            }
            chosen = {chosenFolder};
            return true;
        }
        if (!name_[0]) {
            note_ = tr("请先填写文件名。");
        } else if (fs::is_directory(path, ec)) {
            enter(path);
            name_[0] = '\0';
        } else if (!request_.save && !fs::is_regular_file(path, ec)) {
            note_ = tr("文件不存在：") + path;
        } else {
            chosen = {path};
            return true;
        }
        return false;
    }

    // The folder named in the field is made inside the one shown and entered.
    void makeFolder() {
        if (!name_[0]) {
            note_ = tr("请先填写新文件夹的名字。");
            return;
        }
        const std::string path = resolveTypedPath(folder_, name_);
        std::error_code ec;
        // Makes missing folders along the path too; one that already exists is no error and is
        // simply entered.
        fs::create_directories(path, ec);
        if (ec) {
            note_ = tr("新建文件夹失败：") + ec.message();
            return;
        }
        enter(path);
        name_[0] = '\0';
    }

    // The entries; true when one was chosen.
    bool drawEntries(std::vector<std::string>& chosen) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            const std::string label = e.folder ? e.name + "/" : e.name;
            ImGui::PushID(int(i));
            const bool pressed =
                ImGui::Selectable(label.c_str(), selected_ == int(i), ImGuiSelectableFlags_AllowDoubleClick);
            ImGui::PopID();
            if (!pressed) continue;
            if (!ImGui::IsMouseDoubleClicked(0)) {
                select(i);
                continue;
            }
            return activate(i, chosen);  // the listing may have changed: nothing more this frame
        }
        // The false turns off key repeat, so holding Enter does not run on through one folder
        // after another.
        const bool enterKey = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                              ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
        // The focus asked about is that of the entry list, the child window being drawn, so Enter
        // typed in the name field does not also activate the selected entry.
        if (enterKey && ImGui::IsWindowFocused() && selected_ >= 0 && size_t(selected_) < entries_.size())
            return activate(size_t(selected_), chosen);
        return false;
    }

    bool draw(std::vector<std::string>& chosen) {
        ImGui::TextColored(col(Role::TextSecondary), "%s%s", tr("目录："), folder_.c_str());
        std::string filters;
        for (const auto& f : request_.filters)
            filters += (filters.empty() ? "" : tr("；")) + f.name + " (" + f.pattern + ")";
        if (!filters.empty()) ImGui::TextDisabled("%s", filters.c_str());
        // Room for the name field, the message line and the buttons; the negative child height
        // below leaves that much free at the bottom.
        const float footer = ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetTextLineHeightWithSpacing();
        ImGui::BeginChild("##entries", ImVec2(0, -footer), true);
        const bool picked = drawEntries(chosen);
        ImGui::EndChild();
        if (picked) return true;
        ImGui::SetNextItemWidth(-1);
        const bool entered = ImGui::InputTextWithHint("##name", request_.folder ? tr("文件夹名") : tr("文件名"), name_,
                                                      sizeof name_, ImGuiInputTextFlags_EnterReturnsTrue);
        // Without a message an empty line takes its place, which keeps the buttons from jumping.
        if (!note_.empty())
            ImGui::TextColored(col(Role::Warning), "%s", note_.c_str());
        else
            ImGui::NewLine();
        // The button stands first in the condition so that it is drawn even in the frame in which
        // Enter confirmed the field.
        if ((ImGui::Button(tr("确定")) || entered) && accept(chosen)) return true;
        ImGui::SameLine();
        if (ImGui::Button(tr("取消"))) {
            chosen.clear();
            return true;
        }
        if (request_.folder) {
            ImGui::SameLine();
            if (ImGui::Button(tr("新建文件夹"))) makeFolder();
        }
        return false;
    }

    platform::DialogRequest request_;
    std::string folder_;
    char name_[1024] = {};
    std::string note_;
    std::vector<Entry> entries_;
    int selected_ = -1;
    bool opening_ = false;
    bool active_ = false;
};

class DesktopFileDialogs : public FileDialogs {
public:
    void open(const platform::DialogRequest& asked) override {
        // A proposed folder that does not exist yet (made when saving): the dialog starts above it.
        platform::DialogRequest request = asked;
        request.startDir = platform::nearestExistingFolder(asked.startDir);
        request.language = currentLang() == Lang::English ? "en" : "zh_CN:zh";
        const std::string program = platform::nativeDialogProgram();
        if (!program.empty()) {
            std::string error;
            if (platform::runDialogProgram(program, request, chosen_, error)) {
                // The result waits in chosen_, because the caller collects it through poll for
                // both kinds of dialog.
                finished_ = true;
                return;
            }
            OperationLog::Instance().AddF(LogLevel::Warn, "文件对话框程序 %s 启动失败（%s），改用窗口内的路径对话框",
                                          program.c_str(), error.c_str());
        }
        inWindow_.open(request);
    }

    bool poll(std::vector<std::string>& chosen) override {
        if (finished_) {
            finished_ = false;
            chosen = std::move(chosen_);
            // A moved-from vector has unspecified contents, so it is emptied explicitly.
            chosen_.clear();
            return true;
        }
        return inWindow_.poll(chosen);
    }

private:
    InWindowDialog inWindow_;
    std::vector<std::string> chosen_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<FileDialogs> makeDesktopFileDialogs() { return std::make_unique<DesktopFileDialogs>(); }

// Only a leading star is a wildcard: the rest is compared with the end of the name. For "A.JSON"
// and "*.json" the tail has 5 characters and the comparison starts at index 1. Without a star the
// whole name must be equal, case included.
bool matchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*") return true;
    if (pattern.size() < 2 || pattern[0] != '*') return name == pattern;
    const std::string tail = pattern.substr(1);
    if (name.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (lowerAscii(name[name.size() - tail.size() + i]) != lowerAscii(tail[i])) return false;
    return true;
}

// Works on the text alone, without following links or asking whether the path exists: "../x" typed
// in /a/b gives /a/x.
std::string resolveTypedPath(const std::string& folder, const std::string& typed) {
    const fs::path p(typed);
    if (p.is_absolute()) return p.lexically_normal().string();
    return (fs::path(folder) / p).lexically_normal().string();
}

}  // namespace gui
