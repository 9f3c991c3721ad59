/*
 * Runs update checks against a small HTTP server on the loopback address and compares the result
 * with the answer it was given. checkAsync works in the background, so the tests poll result()
 * until the state leaves Checking. Each test makes its own checker with a fixed running version,
 * which keeps the outcome independent of the build and lets the finished count start from zero.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/UpdateChecker.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using dsp::update::UpdateResult;
using dsp::update::UpdateState;
using kvtest::HttpAnswer;
using kvtest::LoopbackHttpServer;

UpdateResult checkOnce(const std::string& base, const std::string& running = "1.27.26") {
    dsp::update::UpdateChecker checker(running);
    checker.checkAsync(base);
    // Relies on checkAsync setting the state to Checking before it returns; otherwise the loop
    // would end at once with the old result. After about 30 s it gives up and returns the state as
    // it is, which then fails the caller's comparison.
    for (int i = 0; i < 3000 && checker.result().state == UpdateState::Checking; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return checker.result();
}

// Versions are compared by number, part by part: 1.9.99 is older than 1.27.26 because 9 is less
// than 27, though as text it would sort later. The version must be a string of three parts, so
// both 1.28 as a number and "1.28" fail. The padded answer is valid JSON and still refused for its
// size. A failed check leaves the latest version empty.
TEST(UpdateCheck, ManifestAnswers) {
    const struct {
        HttpAnswer answer;
        UpdateState state;
        const char* latest;
        const char* error;
        const char* detail = "";
    } cases[] = {
        {{200, R"({"version":"1.28.0"})"}, UpdateState::NewerAvailable, "1.28.0", ""},
        {{200, R"({"version":"2.0.0"})"}, UpdateState::NewerAvailable, "2.0.0", ""},
        {{200, R"({"version":"1.27.26"})"}, UpdateState::UpToDate, "1.27.26", ""},
        {{200, R"({"version":"1.9.99"})"}, UpdateState::UpToDate, "1.9.99", ""},
        {{200, R"({"version":1.28})"}, UpdateState::Failed, "", "latest.json has no version string"},
        {{200, R"({"version":"1.28"})"}, UpdateState::Failed, "", "latest.json version is invalid"},
        {{200, ""}, UpdateState::Failed, "", "empty response"},
        {{404, "not here"}, UpdateState::Failed, "", "HTTP status is not 200", "HTTP 404"},
        {{503, ""}, UpdateState::Failed, "", "HTTP status is not 200", "HTTP 503"},
        {{200, std::string(70000, ' ') + R"({"version":"9.0.0"})"}, UpdateState::Failed, "", "response too large"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server(c.answer);
        const UpdateResult r = checkOnce(server.baseUrl());
        EXPECT_EQ(r.state, c.state) << c.answer.body.substr(0, 40);
        EXPECT_EQ(r.latestVersion, c.latest) << c.answer.body.substr(0, 40);
        EXPECT_EQ(r.error, c.error) << c.answer.body.substr(0, 40);
        EXPECT_EQ(r.detail, c.detail) << c.answer.body.substr(0, 40);
        EXPECT_EQ(r.finished, 1u);
        // The manifest's path is added to the base address by the checker.
        EXPECT_EQ(server.lastRequest().rfind("GET /downloads/latest.json ", 0), 0u);
    }
}

TEST(UpdateCheck, MalformedManifestAndUnreachableSite) {
    {
        // The JSON stops in the middle of the object. The error text is the parser's own, so the
        // test looks for a part of it.
        LoopbackHttpServer server(HttpAnswer{200, "{\"version\": "});
        const UpdateResult r = checkOnce(server.baseUrl());
        EXPECT_EQ(r.state, UpdateState::Failed);
        EXPECT_NE(r.error.find("parse error"), std::string::npos) << r.error;
    }
    const UpdateResult r = checkOnce("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/");
    EXPECT_EQ(r.state, UpdateState::Failed);
    EXPECT_EQ(r.error, "HTTP request failed");
    EXPECT_FALSE(r.detail.empty()) << "libcurl says why";
}

TEST(UpdateCheck, RunningVersionThatDoesNotParse) {
    LoopbackHttpServer server(HttpAnswer{200, R"({"version":"1.0.0"})"});
    // The site's answer is fine, but "dev" can't be compared with it, so the check fails and the
    // version just read is not passed on either.
    const UpdateResult r = checkOnce(server.baseUrl(), "dev");
    EXPECT_EQ(r.state, UpdateState::Failed);
    EXPECT_EQ(r.error, "version parse failed");
    EXPECT_EQ(r.latestVersion, "");
}

TEST(UpdateCheck, APressDuringACheckIsIgnored) {
    LoopbackHttpServer server(HttpAnswer{200, R"({"version":"1.0.0"})", false, 300});
    dsp::update::UpdateChecker checker("1.27.26");
    EXPECT_EQ(checker.result().state, UpdateState::Idle);
    checker.checkAsync(server.baseUrl());
    // The first check is still under way, so this call must neither send a second request nor
    // count as a second finished check.
    checker.checkAsync(server.baseUrl());
    // Compared with Idle rather than Checking, as the background check may move on at any moment.
    EXPECT_NE(checker.result().state, UpdateState::Idle);
    for (int i = 0; i < 3000 && checker.result().state == UpdateState::Checking; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(checker.result().state, UpdateState::UpToDate);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(checker.result().finished, 1u);
    checker.checkAsync(server.baseUrl());  // a finished check can be repeated
    for (int i = 0; i < 3000 && checker.result().state == UpdateState::Checking; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.requests(), 2);
    // The count grows with each completed check, which tells a repeated result from the one before
    // even when the state is the same.
    EXPECT_EQ(checker.result().finished, 2u);
}

}  // namespace
