#include "app/main/TestScript.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

bool writeLines(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

long number(const std::string& text) {
    try {
        return std::stol(text);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

bool TestScript::load(const std::string& path, std::string& error) {
    static const std::set<std::string> verbs{"trace", "frames",     "screenshot", "language", "theme",
                                             "about", "expand-log", "dump-menu",  "dump-log", "close"};
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the test script " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        Command c;
        if (!(words >> c.verb) || c.verb[0] == '#') continue;
        std::getline(words >> std::ws, c.arg);
        if (!verbs.count(c.verb)) {
            error = path + ":" + std::to_string(lineNo) + ": unknown command " + c.verb;
            return false;
        }
        if (c.verb == "trace")
            trace_ = c.arg;
        else
            commands_.push_back(c);
    }
    return true;
}

bool TestScript::runDue(TestHooks& hooks) {
    if (waitFrames_ > 0) {
        --waitFrames_;
        return true;
    }
    bool ok = true;
    while (next_ < commands_.size() && waitFrames_ == 0) {
        const Command& c = commands_[next_++];
        if (c.verb == "frames") {
            waitFrames_ = number(c.arg) > 0 ? number(c.arg) - 1 : 0;
            break;
        } else if (c.verb == "screenshot") {
            ok = hooks.screenshot(c.arg) && ok;
        } else if (c.verb == "language") {
            hooks.language(static_cast<int>(number(c.arg)));
        } else if (c.verb == "theme") {
            hooks.theme(static_cast<int>(number(c.arg)));
        } else if (c.verb == "about") {
            hooks.about();
        } else if (c.verb == "expand-log") {
            hooks.expandLog();
        } else if (c.verb == "dump-menu") {
            std::string text;
            for (const std::string& label : hooks.menuLabels()) text += label + "\n";
            ok = writeLines(c.arg, text) && ok;
        } else if (c.verb == "dump-log") {
            ok = writeLines(c.arg, hooks.logText()) && ok;
        } else if (c.verb == "close") {
            hooks.close();
        }
        if (!ok) std::fprintf(stderr, "test script: %s %s failed\n", c.verb.c_str(), c.arg.c_str());
    }
    return ok;
}
