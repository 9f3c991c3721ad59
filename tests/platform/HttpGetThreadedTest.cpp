/*
 * Runs httpGet against a small server on the loopback interface and checks what comes back for
 * ordinary answers, oversized bodies, dead or silent servers and malformed addresses. Each test
 * builds its request with requestFor and changes single limits on it. The outcome tells whether an
 * exchange took place, and the HTTP status is a separate field.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/HttpGet.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using kvtest::HttpAnswer;
using kvtest::LoopbackHttpServer;

platform::HttpRequest requestFor(const std::string& url) {
    platform::HttpRequest r;
    r.url = url;
    r.userAgent = "Korvessan Test";
    return r;
}

TEST(HttpGet, BodyStatusAndUserAgent) {
    LoopbackHttpServer server(HttpAnswer{200, "{\"version\":\"1.0.0\"}"});
    const platform::HttpResponse r = platform::httpGet(requestFor(server.baseUrl() + "downloads/latest.json"));
    ASSERT_EQ(r.outcome, platform::HttpOutcome::Ok) << r.detail;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"version\":\"1.0.0\"}");
    const std::string request = server.lastRequest();
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test
    // on the request line.
    EXPECT_EQ(request.rfind("GET /downloads/latest.json HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("User-Agent: Korvessan Test\r\n"), std::string::npos) << request;
}

TEST(HttpGet, OtherStatusesAreReportedWithTheirCode) {
    LoopbackHttpServer server(HttpAnswer{404, "missing"});
    const platform::HttpResponse r = platform::httpGet(requestFor(server.baseUrl()));
    // A 404 is still a completed exchange, so callers must look at status as well as outcome.
    ASSERT_EQ(r.outcome, platform::HttpOutcome::Ok);
    EXPECT_EQ(r.status, 404);
}

TEST(HttpGet, BodiesAboveTheLimitAreRefused) {
    LoopbackHttpServer server(HttpAnswer{200, std::string(5000, 'x')});
    platform::HttpRequest request = requestFor(server.baseUrl());
    // The limit is inclusive: a body of 5000 bytes is refused at 4999 and accepted at 5000. A
    // refused body is dropped whole, not cut to the limit.
    request.maxBodyBytes = 4999;
    platform::HttpResponse r = platform::httpGet(request);
    EXPECT_EQ(r.outcome, platform::HttpOutcome::TooLarge);
    EXPECT_TRUE(r.body.empty());
    request.maxBodyBytes = 5000;
    r = platform::httpGet(request);
    EXPECT_EQ(r.outcome, platform::HttpOutcome::Ok);
    EXPECT_EQ(r.body.size(), 5000u);
}

TEST(HttpGet, UnreachableAndSilentServersEndInBoundedTime) {
    platform::HttpResponse r =
        platform::httpGet(requestFor("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/"));
    EXPECT_EQ(r.outcome, platform::HttpOutcome::RequestFailed);
    EXPECT_FALSE(r.detail.empty());

    // This server accepts the request but does not answer, so only the total time-out of 300 ms
    // can end the call. The five-second bound leaves room for a slow machine.
    LoopbackHttpServer silent(HttpAnswer{200, "", true});
    platform::HttpRequest request = requestFor(silent.baseUrl());
    request.totalTimeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    r = platform::httpGet(request);
    EXPECT_EQ(r.outcome, platform::HttpOutcome::RequestFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpGet, OnlyAbsoluteHttpAddresses) {
    // The list covers a missing scheme, other schemes, a missing host and a blank as host; each
    // must be rejected as an address, not as a failed request.
    for (const char* url :
         {"", "downloads/latest.json", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://", "http:// /"})
        EXPECT_EQ(platform::httpGet(requestFor(url)).outcome, platform::HttpOutcome::InvalidUrl) << url;
}

}  // namespace
