#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/engine/StateMachine.h"

namespace {

enum class Light : int { Off = 0, On = 1, Broken = 2 };
enum class Press : int { Toggle, Hit };

TEST(StateMachine, FirstRowWhoseGuardPassesWins) {
    std::vector<std::string> log;
    bool allowOn = false;
    StateMachine<Light, Press> machine({
        {Light::Off, Press::Toggle, Light::On, [&] { return allowOn; }, [&] { log.push_back("on"); }},
        {Light::Off, Press::Toggle, Light::Broken, {}, [&] { log.push_back("broken"); }},
        {Light::Off, Press::Toggle, Light::On, {}, [&] { log.push_back("unreachable"); }},
        {Light::On, Press::Toggle, Light::Off, {}, {}},
    });
    EXPECT_EQ(machine.state(), Light::Off);  // value 0 at the start

    // The failing guard passes the event on to the next row.
    EXPECT_TRUE(machine.process(Press::Toggle));
    EXPECT_EQ(machine.state(), Light::Broken);
    EXPECT_EQ(log, std::vector<std::string>{"broken"});

    // No row leaves Broken: refused and unchanged.
    EXPECT_FALSE(machine.process(Press::Toggle));
    EXPECT_FALSE(machine.process(Press::Hit));
    EXPECT_EQ(machine.state(), Light::Broken);

    StateMachine<Light, Press> second({
        {Light::Off, Press::Toggle, Light::On, [&] { return allowOn; }, {}},
        {Light::On,
         Press::Toggle,
         Light::Off,
         {},
         [&] { log.push_back("off from " + std::to_string(int(second.state()))); }},
    });
    allowOn = true;
    EXPECT_TRUE(second.process(Press::Toggle));
    EXPECT_EQ(second.state(), Light::On);
    // The action runs after the state has changed.
    EXPECT_TRUE(second.process(Press::Toggle));
    EXPECT_EQ(log.back(), "off from 0");
}

}  // namespace
