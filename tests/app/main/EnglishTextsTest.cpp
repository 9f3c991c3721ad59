// The program in English, walked as a user would: every tab, window, menu and popup is brought on screen
// and the texts of the frame are read back from its glyphs. Whatever still holds Chinese must be data
// (names, paths, log lines) or a text the program keeps untranslated on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/app/main/ProgramFixture.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using namespace programtest;

// A click on the status bar's empty right end: it closes an open menu or popup and does nothing else.
const char* const kAway = "mouse 1270 710\nxdo click 1\nframes 3\n";

std::string click(const std::string& text) { return "point-text " + text + "\nframes 2\nxdo click 1\nframes 4\n"; }

// The rows of a "dump-texts" file: the window that drew it, and the text.
std::vector<std::pair<std::string, std::string>> rows(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : lines(path)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return out;
}

bool shown(const std::string& path, const std::string& text) {
    for (const auto& [window, row] : rows(path))
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// What may stay Chinese in English: the default titles of canvases and panels and the default names of
// derived signals (data: layouts and files store them as they are), the derived outputs' designator
// "派" (kept untranslated beside "CH" and "D"), and the language menu's own name of Chinese.
const std::regex kData(R"((画布|曲线|仪表行|频谱|测量表|时间趋势|直方图|XY 图|派生) ?\d+|派\d+|^中文$)");

// Han characters, CJK punctuation and full-width forms.
bool holdsChinese(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = [&](size_t k) { return unsigned(static_cast<unsigned char>(text[i + k])); };
        const unsigned lead = byte(0);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 3 && i + 2 < text.size()) {
            const unsigned c = (lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
            if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF))
                return true;
        }
        i += length;
    }
    return false;
}

// Rows of the walk that hold Chinese which is neither data nor kept on purpose; log lines aside.
std::vector<std::string> untranslated(const std::string& path) {
    std::vector<std::string> found;
    for (const auto& [window, text] : rows(path)) {
        if (window.find("##日志框") != std::string::npos && window.find("###scroll") != std::string::npos) continue;
        const std::string rest = std::regex_replace(text, kData, "");
        if (holdsChinese(rest)) found.push_back(window + " | " + text);
    }
    return found;
}

class EnglishWalk : public Program {
protected:
    // Without a desktop dialog program the file dialogs are drawn in the window.
    EnglishWalk() { programs.link("xdotool"); }

    // Brings the frame's texts and picture into the run folder under `name`.
    std::string dump(const std::string& name) {
        names.push_back(name);
        return "dump-texts " + file(name + ".txt") + "\nscreenshot " + file(name + ".png") + "\n";
    }
    // Each row that fails is named once, with the first screen that shows it.
    void expectEnglish() {
        std::set<std::string> reported;
        for (const std::string& name : names) {
            EXPECT_FALSE(rows(file(name + ".txt")).empty()) << name << ": nothing read back";
            for (const std::string& row : untranslated(file(name + ".txt")))
                if (reported.insert(row).second) ADD_FAILURE() << name << ": " << row;
        }
    }
    kvtest::FakeProgramDir programs{true};
    std::vector<std::string> names;
};

TEST_F(EnglishWalk, MenusWindowsTheHardwareTabAndADeviceError) {
    std::string script = "language 1\nframes 3\n" + dump("start");
    script += click("File") + dump("menu-file") + kAway;
    script += click("Config") + dump("menu-config") + kAway;
    script += click("Help") + "point-text Theme\nframes 4\n" + dump("menu-theme") + "point-text Language\nframes 4\n" +
              dump("menu-language") + kAway;
    script += "about\nframes 5\n" + dump("about") + click("OK");
    script += "export-menu\nframes 5\n" + dump("export") + click("Close");
    for (const char* id : {"hw_comm", "hw_channels", "hw_wave", "hw_buffer"})
        script += std::string("hw-open ") + id + "\nframes 2\n";
    script += "frames 2\n" + dump("hw-virtual");
    for (const char* kind : {"1", "2", "4"})
        script += std::string("hw-set kind ") + kind + "\nframes 3\n" + dump(std::string("hw-kind-") + kind);
    // A network source without a host fails at the start: the error state and its window.
    script += "hw-apply\nframes 3\ntab display\nframes 3\n" + click("Start") + "frames 20\n" + dump("device-error");
    script += click("Reset and continue") + "expand-log\nframes 4\n" + dump("log");
    script += "point-text 配置应用成功\nxdo click 3\nframes 4\n" + dump("log-menu") + kAway + "close\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_TRUE(shown(file("menu-language.txt"), "English"));
    EXPECT_TRUE(shown(file("device-error.txt"), "Status: Error"));
    EXPECT_TRUE(shown(file("log.txt"), "配置应用成功")) << "log lines are shown as written";
    EXPECT_TRUE(shown(file("log-menu.txt"), "Copy visible log"));
    expectEnglish();
}

TEST_F(EnglishWalk, TheSourceTabWithItsEditorsAndPopups) {
    std::string script =
        "language 1\nframes 3\ntab source\nhw-apply\nframes 3\nsrc-press src_add_der\nsrc-press src_add_pa\n"
        "src-press trig_add\nsrc-set static-report 1\nframes 5\n" +
        dump("cards");
    script += click("PA (pa)") + dump("power-group") + click("派生0") + dump("derived");
    // The trigger card alone, scrolled down to its curve groups.
    script += "src-press src_derived_card\nframes 3\npoint-text Report name\n";
    for (int i = 0; i < 6; ++i) script += "xdo click 5\n";
    script += "frames 3\n" + dump("trigger") + click("Choose curves") + dump("curves") + kAway;
    script += click("Rising edge") + dump("modes") + kAway + "close\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_TRUE(shown(file("cards.txt"), "Derived signals and analysis 1 derived + 1 power-analysis group(s)"));
    EXPECT_TRUE(shown(file("power-group.txt"), "PA (pa)"));
    EXPECT_TRUE(shown(file("curves.txt"), "All Invert None"));
    expectEnglish();
}

TEST_F(EnglishWalk, TheDisplayTabWithEveryPanelKindAndItsPopups) {
    std::string script = "language 1\nframes 3\ntab display\nframes 3\n" + dump("idle");
    script += "acquire apply\nframes 5\n" + dump("configured");
    script += click("Signal injection") + click("Normal recording") + dump("sidebar");
    script += click("+ Panel") + dump("add-panel") + kAway;
    script += click("Channels") + dump("bind") + kAway;
    script += click("Automatic tiles") + dump("deck") + kAway;
    script += click("Report") + dump("report") + click("Close");
    // One canvas per kind, behind tabs, each bound and running.
    const char* kinds[] = {"meter_row", "spectro", "measure", "data_terminal", "trend", "histogram", "xy"};
    for (int i = 0; i < 7; ++i)
        script += "canvas-add\npanel-add " + std::to_string(i + 2) + " " + kinds[i] + "\nbind " +
                  std::to_string(i + 2) + " 1 A0\n";
    script += "bind 8 1 A1\ndeck 5\nframes 3\nacquire sine 50\nframes 20\n";
    for (int i = 2; i <= 8; ++i) script += click("画布 " + std::to_string(i)) + "frames 10\n" + dump(kinds[i - 2]);
    script += click("画布 2") + click("Settings") + dump("meter-settings") + kAway;
    script += "point-text Current\nxdo click 3\nframes 4\n" + dump("meter-cell") + "point-text Signal\nframes 4\n" +
              dump("meter-cell-signal") + kAway;
    script += click("画布 4") + click("Show") + dump("measure-columns") + kAway + click("Signals") +
              dump("measure-signals") + kAway;
    script += "acquire stop\nframes 3\nclose\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_TRUE(shown(file("idle.txt"), "Status: Idle"));
    EXPECT_TRUE(shown(file("configured.txt"), "Status: Configured"));
    EXPECT_TRUE(shown(file("add-panel.txt"), "Histogram"));
    EXPECT_TRUE(shown(file("report.txt"), "Canvas snapshot report"));
    EXPECT_TRUE(shown(file("meter-cell.txt"), "Statistic"));
    EXPECT_GT(Screenshot(file("spectro.png")).distinctColours(), 100u) << "the waterfall is drawn";
    expectEnglish();
}

TEST_F(EnglishWalk, PlaybackTheExportWindowAndTheBuiltInFileDialogs) {
    readertest::RecordingSettings settings;
    settings.shardBytes = 1 << 20;
    const std::string rec =
        readertest::record(file("RecordFile"), readertest::virtualStream(readertest::countingLayout(), 4000), settings);
    std::string script = "language 1\nframes 3\ntab display\nacquire apply\nframes 3\nrealtime-open " + rec +
                         "\nrealtime-set index=1\nframes 20\n" + click("Whole-run contour") + click("Contour index") +
                         "frames 10\n" + dump("playback");
    script +=
        "tab hardware\nframes 3\n" + dump("playback-hardware") + "tab source\nframes 3\n" + dump("playback-source");
    script += "export-menu\nframes 5\n" + dump("playback-export") + click("Close");
    script += "tab hardware\nframes 3\n" + click("Recording…") + dump("dialog-recording") + click("Cancel");
    script += click("Config") + click("Load a configuration file") + dump("dialog-load") + click("Cancel");
    script += "tab source\nframes 3\nsrc-press trig_dir\nframes 4\n" + dump("dialog-folder") + click("Cancel");
    script += "close\n";
    ASSERT_EQ(run(script), 0);

    EXPECT_TRUE(shown(file("playback.txt"), "Status: playing back a file"));
    EXPECT_TRUE(shown(file("dialog-load.txt"), "Load configuration"));
    EXPECT_TRUE(shown(file("dialog-folder.txt"), "New folder"));
    expectEnglish();
}

}  // namespace
