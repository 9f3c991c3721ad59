/*
 * Moves a whole Profile between memory and JSON. Reading goes from bounded text through the parser
 * to fromJson, which hands each section to its own reader and fills a separate Profile, so the
 * caller's one changes only once all sections have succeeded. Writing goes the other way: toJson
 * builds the document, which is dumped either compactly for embedding or indented for a file that
 * is replaced atomically. Failures come back as a translated sentence in error, while absent
 * sections merely add to notes. Only noteLoaded touches the object's own state, so the caller has
 * to report a successful load or save through it.
 */
#include "gui/config/ConfigDoc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/services/LangCatalog.h"
#include "dsp/core/JsonText.h"
#include "dsp/core/TranslationHook.h"
#include "gui/config/DerivedSection.h"
#include "gui/config/HardwareSection.h"
#include "gui/config/LayoutFile.h"
#include "gui/config/SectionValues.h"
#include "platform/AtomicReplace.h"

namespace gui {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using section::addNote;

constexpr int kFileIndent = 2;

// At most the bounded parse's limit and one byte more, so that a longer file is refused by the parse
// without being read whole. False when the file cannot be opened or read.
bool readBounded(const std::string& path, std::string& text) {
    // Opened at the end so that tellg gives the size; a failed tellg returns -1, which counts as
    // empty below.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    const uint64_t limit = dsp::kJsonMaxTextBytes + 1;
    text.resize(size_t(size > 0 ? std::min<uint64_t>(uint64_t(size), limit) : 0));
    in.seekg(0);
    in.read(text.data(), std::streamsize(text.size()));
    if (in.bad()) return false;
    // The file may have become shorter since its size was taken, so the text is cut to what was
    // really read. Such a short read sets eof and fail but not bad, and therefore still counts as
    // success.
    text.resize(size_t(in.gcount()));
    return true;
}

// The tail of the sentence is translated here, so callers pass the untranslated key; the section
// name goes in as it stands.
std::string missingNote(const char* key, const char* rest) { return std::string(tr("文件里没有「")) + key + tr(rest); }

std::string hardwareMissingNote(const AppConfig& defaults) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%f", defaults.commRate);
    return missingNote(ConfigDoc::hardwareSection(), korvessan::trKey("」段，采集参数恢复为程序默认值（虚拟硬件 / ")) +
           std::to_string(defaults.analogCount) + tr(" 路模拟 / ") + dsp::sampleTypeName(defaults.analogType) + " / " +
           rate + tr(" 帧每秒）");
}

// Runs one reader; an exception of a library inside it is a refusal with a sentence, never the
// program's end.
template <class Reader>
bool guarded(std::string& error, Reader reader) {
    // A reader that returns false keeps its own sentence. Only these two kinds of exception become
    // a refusal; others pass on to the caller.
    try {
        return reader(error);
    } catch (const nlohmann::json::exception&) {
        error = tr("有个值读不出来（类型与预期不符），这一段没有载入");
    } catch (const std::bad_alloc&) {
        error = tr("内存不够读完这一段，这一段没有载入");
    }
    return false;
}

template <class Reader>
bool readSection(const char* key, std::string& error, Reader reader) {
    // The reader writes into a local message, so error is touched only on failure and then names
    // the section in front of the reader's sentence.
    std::string message;
    if (guarded(message, reader)) return true;
    error = std::string(key) + tr("段解析失败：") + message;
    return false;
}

// A symbolic link is kept: its target is what gets replaced.
std::string replacedFile(const std::string& path) {
    // symlink_status looks at the link itself, where status would follow it. Replacing the link's
    // own path would put a plain file in its place and leave the target with the old content.
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

}  // namespace

bool ConfigDoc::looksLikeRecordShard(const Json& value) { return value.is_object() && value.contains("录波"); }

std::string ConfigDoc::configSidecarFor(const std::string& path) {
    // Without a dot, or with nothing after the last one, there is no extension to judge. "run.DAT"
    // gives "run.json"; in "a.b/run" the part after the dot is "b/run", which does not match, so
    // the path is returned as it is.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot + 1 == path.size()) return path;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension == "dat" ? path.substr(0, dot) + ".json" : path;
}

bool ConfigDoc::readFromFile(const std::string& path, Profile& profile, std::string& error, std::string& notes,
                             bool* fromRecording) {
    // Cleared first, so a file that cannot be read or parsed does not leave the caller with an old
    // answer.
    if (fromRecording) *fromRecording = false;
    std::string text;
    if (!readBounded(path, text)) {
        error = tr("找不到配置文件：") + path;
        return false;
    }
    // The parser skips a leading UTF-8 BOM, as editors on other systems write one.
    Json document;
    std::string parseError;
    if (!dsp::parseJson(text, document, parseError)) {
        error = tr("配置文件不是合法的 JSON：") + path;
        return false;
    }
    // Set before the sections are read, because fromJson may still refuse them and the answer has
    // to survive that.
    if (fromRecording) *fromRecording = looksLikeRecordShard(document);
    return fromJson(document, profile, error, notes);
}

bool ConfigDoc::fromJson(const Json& document, Profile& profile, std::string& error, std::string& notes) {
    error.clear();
    notes.clear();
    if (!document.is_object()) {
        error = tr("配置文件顶层必须是对象");
        return false;
    }
    // Starts with the program's defaults, so a section that is absent needs no more than its note.
    // The sections are read in a fixed order and the first failure ends the load.
    Profile work;
    const auto find = [&](const char* key) -> const Json* { return section::member(document, key); };
    const Json* hardware = find(hardwareSection());
    const Json* derived = find(derivedSection());
    const Json* trigger = find(triggerSection());
    const Json* layout = find(layoutSection());
    // Without this check any unrelated JSON object would load as a complete set of defaults and
    // replace the user's configuration.
    if (!hardware && !derived && !trigger && !layout) {
        error =
            tr("这份文件里一段配置都没有：既不是本程序的配置文件，也不是带配置的录波随片 "
               "JSON（旧版本录制的文件里没有这几段）");
        return false;
    }
    if (!hardware)
        addNote(notes, hardwareMissingNote(work.hardware));
    else if (!readSection(hardwareSection(), error,
                          [&](std::string& e) { return hardwareFromJson(*hardware, work.hardware, e); }))
        return false;
    if (!derived) {
        addNote(notes,
                missingNote(
                    derivedSection(),
                    korvessan::trKey("」段，该配置不含派生通道（如需保留当前派生通道，请用「另存为…」保存当前配置）")));
    } else {
        // A remark from a successful read, kept apart from error and added to the notes only if it
        // says something. The same reader also fills the power groups, which live in this section.
        std::string note;
        if (!readSection(derivedSection(), error,
                         [&](std::string& e) { return derivedFromJson(*derived, work.derived, work.power, e, note); }))
            return false;
        if (!note.empty()) addNote(notes, note);
    }
    if (!trigger)
        addNote(notes,
                missingNote(triggerSection(),
                            korvessan::trKey("」段，触发源恢复为「未配置」（启用触发前需在当前配置上重新配置）")));
    else if (!readSection(triggerSection(), error,
                          [&](std::string& e) { return triggerFromJson(*trigger, work.trigger, e); }))
        return false;
    if (!layout)
        addNote(notes, missingNote(layoutSection(),
                                   korvessan::trKey("」段，本页恢复为程序默认布局（空画布，首条曲线由程序预选）")));
    else if (!readSection(layoutSection(), error,
                          [&](std::string& e) { return LayoutFile::fromSectionJson(*layout, work.layout, e); }))
        return false;
    // The only write to the caller's profile; each failure above returns before it.
    profile = std::move(work);
    return true;
}

void ConfigDoc::toJson(const Profile& profile, Json& document) {
    // Starting from an empty object keeps members of an earlier document from surviving in the
    // result.
    document = Json::object();
    hardwareToJson(profile.hardware, document[hardwareSection()]);
    derivedToJson(profile.derived, profile.power, document[derivedSection()]);
    triggerToJson(profile.trigger, document[triggerSection()]);
    LayoutFile::toSectionJson(profile.layout, document[layoutSection()]);
}

bool ConfigDoc::toJsonText(const Profile& profile, std::string& text, std::string& error) {
    Json document;
    toJson(profile, document);
    return dsp::dumpJson(document, -1, text, error);
}

bool ConfigDoc::writeToFile(const std::string& path, const Profile& profile, std::string& error) {
    Json document;
    toJson(profile, document);
    std::string text, dumpError;
    // Dumped before the disk is touched, so a profile that cannot be written as JSON leaves the
    // folders and the old file as they were.
    if (!dsp::dumpJson(document, kFileIndent, text, dumpError)) {
        error = tr("写配置文件失败：") + path;
        return false;
    }
    const std::string target = replacedFile(path);
    std::error_code ec;
    fs::path folder = fs::path(target).parent_path();
    // A bare file name such as "a.json" has no parent path, which here means the working
    // directory.
    if (folder.empty()) folder = ".";
    fs::create_directories(folder, ec);  // a failure shows in the next check
    // Covers a folder that could not be created or is really a file, and a target that is itself a
    // directory. The message gives the path as the caller passed it, not the link's target.
    if (!fs::is_directory(folder, ec) || fs::is_directory(target, ec)) {
        error = tr("打不开配置文件写入：") + path;
        return false;
    }
    std::string replaceError;
    if (!platform::replaceFileAtomically(target, text, replaceError)) {
        error = tr("写配置文件失败：") + path;
        return false;
    }
    error.clear();
    return true;
}

bool ConfigDoc::derivedFromJsonText(std::string_view text, std::vector<dsp::DerivedDef>& definitions,
                                    std::vector<dsp::PowerGroup>& groups, std::string& error) {
    // Emptied before parsing, so text that is not JSON leaves no definitions of an earlier call
    // behind.
    definitions.clear();
    groups.clear();
    Json section;
    std::string parseError;
    if (!dsp::parseJson(text, section, parseError)) {
        error = tr("「派生信号」段不是合法的 JSON 文本");
        return false;
    }
    std::string note;
    // Uses guarded directly, so the error carries no section name in front, and the reader's note
    // is dropped.
    return guarded(error, [&](std::string& e) { return derivedFromJson(section, definitions, groups, e, note); });
}

bool ConfigDoc::derivedFromJsonText(std::string_view text, std::vector<dsp::DerivedDef>& definitions,
                                    std::string& error) {
    // The power groups are still read, so a fault in them fails this overload as well; only their
    // result is discarded.
    std::vector<dsp::PowerGroup> dropped;
    return derivedFromJsonText(text, definitions, dropped, error);
}

void ConfigDoc::noteLoaded(const std::string& path, bool fromRecording_) {
    fromRecording = fromRecording_;
    // A recording's path is not taken over: currentPath stays on the last configuration file while
    // the flag tells that the values in force came from elsewhere.
    if (!fromRecording_) currentPath = path;
}

}  // namespace gui
