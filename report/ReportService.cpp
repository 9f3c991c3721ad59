/*
 * Takes report jobs from producer threads into one queue and generates them one after another on a
 * worker thread. The public enqueue functions check the job, compute its key and hand it to a
 * shared routine that merges, drops or appends under g_mtx. The worker takes a job out under the
 * same mutex but builds the episode and generates the report with the mutex released, so producers
 * aren't held up by generation. While no worker runs, a caller can step through the queue by hand.
 */
#include "report/ReportService.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/services/OperationLog.h"
#include "report/TriggerReport.h"

namespace report {

namespace {

struct Job {
    std::shared_ptr<const ReportEpisode> episode;
    std::string episodePath;
    std::shared_ptr<const dsp::TriggerEpisodeSnapshot> snapshot;
    dsp::TriggerReportConfig config;
    std::string key;
};

std::mutex g_mtx;
std::condition_variable g_cv;
std::deque<Job> g_queue;
// Holds exactly the keys of the jobs in g_queue; both change together under g_mtx, so a lookup
// here tells whether the queue needs scanning at all.
std::unordered_set<std::string> g_keys;
std::thread g_worker;
std::atomic<bool> g_running{false};
std::atomic<uint64_t> g_dropped{0};
std::atomic<uint64_t> g_coalesced{0};

// Any one of the three switches is enough, but a job without a report name is turned away whatever
// the switches say.
bool accepted(const dsp::TriggerReportConfig& config) {
    return (config.enabled || config.staticEnabled || config.interactiveEnabled) && !config.name.empty();
}

// The first source present wins: episode, then directory, then snapshot. The report name is always
// appended, so two reports configured for one episode keep separate jobs.
std::string reportKey(const ReportEpisode* episode, const std::string& dir, const dsp::TriggerEpisodeSnapshot* snapshot,
                      const dsp::TriggerReportConfig& config) {
    std::string source;
    if (episode) {
        source = episode->saveDir + "\n" + episode->episodeName;
    } else if (!dir.empty()) {
        source = dir;
    } else if (snapshot) {
        source = snapshot->baseDir + "\n" + snapshot->episodeName;
    }
    return source + "\n" + config.name;
}

void enqueue(Job&& job, const dsp::TriggerReportConfig& config) {
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        // A merged job keeps its place in the queue and gets the newer source and config.
        // Returning without a notify is fine, since the queued job was already announced when it
        // was appended.
        if (g_keys.count(job.key)) {
            for (Job& queued : g_queue) {
                if (queued.key != job.key) continue;
                queued.episode = std::move(job.episode);
                queued.episodePath = std::move(job.episodePath);
                queued.snapshot = std::move(job.snapshot);
                queued.config = config;
                g_coalesced.fetch_add(1);
                return;
            }
        }
        // Room is made before appending: with 64 waiting, the front job goes, 63 remain, and the
        // new one brings the queue back to 64.
        if (g_queue.size() >= kReportQueueLimit) {
            Job dropped = std::move(g_queue.front());
            g_queue.pop_front();
            g_keys.erase(dropped.key);
            g_dropped.fetch_add(1);
            OperationLog::Instance().AddF(LogLevel::Warn, "报告队列已满，丢弃最早任务：%s（%s）",
                                          dropped.config.name.c_str(), dropped.key.c_str());
        }
        job.config = config;
        g_keys.insert(job.key);
        g_queue.push_back(std::move(job));
    }
    g_cv.notify_one();
}

// The job's episode, built from its snapshot or directory when it came without one.
std::shared_ptr<const ReportEpisode> episodeOf(const Job& job, std::string& error) {
    // A prepared episode is used as is; otherwise the snapshot takes precedence over the directory
    // path. On a null result the reason is in error.
    if (job.episode) return job.episode;
    auto episode = std::make_shared<ReportEpisode>();
    const bool built = job.snapshot ? makeReportEpisode(job.snapshot, *episode, error)
                                    : makeReportEpisode(job.episodePath, *episode, error);
    if (!built) return nullptr;
    return episode;
}

void logFailure(const Job& job, const std::string& error) {
    OperationLog::Instance().AddF(LogLevel::Fail, "报告生成失败：%s（%s）", job.config.name.c_str(), error.c_str());
}

// Generation fails by its sentences; anything thrown (memory, a file system or JSON error) ends
// this job only, and the transaction it was in has rolled back on the way out.
template <class Body>
void guarded(const Job& job, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        logFailure(job, e.what());
    } catch (...) {
        logFailure(job, "unknown exception");
    }
}

void processOnWorker(const Job& job) {
    guarded(job, [&job] {
        std::string error;
        const std::shared_ptr<const ReportEpisode> episode = episodeOf(job, error);
        const std::string event = episode && !episode->episodeName.empty() ? episode->episodeName : "内存源";
        OperationLog::Instance().AddF(LogLevel::Info, "报告开始生成：%s（事件 %s）", job.config.name.c_str(),
                                      event.c_str());
        if (episode && generateTriggerReport(episode, job.config, error)) {
            OperationLog::Instance().AddF(LogLevel::Info, "报告生成完成：%s", job.config.name.c_str());
            return;
        }
        // Covers a failure that left no text, so the log entry still gives a reason.
        if (error.empty()) error = "报告任务没有有效数据源";
        logFailure(job, error);
    });
}

// Under g_mtx: the oldest job, out of the queue.
Job takeOldest() {
    Job job = std::move(g_queue.front());
    g_queue.pop_front();
    // Once its key is gone, a running job no longer absorbs newcomers: a request for the same
    // episode and report made meanwhile is queued as a fresh job.
    g_keys.erase(job.key);
    return job;
}

void workerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(g_mtx);
            // The predicate is tested before sleeping, so jobs queued before the worker started
            // are picked up without a notification.
            g_cv.wait(lock, [] { return !g_running.load() || !g_queue.empty(); });
            // Stopping alone doesn't end the loop; with 3 jobs left at shutdown, all 3 are
            // processed before this returns.
            if (g_queue.empty()) return;
            job = takeOldest();
        }
        processOnWorker(job);
    }
}

}  // namespace

void startReportService() {
    if (g_running.load()) return;
    // Must be set before the thread starts, or the worker could see an empty queue with the flag
    // down and exit at once.
    g_running.store(true);
    g_worker = std::thread(workerLoop);
}

void shutdownReportService() {
    if (!g_running.load()) return;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        // Changed under g_mtx so that it can't fall between the worker's predicate test and its
        // sleep, where the notification would be lost and the join would wait on.
        g_running.store(false);
    }
    g_cv.notify_all();
    if (g_worker.joinable()) g_worker.join();
}

void enqueueTriggerReport(std::shared_ptr<const dsp::TriggerEpisodeSnapshot> snapshot,
                          const dsp::TriggerReportConfig& config) {
    if (!accepted(config) || !snapshot) return;
    Job job;
    // The key reads the snapshot, so it has to be computed before the pointer is moved into the
    // job.
    job.key = reportKey(nullptr, {}, snapshot.get(), config);
    job.snapshot = std::move(snapshot);
    enqueue(std::move(job), config);
}

void enqueueTriggerReport(std::string episodeDir, const dsp::TriggerReportConfig& config) {
    if (!accepted(config) || episodeDir.empty()) return;
    Job job;
    job.key = reportKey(nullptr, episodeDir, nullptr, config);
    job.episodePath = std::move(episodeDir);
    enqueue(std::move(job), config);
}

void enqueueReportEpisode(std::shared_ptr<const ReportEpisode> episode, const dsp::TriggerReportConfig& config) {
    if (!accepted(config) || !episode) return;
    Job job;
    job.key = reportKey(episode.get(), {}, nullptr, config);
    job.episode = std::move(episode);
    enqueue(std::move(job), config);
}

bool processOneTriggerReport() {
    // Leaves the queue to the worker while the service runs, so a false result can also mean that
    // jobs are still pending.
    if (g_running.load()) return false;
    Job job;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (g_queue.empty()) return false;
        job = takeOldest();
    }
    guarded(job, [&job] {
        std::string error;
        const std::shared_ptr<const ReportEpisode> episode = episodeOf(job, error);
        if (episode && !generateTriggerReport(episode, job.config, error)) logFailure(job, error);
    });
    return true;
}

ReportQueueStats reportQueueStats() {
    ReportQueueStats stats;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        stats.pending = g_queue.size();
    }
    // The counters are read after the mutex is released, so under load they may be slightly newer
    // than the pending count.
    stats.dropped = g_dropped.load();
    stats.coalesced = g_coalesced.load();
    stats.running = g_running.load();
    return stats;
}

dsp::TriggerReportCallback triggerReportCallback() {
    return [](const std::string& episodeDir, const dsp::TriggerReportConfig& config,
              std::shared_ptr<const dsp::TriggerEpisodeSnapshot> episode) {
        // A snapshot in memory is preferred, and the directory is then ignored.
        if (episode) {
            enqueueTriggerReport(std::move(episode), config);
        } else {
            enqueueTriggerReport(episodeDir, config);
        }
    };
}

}  // namespace report
