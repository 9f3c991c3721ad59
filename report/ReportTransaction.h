#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Spawn.h"

// All-or-nothing updates of a report directory. Files are staged beside the directory and moved
// over their targets at the commit, one atomic replacement each; a failed commit puts back what
// it replaced, an abandoned transaction leaves the directory as it was. Threads of the process
// wait for each other per directory; another process is refused at once through a lock file.
namespace report {

// Writes the file it is handed; true when it did.
using ReportGenerator = std::function<bool(const std::filesystem::path& file, std::string& error)>;

class ReportWriteTransaction {
public:
    // Opens the transaction; when it cannot, ok() is false and `error` holds the reason.
    ReportWriteTransaction(const std::filesystem::path& dir, std::string& error);
    // Rolls back what is not committed, removes the stage directory, releases both locks.
    ~ReportWriteTransaction();
    ReportWriteTransaction(const ReportWriteTransaction&) = delete;
    ReportWriteTransaction& operator=(const ReportWriteTransaction&) = delete;

    bool ok() const;
    // A target staged again keeps its place in the order and its backup. Targets outside the
    // report directory are refused.
    bool stageText(const std::filesystem::path& target, const std::string& text, std::string& error);
    bool stageGenerated(const std::filesystem::path& target, const ReportGenerator& generator, std::string& error);
    std::string stagedText(const std::filesystem::path& target) const;  // empty when not staged
    bool hasStaged(const std::filesystem::path& target) const;
    // The file holding the target's staged content; empty when the target is not staged.
    std::filesystem::path stagedFile(const std::filesystem::path& target) const;
    bool commit(std::string& error);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A transaction made the calling thread's active one for its lifetime, so that the free helpers
// below stage into it and read back what it staged. Not nested on one thread.
class ScopedReportTransaction {
public:
    ScopedReportTransaction(const std::filesystem::path& dir, std::string& error);
    ~ScopedReportTransaction();
    ScopedReportTransaction(const ScopedReportTransaction&) = delete;
    ScopedReportTransaction& operator=(const ScopedReportTransaction&) = delete;

    // The transaction opened; test right after construction.
    bool installed() const { return installed_; }
    bool commit(std::string& error) { return txn_.commit(error); }
    ReportWriteTransaction& transaction() { return txn_; }

private:
    ReportWriteTransaction txn_;
    bool installed_ = false;
};

// Inside the thread's transaction these stage; outside one they write through a temporary file
// beside the target and an atomic replacement.
bool reportWriteTextAtomic(const std::filesystem::path& path, const std::string& text, std::string& error);
bool reportWriteGenerated(const std::filesystem::path& path, const ReportGenerator& generator, std::string& error);

// The file's bytes as the thread's transaction would leave them; empty when missing or unreadable.
std::string reportReadText(const std::filesystem::path& path);
// The same, telling the two apart: true with empty text when the file does not exist; false
// with the system's text when it exists but cannot be read.
bool reportReadText(const std::filesystem::path& path, std::string& text, std::string& error);
bool reportPathExists(const std::filesystem::path& path);

// Creates the directory when missing and starts the file manager on it as `opener`, which the
// caller polls: a non-zero exit status also means "系统没能打开报告目录".
bool openReportDirectory(const std::string& dirUtf8, platform::ChildProgram& opener, std::string& error);

}  // namespace report
