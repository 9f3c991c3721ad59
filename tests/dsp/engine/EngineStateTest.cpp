/*
 * Drives the engine's state machine through a table of events and checks the display name of each
 * state number. No engine, device or thread takes part: each case replays its lead-in events on a
 * new machine, then sends the one event under test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/engine/EngineState.h"

namespace {

using dsp::EngineEvt;
using dsp::EngineState;

TEST(EngineState, TransitionsOfTheEngineTable) {
    using S = EngineState;
    using E = EngineEvt;
    struct Case {
        std::vector<E> before;  // events that lead to the starting state
        E event;
        // What process() must return. In every row with false, the state stays where the lead-in
        // events left it; true need not mean a change, as Configure is taken in Configured and
        // stays there.
        bool taken;
        S after;
    };
    const Case cases[] = {
        {{}, E::Start, false, S::Idle},
        {{}, E::Fault, false, S::Idle},
        {{}, E::Stop, false, S::Idle},
        {{}, E::Reset, false, S::Idle},
        {{}, E::Configure, true, S::Configured},
        {{E::Configure}, E::Configure, true, S::Configured},
        {{E::Configure}, E::Stop, false, S::Configured},
        {{E::Configure}, E::Reset, false, S::Configured},
        {{E::Configure}, E::Start, true, S::Acquiring},
        {{E::Configure}, E::Fault, true, S::Error},
        {{E::Configure, E::Start}, E::Stop, true, S::Configured},
        {{E::Configure, E::Start}, E::Fault, true, S::Error},
        {{E::Configure, E::Start}, E::Start, false, S::Acquiring},
        {{E::Configure, E::Start}, E::Configure, false, S::Acquiring},
        {{E::Configure, E::Fault}, E::Configure, false, S::Error},
        {{E::Configure, E::Fault}, E::Start, false, S::Error},
        {{E::Configure, E::Fault}, E::Reset, true, S::Configured},
    };
    for (const Case& c : cases) {
        dsp::EngineStateMachine machine = dsp::makeEngineStateMachine();
        // A refused lead-in event ends the test, since the case would otherwise start from the
        // wrong state.
        for (E e : c.before) ASSERT_TRUE(machine.process(e));
        // The message counts the lead-in events without naming them, so cases starting in
        // Acquiring and in Error both read "after 2".
        EXPECT_EQ(machine.process(c.event), c.taken) << int(c.event) << " after " << c.before.size();
        EXPECT_EQ(machine.state(), c.after) << int(c.event) << " after " << c.before.size();
    }
}

TEST(EngineState, Names) {
    EXPECT_STREQ(dsp::engineStateName(0), "空闲");
    EXPECT_STREQ(dsp::engineStateName(1), "已配置");
    EXPECT_STREQ(dsp::engineStateName(2), "采集中");
    EXPECT_STREQ(dsp::engineStateName(3), "错误");
    // 4 is the first number past the last state, so it must give the fallback text, as 255 does.
    EXPECT_STREQ(dsp::engineStateName(4), "未知");
    EXPECT_STREQ(dsp::engineStateName(255), "未知");
}

}  // namespace
