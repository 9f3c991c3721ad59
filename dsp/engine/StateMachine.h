#pragma once

#include <functional>
#include <vector>

// A table of transitions over a state and an event type. process() takes the first row that
// leaves the current state on the event and whose guard (if any) passes.
template <typename State, typename Evt>
class StateMachine {
public:
    struct Transition {
        State from;
        Evt event;
        State to;
        std::function<bool()> guard;   // empty: always passes
        std::function<void()> action;  // empty: nothing to do
    };

    StateMachine() = default;
    explicit StateMachine(std::vector<Transition> table) : transitions_(std::move(table)) {}

    State state() const { return state_; }
    const std::vector<Transition>& transitions() const { return transitions_; }

    // Changes the state, then runs the row's action. False, and nothing changed, when no row applies.
    bool process(Evt event) {
        for (const Transition& row : transitions_) {
            if (row.from != state_ || row.event != event) continue;
            if (row.guard && !row.guard()) continue;
            state_ = row.to;
            if (row.action) row.action();
            return true;
        }
        return false;
    }

private:
    State state_{};
    std::vector<Transition> transitions_;
};
