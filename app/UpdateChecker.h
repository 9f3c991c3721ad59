#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "app/services/UpdateManifest.h"
#include "platform/Spawn.h"

// The update check: on request, asks the program's web site whether a newer version is published.
// Nothing is downloaded and no check starts by itself.
namespace dsp::update {

// The web site's base address (https, ending in "/"), a setting of the build.
extern const char kUpdateBaseUrl[];

// True for an address that cannot be a real site: empty, or on a name reserved for examples and
// tests (example, example.com/.net/.org, .test, .invalid), such as the build's default placeholder.
bool isPlaceholderSite(const std::string& base);

enum class UpdateState : int { Idle = 0, Checking = 1, UpToDate = 2, NewerAvailable = 3, Failed = 4 };

struct UpdateResult {
    UpdateState state = UpdateState::Idle;
    std::string latestVersion;  // empty unless the manifest's version was read and understood
    std::string error;          // empty unless Failed
    std::string detail;         // with Failed, what went wrong below the error (libcurl's text, the HTTP status)
    unsigned finished = 0;      // checks that have stored their result so far
};

// Runs one check at a time on a worker thread of its own.
class UpdateChecker {
public:
    explicit UpdateChecker(std::string runningVersion);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // The process-wide checker, comparing against this build's version.
    static UpdateChecker& instance();

    // Starts a check unless one is running.
    void checkAsync(const std::string& baseUrl);
    UpdateResult result() const;

private:
    void run(std::string baseUrl);

    const std::string runningVersion_;
    mutable std::mutex mutex_;
    UpdateState state_ = UpdateState::Idle;
    std::string latest_;
    std::string error_;
    std::string detail_;
    unsigned finished_ = 0;
    std::atomic<bool> busy_{false};
    std::thread worker_;
};

// The response body, or an empty text with `error` set; `detail` then says more where there is more
// to say (libcurl's description of a failure, the HTTP status).
std::string httpGet(const std::string& url, std::string& error, std::string& detail);
std::string httpGet(const std::string& url, std::string& error);
// Opens an address in the user's browser through the desktop's opener, started as `opener`
// (its exit status tells whether it worked); false with a short detail for an empty address or
// when the opener cannot be started.
bool openUrl(const std::string& url, platform::ChildProgram& opener, std::string& error);

}  // namespace dsp::update
