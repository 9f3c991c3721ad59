// The data terminal in the real program: what it sends comes back through the virtual device's
// information channel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;
using nlohmann::json;

TEST_F(Program, TheTerminalShowsWhatItSendsAndWhatComesBack) {
    ASSERT_EQ(run("tab display\npage-seeded\ncanvas-add\npanel-add 1 data_terminal\nacquire info\nframes 5\n"
                  "terminal-text 1 1 hello terminal\nterminal-send 1 1\nframes 30\nscreenshot " +
                  file("terminal.png") + "\ndump-canvases " + file("terminal.json") +
                  "\ncanvas-close 1\nframes 2\ndump-log " + file("log.txt") + "\nclose\n"),
              0);
    const json dump = readJson(file("terminal.json"));
    ASSERT_FALSE(dump.is_discarded());
    const json& lines = dump["canvases"][0]["panels"][0]["terminal_lines"];
    ASSERT_EQ(lines.size(), 2u);
    // "[hh:mm:ss.mmm] TX hello terminal", then the same text received.
    EXPECT_EQ(lines[0].get<std::string>().substr(14), " TX hello terminal");
    EXPECT_EQ(lines[1].get<std::string>().substr(14), " RX hello terminal");
    EXPECT_NE(text(file("log.txt")).find("关闭并销毁画布「画布 1」（里面 1 个面板一起删）"), std::string::npos);
}

}  // namespace
