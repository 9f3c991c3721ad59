#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/OutputFile.h"

namespace dsp {

// The files of one export. Each is written under its final name plus ".part", created only where
// nothing of that name exists, and moved at the end to a final name that nothing may hold either, so
// an export never overwrites anything, not even a file that appeared while it ran. Until keep(),
// everything made through it is removed when it goes out of scope (working files, files already moved,
// then the directory it claimed), so an error, a cancel or an exception leaves nothing behind.
class ExportOutputs {
public:
    enum class Claim { Claimed, NoName, Failed };

    ExportOutputs() = default;
    ~ExportOutputs() { discard(); }
    ExportOutputs(const ExportOutputs&) = delete;
    ExportOutputs& operator=(const ExportOutputs&) = delete;

    // Creates the first of base, base_2 … that does not exist inside `parent` as the export's directory.
    // Failed leaves the candidate that could not be created in `dir`.
    Claim claimDirectory(const std::string& parent, const std::string& base, std::string& dir, int& errorCode);
    // Creates the working file of `finalPath` exclusively (errno on failure, EEXIST when it exists).
    int create(const std::string& finalPath);
    // On a set without files: creates the working files of the first candidate name for which neither a
    // final nor a working file of any suffix exists, one file per suffix in order. Failed leaves the
    // candidate in `name`.
    Claim claimFiles(const std::string& dir, const std::string& base, const std::vector<std::string>& suffixes,
                     std::string& name, int& errorCode);

    size_t count() const { return files_.size(); }
    platform::OutputFile& file(size_t i) { return files_[i]->out; }
    const std::string& finalPath(size_t i) const { return files_[i]->finalPath; }
    std::string partPath(size_t i) const { return files_[i]->finalPath + ".part"; }

    // Closes working file i; false with the system's text.
    bool close(size_t i, std::string& error);
    // Moves working file i (closed) to its final name; 0 or the errno.
    int moveToFinal(size_t i);
    // Closes and removes everything made so far, now.
    void discard();
    // Everything made stays.
    void keep();

private:
    struct Output {
        std::string finalPath;
        platform::OutputFile out;
        bool moved = false;
    };
    std::vector<std::unique_ptr<Output>> files_;
    std::string directory_;
};

}  // namespace dsp
