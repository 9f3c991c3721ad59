/*
 * Fetches the published version over HTTP on a worker thread and compares it with the running one.
 * checkAsync() claims busy_, resets the shared fields and starts run(), which stores the outcome
 * under mutex_ and then releases busy_. result() can be polled from another thread meanwhile, as
 * it copies those fields under the same lock. The free functions below fetch a body, open an
 * address and recognise placeholder hosts.
 */
#include "app/UpdateChecker.h"

#include "app/BuildInfo.h"
#include "platform/DesktopOpen.h"
#include "platform/HttpGet.h"

namespace dsp::update {

UpdateChecker::UpdateChecker(std::string runningVersion) : runningVersion_(std::move(runningVersion)) {}

UpdateChecker::~UpdateChecker() {
    // Destroying a std::thread that is still joinable ends the process, so this waits, if need be
    // until a request in progress returns.
    if (worker_.joinable()) worker_.join();
}

UpdateChecker& UpdateChecker::instance() {
    static UpdateChecker checker(korvessan::build::kVersion);
    return checker;
}

void UpdateChecker::checkAsync(const std::string& baseUrl) {
    bool idle = false;
    // Only the caller that turns busy_ from false to true goes on; a call during a running check
    // changes nothing, not even the address being asked.
    if (!busy_.compare_exchange_strong(idle, true)) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = UpdateState::Checking;
        latest_.clear();
        error_.clear();
        detail_.clear();
    }
    // Assigning over a joinable std::thread would terminate the process, even when its function
    // has finished, so the previous worker is joined first.
    if (worker_.joinable()) worker_.join();  // that check has stored its result already
    worker_ = std::thread(&UpdateChecker::run, this, baseUrl);
}

UpdateResult UpdateChecker::result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return UpdateResult{state_, latest_, error_, detail_, finished_};
}

void UpdateChecker::run(std::string baseUrl) {
    std::string error, detail;
    const std::string body = httpGet(latestManifestUrl(baseUrl), error, detail);
    UpdateState state = UpdateState::Failed;
    std::string latest;
    std::string manifestVersion;
    Version running, published;
    if (body.empty()) {
        // A failed fetch has set error already; a 200 answer without a body has not, so it gets
        // its text here.
        if (error.empty()) error = "empty response";
    } else if (!parseLatestVersion(body, manifestVersion, error)) {
        // error set by the reader
    } else if (!parseVersion(runningVersion_, running) || !parseVersion(manifestVersion, published)) {
        error = "version parse failed";
    } else {
        latest = manifestVersion;
        state = compareVersion(published, running) > 0 ? UpdateState::NewerAvailable : UpdateState::UpToDate;
        error.clear();
    }
    if (state != UpdateState::Failed) detail.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = state;
        latest_ = latest;
        error_ = error;
        detail_ = detail;
        ++finished_;
    }
    // Released last: if it came before the store, a new check could set Checking and then be
    // overwritten by this older result.
    busy_.store(false);
}

std::string httpGet(const std::string& url, std::string& error) {
    std::string detail;
    return httpGet(url, error, detail);
}

std::string httpGet(const std::string& url, std::string& error, std::string& detail) {
    error.clear();
    detail.clear();
    platform::HttpRequest request;
    request.url = url;
    request.userAgent = "Korvessan Update Check";
    request.maxBodyBytes = 64 * 1024;  // the manifest is a few bytes
    const platform::HttpResponse response = platform::httpGet(request);
    switch (response.outcome) {
        case platform::HttpOutcome::InvalidUrl:
            error = "invalid URL";
            detail = url;
            return {};
        case platform::HttpOutcome::RequestFailed:
            error = "HTTP request failed";
            detail = response.detail;
            return {};
        case platform::HttpOutcome::TooLarge:
            error = "response too large";
            return {};
        case platform::HttpOutcome::Ok:
            break;
    }
    // A finished transfer may still carry an error page: a 404 gives the detail "HTTP 404" and its
    // body is dropped.
    if (response.status != 200) {
        error = "HTTP status is not 200";
        detail = "HTTP " + std::to_string(response.status);
        return {};
    }
    return response.body;
}

bool openUrl(const std::string& url, platform::ChildProgram& opener, std::string& error) {
    if (url.empty()) {
        error = "empty address";
        return false;
    }
    return platform::openUrlInBrowser(url, opener, error);
}

bool isPlaceholderSite(const std::string& base) {
    const std::string b = trim(base);
    const size_t scheme = b.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::string host = b.substr(start, b.find_first_of("/:?#", start) - start);
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return true;
    auto under = [&host](const std::string& name) {
        return host == name || (host.size() > name.size() &&
                                host.compare(host.size() - name.size() - 1, std::string::npos, "." + name) == 0);
    };
    for (const char* reserved : {"example", "example.com", "example.net", "example.org", "test", "invalid"})
        if (under(reserved)) return true;
    return false;
}

}  // namespace dsp::update
