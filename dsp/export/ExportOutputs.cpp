/*
 * Creates an export's files under working names, then either moves them to their final names or
 * removes them. The expected order is a claim or create(), writing through file(i), close(i),
 * moveToFinal(i) and at last keep(). files_ and directory_ record what this object made: discard()
 * deletes exactly that, and keep() just forgets it, so the destructor then finds nothing to
 * remove.
 */
#include "dsp/export/ExportOutputs.h"

#include <sys/stat.h>

#include <cerrno>

#include "dsp/export/ExportCore.h"
#include "dsp/export/ExportNames.h"
#include "platform/FsyncRename.h"

namespace dsp {

ExportOutputs::Claim ExportOutputs::claimDirectory(const std::string& parent, const std::string& base, std::string& dir,
                                                   int& errorCode) {
    for (uint32_t i = 1; i <= kExportNameCandidates; ++i) {
        const std::string candidate = joinPath(parent, candidateName(base, i));
        // Creating it is the claim: a directory that exists, even one made a moment ago, is someone else's.
        dir = candidate;
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            directory_ = candidate;
            return Claim::Claimed;
        }
        // Only a taken name is worth another number; other errors, such as a missing parent (mkdir
        // creates just the last element), end the search.
        if (errno != EEXIST) {
            errorCode = errno;
            return Claim::Failed;
        }
    }
    return Claim::NoName;
}

int ExportOutputs::create(const std::string& finalPath) {
    auto output = std::make_unique<Output>();
    output->finalPath = finalPath;
    std::string error;
    int code = 0;
    if (!output->out.createNew(finalPath + ".part", error, code)) return code;
    // Recorded only after the creation succeeded, so discard() cannot delete a ".part" file that
    // belongs to someone else.
    files_.push_back(std::move(output));
    return 0;
}

ExportOutputs::Claim ExportOutputs::claimFiles(const std::string& dir, const std::string& base,
                                               const std::vector<std::string>& suffixes, std::string& name,
                                               int& errorCode) {
    std::vector<std::string> withParts = suffixes;
    for (const std::string& suffix : suffixes) withParts.push_back(suffix + ".part");
    for (uint32_t i = 1; i <= kExportNameCandidates; ++i) {
        const std::string candidate = candidateName(base, i);
        if (candidateTaken(dir, candidate, withParts)) continue;
        int code = 0;
        for (size_t s = 0; s < suffixes.size() && code == 0; ++s) code = create(joinPath(dir, candidate + suffixes[s]));
        name = candidate;
        if (code == 0) return Claim::Claimed;
        // Removes the files this candidate already got, so that the next candidate's files start
        // at index 0 again.
        discard();
        // Another export took the name between the look and the creation: the next one.
        if (code != EEXIST) {
            errorCode = code;
            return Claim::Failed;
        }
    }
    return Claim::NoName;
}

bool ExportOutputs::close(size_t i, std::string& error) { return files_[i]->out.close(error); }

int ExportOutputs::moveToFinal(size_t i) {
    Output& output = *files_[i];
    const int why = platform::fsyncRenameNoReplace(partPath(i), output.finalPath);
    // Tells discard() which of the two names the file now has; after a failed move it is still the
    // ".part" name.
    if (why == 0) output.moved = true;
    return why;
}

void ExportOutputs::discard() {
    for (const auto& output : files_) {
        std::string ignored;
        output->out.close(ignored);
        removeQuiet(output->moved ? output->finalPath : output->finalPath + ".part");
    }
    files_.clear();
    // The directory goes after its files because only an empty one can be removed; entries from
    // elsewhere keep it in place.
    if (!directory_.empty()) removeQuiet(directory_);
    directory_.clear();
}

void ExportOutputs::keep() {
    files_.clear();
    directory_.clear();
}

}  // namespace dsp
