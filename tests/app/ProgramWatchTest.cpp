/*
 * Runs two short programs under a ProgramWatch and checks that a nonzero exit status reaches its
 * callback once, while a zero status is dropped silently.
 */
#include <gtest/gtest.h>

#include "app/ProgramWatch.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

TEST(ProgramWatch, ReportsOnlyFailedEndsOnce) {
    kvtest::FakeProgramDir fakes;
    fakes.add("kv-fails", "exit 4");
    fakes.add("kv-works", "exit 0");
    gui::ProgramWatch watch;
    std::vector<std::string> failures;
    for (const char* name : {"kv-fails", "kv-works"}) {
        platform::ChildProgram program;
        std::string error;
        ASSERT_TRUE(program.start({name}, error)) << error;
        watch.watch(std::move(program), [&failures, name](int status) {
            failures.push_back(std::string(name) + " " + std::to_string(status));
        });
    }
    // A program that was never started is not taken on, so the count stays at two.
    watch.watch(platform::ChildProgram{}, [&failures](int) { failures.push_back("never started"); });
    EXPECT_EQ(watch.pending(), 2u);
    for (int i = 0; i < 500 && watch.pending() > 0; ++i) {
        watch.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more poll after the last end shows that a failure is not reported twice.
    watch.poll();
    EXPECT_EQ(watch.pending(), 0u);
    EXPECT_EQ(failures, std::vector<std::string>{"kv-fails 4"});
}

}  // namespace
