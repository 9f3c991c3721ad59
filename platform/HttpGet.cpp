/*
 * Performs one blocking GET on a fresh libcurl handle. The address is checked first, then the
 * options bound protocols, redirects, time and size, and collect gathers the body into the
 * response through a Sink. The outcome starts as RequestFailed and becomes Ok only once the
 * transfer has completed; a body cut short is cleared and not returned.
 */
#include "platform/HttpGet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

// Shared between httpGet and the write callback; body points into the response, which must outlive
// the transfer.
struct Sink {
    std::string* body;
    size_t limit;
    bool overflow = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    const size_t n = size * count;
    // A body of exactly limit bytes passes. With a limit of 65536 and 60000 bytes held, a piece of
    // 6000 would make 66000 and ends the transfer.
    if (sink.body->size() + n > sink.limit) {
        sink.overflow = true;
        return 0;  // makes libcurl abort the transfer
    }
    sink.body->append(data, n);
    return n;
}

bool hasScheme(const std::string& url, const char* scheme) {
    const std::string prefix = std::string(scheme) + "://";
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Checks the address with libcurl's own parser, so what is checked is what is fetched.
bool validUrl(const std::string& url) {
    // libcurl's parser also accepts schemes such as ftp, so those are turned away here.
    if (!hasScheme(url, "http") && !hasScheme(url, "https")) return false;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* host = nullptr;
    const bool ok = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0];
    curl_free(host);
    return ok;
}

}  // namespace

HttpResponse httpGet(const HttpRequest& request) {
    static std::once_flag once;
    // Global setup must be done before any handle is made; call_once makes concurrent first
    // callers wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpResponse response;
    if (!validUrl(request.url)) {
        response.outcome = HttpOutcome::InvalidUrl;
        return response;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        response.detail = "curl_easy_init failed";
        return response;
    }
    CURL* h = curl.get();
    char message[CURL_ERROR_SIZE] = {};
    Sink sink{&response.body, request.maxBodyBytes};
    const bool secure = hasScheme(request.url, "https");
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // An https request may only be redirected to https, while an http request may move up to
    // https.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would disturb other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option takes whole seconds, so the value is rounded up: 10000 ms gives 10, 1500 ms gives
    // 2, and 1 ms gives 1 where plain division would give 0.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, (request.stallTimeoutMs + 999) / 1000);
    // Ends the request early when the server announces a longer body; collect covers bodies of
    // unannounced length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);

    const CURLcode rc = curl_easy_perform(h);
    // Tested before the general failure, since an abort by collect also makes rc an error.
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        response.outcome = HttpOutcome::TooLarge;
        response.body.clear();
        return response;
    }
    if (rc != CURLE_OK) {
        response.detail = message[0] ? message : curl_easy_strerror(rc);
        response.body.clear();
        return response;
    }
    // Error statuses arrive here too: a 404 gives Ok with status 404 and the server's page as the
    // body.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.outcome = HttpOutcome::Ok;
    return response;
}

}  // namespace platform
