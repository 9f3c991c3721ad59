/*
 * Writes report files through the thread's active transaction or, without one, singly through a
 * temporary file. A transaction takes the directory's mutex, then the lock file, then makes a
 * stage directory. Each staged target gets a temporary file there and, if it already exists, a
 * backup; the commit moves the temporaries over the targets in staging order. When one move fails,
 * the earlier ones are undone in reverse, and the destructor does the same for a transaction that
 * was not committed. The free helpers find the transaction through a thread-local pointer.
 */
#include "report/ReportTransaction.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/DesktopOpen.h"
#include "platform/FileBytes.h"
#include "platform/FsyncRename.h"
#include "platform/LockFile.h"
#include "platform/SystemError.h"
#include "report/ReportPathKey.h"
#include "report/ReportText.h"

namespace report {

namespace fs = std::filesystem;

namespace {

// Shared by stage directories and temporary files, so names made in one process differ even when
// the clock gives the same reading.
std::atomic<uint64_t> g_report_stage_seq{0};
// A thread started inside a transaction sees null here, so its writes do not join that
// transaction.
thread_local ScopedReportTransaction* g_active_report_txn = nullptr;

// Hands the same mutex to every caller with the same key. Entries are not erased, so a key keeps
// its mutex for the life of the process. reg_mtx covers only the lookup and is free again before
// anyone waits on the result.
std::shared_ptr<std::mutex> reportDirMutex(const std::string& key) {
    static std::mutex reg_mtx;
    static std::map<std::string, std::shared_ptr<std::mutex>> reg;
    std::lock_guard<std::mutex> lock(reg_mtx);
    std::shared_ptr<std::mutex>& entry = reg[key];
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
}

std::string hex(uint64_t value) {
    // Sixteen digits hold the largest 64-bit value, and one byte is left for the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

fs::path makeTempPath(const fs::path& dir, const char* prefix) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const uint64_t seq = g_report_stage_seq.fetch_add(1);
    // A clock reading of 255 with sequence 3 and the prefix "new-" gives "new-ff_3".
    return dir / (prefix + hex(static_cast<uint64_t>(ns)) + "_" + hex(seq));
}

bool writeBytes(const fs::path& path, const std::string& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = reportText("写报告暂存文件失败：") + path.string();
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    out.close();
    // A full disk may show only when buffered bytes go out, so the stream is tested after flush
    // and close, not right after the write.
    if (!out) {
        error = reportText("报告暂存文件写入不完整：") + path.string();
        return false;
    }
    return true;
}

// 0 with the bytes; ENOENT for a missing file; another errno for a file that is there but unreadable.
int readBytes(const fs::path& path, std::string& bytes) { return platform::readFileBytes(path.string(), bytes); }

bool replaceAtomic(const fs::path& source, const fs::path& target, std::string& error) {
    std::error_code ec;
    // A target may lie in a subdirectory that does not exist yet, and a rename into a missing
    // directory fails.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = reportText("建报告目录失败：") + ec.message();
        return false;
    }
    const int why = platform::fsyncRename(source.string(), target.string());
    if (why == 0) return true;
    error = reportText("报告文件原子替换失败：") + target.string() + "（" + std::to_string(why) + "）";
    return false;
}

// Callers set exactly one of the two pointers. An empty text is still a non-null pointer and
// writes an empty file.
bool writeThrough(const fs::path& temp, const std::string* text, const ReportGenerator* generator, std::string& error) {
    return text ? writeBytes(temp, *text, error) : (*generator)(temp, error);
}

}  // namespace

// The state of one transaction. `stages` keeps the order of first staging, which is also the order
// of the commit. `opened` is set only when both locks are held and the stage directory exists;
// staging and commit refuse to work without it.
struct ReportWriteTransaction::Impl {
    struct Stage {
        fs::path target;
        std::string key;
        fs::path temp;
        fs::path backup;
        // False means the target did not exist when it was first staged, so undoing removes it
        // instead of restoring it.
        bool hasBackup = false;
        bool replaced = false;  // the commit moved `temp` over the target and it was not undone
    };

    fs::path dir;
    std::string dirKey;
    fs::path lockPath;
    fs::path stageDir;
    // Declared before dirLock and so destroyed after it, because the lock refers to this mutex.
    std::shared_ptr<std::mutex> dirMutex;
    std::unique_lock<std::mutex> dirLock;
    std::vector<Stage> stages;
    bool committed = false;
    bool opened = false;
    bool stageDirMade = false;  // only the directory this transaction made is removed
    platform::LockFile lockFile;

    void open(const fs::path& path, std::string& error);
    Stage* find(const std::string& key);
    bool stage(const fs::path& target, const std::string* text, const ReportGenerator* generator, std::string& error);
    bool prepareStage(const fs::path& target, Stage& stage, std::string& error);
    void undo(Stage& stage);
    bool commit(std::string& error);
    ~Impl();
};

void ReportWriteTransaction::Impl::open(const fs::path& path, std::string& error) {
    dirKey = pathKey(path);
    dir = dirKey;
    const fs::path parent = dir.parent_path();
    std::error_code ec;
    // Only the parent is made here. A missing report directory is made by replaceAtomic at the
    // commit, so an abandoned transaction does not leave an empty one behind.
    fs::create_directories(parent, ec);
    if (ec) {
        error = reportText("建报告锁目录失败：") + ec.message();
        return;
    }
    const std::string h = reportDirHash(dir);
    lockPath = reportLockPath(dir);
    // Beside the report directory, so that the moves at the commit normally stay within one
    // filesystem, which an atomic rename needs.
    stageDir = parent / (".report-stage-" + h + "-" + std::to_string(g_report_stage_seq.fetch_add(1)));
    dirMutex = reportDirMutex(dirKey);
    // The mutex comes before the lock file so that threads of this process queue up here instead
    // of being refused there. It is not recursive: a thread that holds a transaction on this
    // directory must not open a second one on it.
    dirLock = std::unique_lock<std::mutex>(*dirMutex);
    int why = 0;
    switch (lockFile.tryLock(lockPath.string(), why)) {
        case platform::LockFile::Outcome::Locked:
            break;
        case platform::LockFile::Outcome::Busy:
            error = reportText("报告目录正被另一进程写入，请稍后重试");
            return;
        case platform::LockFile::Outcome::Failed:
            error = reportText("打不开报告锁文件：") + platform::systemErrorText(why);
            return;
    }
    // Set before the attempt, so that the destructor also clears up after a creation that failed
    // part-way. On the early returns above it stays false.
    stageDirMade = true;
    fs::create_directories(stageDir, ec);
    if (ec) {
        error = reportText("建报告暂存目录失败：") + ec.message();
        // Other processes need not wait until the failed object is destroyed; the mutex stays held
        // until then.
        lockFile.release();
        return;
    }
    opened = true;
}

// The result points into the vector and must not be kept across a staging, since push_back may
// move the entries.
ReportWriteTransaction::Impl::Stage* ReportWriteTransaction::Impl::find(const std::string& key) {
    for (Stage& s : stages)
        if (s.key == key) return &s;
    return nullptr;
}

bool ReportWriteTransaction::Impl::prepareStage(const fs::path& target, Stage& s, std::string& error) {
    s.target = target;
    s.temp = makeTempPath(stageDir, "new-");
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    // Tested before `ec`, because fs::status may report a missing file as an error too, and a new
    // target needs no backup.
    if (status.type() == fs::file_type::not_found) return true;
    // A target whose state is unknown must not be taken as new: the rollback would remove it.
    if (ec) {
        error = reportText("备份报告文件失败：") + ec.message();
        return false;
    }
    s.hasBackup = true;
    s.backup = makeTempPath(stageDir, "bak-");
    // Report files are only ever replaced, never written in place, so a second name for the
    // target keeps its old content as well as a copy would, without copying it.
    fs::create_hard_link(target, s.backup, ec);
    if (ec) {
        // Some filesystems have no hard links; there a full copy serves as the backup.
        ec.clear();
        fs::copy_file(target, s.backup, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) {
        error = reportText("备份报告文件失败：") + ec.message();
        return false;
    }
    return true;
}

bool ReportWriteTransaction::Impl::stage(const fs::path& target, const std::string* text,
                                         const ReportGenerator* generator, std::string& error) {
    if (!opened) {
        error = reportText("报告事务不可用");
        return false;
    }
    const std::string key = pathKey(target);
    // The key must continue the directory's key with a slash. With dirKey "/r/a", "/r/a/x.html"
    // passes, while "/r/ab/x.html" fails because index 4 holds "b". The size test comes first so
    // that this index exists.
    if (key.size() <= dirKey.size() || key.compare(0, dirKey.size(), dirKey) != 0 || key[dirKey.size()] != '/') {
        error = reportText("报告文件不在报告目录里：") + target.string();
        return false;
    }
    if (Stage* existing = find(key)) return writeThrough(existing->temp, text, generator, error);
    Stage s;
    s.key = key;
    // The path is built from the key and not from the caller's spelling, so the commit writes to
    // the path that was checked above.
    if (!prepareStage(fs::path(key), s, error)) return false;
    if (!writeThrough(s.temp, text, generator, error)) return false;
    // Added only after the backup and the first write succeeded, so a target that failed here
    // takes no part in the commit. Its leftovers go with the stage directory.
    stages.push_back(std::move(s));
    return true;
}

void ReportWriteTransaction::Impl::undo(Stage& s) {
    if (!s.replaced) return;
    std::error_code ec;
    if (!s.hasBackup) {
        fs::remove(s.target, ec);
        s.replaced = false;
    } else if (fs::exists(s.backup, ec)) {
        std::string ignored;
        // When the restore fails, `replaced` stays set and the destructor tries once more, as long
        // as the backup is still there.
        if (replaceAtomic(s.backup, s.target, ignored)) s.replaced = false;
    } else {
        s.replaced = false;  // nothing left to restore it from
    }
}

bool ReportWriteTransaction::Impl::commit(std::string& error) {
    if (!opened || committed) {
        error = reportText("报告事务状态错误");
        return false;
    }
    for (size_t i = 0; i < stages.size(); ++i) {
        if (replaceAtomic(stages[i].temp, stages[i].target, error)) {
            stages[i].replaced = true;
            continue;
        }
        // Entry i was not replaced, so undoing starts one before it: with i = 2 the body sees 1,
        // then 0, and with i = 0 it does not run.
        for (size_t j = i; j-- > 0;) undo(stages[j]);
        return false;
    }
    // From here on the destructor no longer rolls back and a second commit is refused. With
    // nothing staged the loop is skipped and the commit succeeds.
    committed = true;
    return true;
}

// The order matters: undoing needs the backups in the stage directory, so that directory is
// removed afterwards, and the locks go last so that no waiting writer starts on a half-restored
// report.
ReportWriteTransaction::Impl::~Impl() {
    if (!committed)
        for (size_t j = stages.size(); j-- > 0;) undo(stages[j]);
    std::error_code ec;
    if (stageDirMade) fs::remove_all(stageDir, ec);
    lockFile.release();
    // open() may have returned before it took the mutex, and unlocking a lock that is not held
    // throws.
    if (dirLock.owns_lock()) dirLock.unlock();
}

// A failed open is not thrown. The object exists all the same, and its staging and commit calls
// return false.
ReportWriteTransaction::ReportWriteTransaction(const fs::path& dir, std::string& error)
    : impl_(std::make_unique<Impl>()) {
    impl_->open(dir, error);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
ReportWriteTransaction::~ReportWriteTransaction() = default;

bool ReportWriteTransaction::ok() const { return impl_->opened; }

bool ReportWriteTransaction::stageText(const fs::path& target, const std::string& text, std::string& error) {
    return impl_->stage(target, &text, nullptr, error);
}

bool ReportWriteTransaction::stageGenerated(const fs::path& target, const ReportGenerator& generator,
                                            std::string& error) {
    return impl_->stage(target, nullptr, &generator, error);
}

std::string ReportWriteTransaction::stagedText(const fs::path& target) const {
    std::string bytes;
    if (const Impl::Stage* s = impl_->find(pathKey(target))) readBytes(s->temp, bytes);
    return bytes;
}

fs::path ReportWriteTransaction::stagedFile(const fs::path& target) const {
    const Impl::Stage* s = impl_->find(pathKey(target));
    return s ? s->temp : fs::path();
}

bool ReportWriteTransaction::hasStaged(const fs::path& target) const { return impl_->find(pathKey(target)) != nullptr; }

bool ReportWriteTransaction::commit(std::string& error) { return impl_->commit(error); }

ScopedReportTransaction::ScopedReportTransaction(const fs::path& dir, std::string& error) : txn_(dir, error) {
    // Without an active transaction the helpers on this thread write straight to their targets, so
    // the caller has to test installed() before using them.
    if (!txn_.ok()) return;
    installed_ = true;
    g_active_report_txn = this;
}

ScopedReportTransaction::~ScopedReportTransaction() {
    // An object that was not installed must leave the pointer alone. It is cleared before txn_ is
    // destroyed, so the helpers cannot reach a transaction that is rolling back.
    if (installed_) g_active_report_txn = nullptr;
}

namespace {

bool writeHelper(const fs::path& path, const std::string* text, const ReportGenerator* generator, std::string& error) {
    // Within a transaction a path outside its directory is an error and does not fall back to a
    // direct write.
    if (g_active_report_txn) {
        ReportWriteTransaction& txn = g_active_report_txn->transaction();
        return text ? txn.stageText(path, *text, error) : txn.stageGenerated(path, *generator, error);
    }
    std::error_code ec;
    fs::path parent = path.parent_path();
    // A bare file name has an empty parent; "." puts the temporary file in the same directory as
    // the target.
    if (parent.empty()) parent = ".";
    fs::create_directories(parent, ec);  // a failure shows in the write below
    const fs::path temp = makeTempPath(parent, ".report-tmp-");
    if (writeThrough(temp, text, generator, error) && replaceAtomic(temp, path, error)) return true;
    // Reached when the write or the replacement failed. The result of the removal is dropped, so
    // `error` keeps the first reason.
    fs::remove(temp, ec);
    return false;
}

}  // namespace

bool reportWriteTextAtomic(const fs::path& path, const std::string& text, std::string& error) {
    return writeHelper(path, &text, nullptr, error);
}

bool reportWriteGenerated(const fs::path& path, const ReportGenerator& generator, std::string& error) {
    return writeHelper(path, nullptr, &generator, error);
}

bool reportReadText(const fs::path& path, std::string& text, std::string& error) {
    fs::path source = path;
    if (g_active_report_txn) {
        // The staged file comes first, so that a second change to a file in one transaction builds
        // on the first one and not on the content still on disk.
        const fs::path staged = g_active_report_txn->transaction().stagedFile(path);
        if (!staged.empty()) source = staged;
    }
    const int why = readBytes(source, text);
    if (why == 0 || why == ENOENT) return true;
    error = platform::systemErrorText(why);
    return false;
}

std::string reportReadText(const fs::path& path) {
    std::string text, ignored;
    reportReadText(path, text, ignored);
    return text;
}

bool reportPathExists(const fs::path& path) {
    // A page staged but not yet on disk counts as existing; otherwise a caller that creates
    // missing pages would stage an empty one over it.
    if (g_active_report_txn && g_active_report_txn->transaction().hasStaged(path)) return true;
    std::error_code ec;
    return fs::exists(path, ec);
}

bool openReportDirectory(const std::string& dirUtf8, platform::ChildProgram& opener, std::string& error) {
    error.clear();
    if (dirUtf8.empty()) {
        error = reportText("报告目录为空");
        return false;
    }
    const fs::path dir(dirUtf8);
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            error = reportText("建报告目录失败：") + ec.message();
            return false;
        }
    }
    // Folders only: a file handed to the opener could be a program or a desktop entry it starts.
    std::string detail;
    if (!platform::openFolder(dirUtf8, opener, detail)) {
        error = reportText("系统没能打开报告目录");
        return false;
    }
    return true;
}

}  // namespace report
