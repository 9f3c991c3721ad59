#pragma once

#include <cstddef>
#include <string>

// One HTTP(S) GET with certificate checks, bounded time and a bounded body (libcurl).
namespace platform {

struct HttpRequest {
    std::string url;  // http:// or https:// only
    std::string userAgent;
    size_t maxBodyBytes = 64 * 1024;  // a longer body ends the request
    long connectTimeoutMs = 5000;     // name resolution and connection
    long stallTimeoutMs = 10000;      // no data received for this long ends the request
    long totalTimeoutMs = 30000;      // the whole request
};

enum class HttpOutcome {
    Ok,             // the server answered; see status
    InvalidUrl,     // not an absolute http or https address
    RequestFailed,  // no answer: name, connection, TLS or time-out failure
    TooLarge,       // the body exceeded maxBodyBytes
};

struct HttpResponse {
    HttpOutcome outcome = HttpOutcome::RequestFailed;
    long status = 0;  // HTTP status code when outcome is Ok
    std::string body;
    std::string detail;  // libcurl's description of a failure
};

// Follows at most three redirects, never from https to http.
HttpResponse httpGet(const HttpRequest& request);

}  // namespace platform
