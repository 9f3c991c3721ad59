#pragma once

// File dialogs answered from a script, for tests: each request is recorded and answered with
// the next queued answer, after a given number of frames (0: inside open, like a native dialog).
#include <deque>

#include "app/FileDialogs.h"

namespace kvtest {

class ScriptedFileDialogs : public gui::FileDialogs {
public:
    struct Answer {
        std::vector<std::string> chosen;  // empty: the user cancels
        int frames = 0;
    };

    void answer(std::vector<std::string> chosen, int frames = 0) { answers.push_back({std::move(chosen), frames}); }

    void open(const platform::DialogRequest& request) override {
        requests.push_back(request);
        current = answers.empty() ? Answer{} : answers.front();
        if (!answers.empty()) answers.pop_front();
        waiting = true;
    }
    bool poll(std::vector<std::string>& chosen) override {
        if (!waiting) return false;
        if (current.frames-- > 0) return false;
        waiting = false;
        chosen = current.chosen;
        return true;
    }

    std::vector<platform::DialogRequest> requests;
    std::deque<Answer> answers;

private:
    Answer current;
    bool waiting = false;
};

}  // namespace kvtest
