#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The steps of the file writers and readers below at which a test can inject a failure (or count them).
enum class FileStep : uint8_t {
    RemoveLeftover,  // atomic replace: removing a leftover "<target>.tmp"
    CreateTemp,      // atomic replace: creating the temporary file
    WriteTemp,       // atomic replace: writing it
    SyncTemp,        // atomic replace: syncing it
    Rename,          // atomic replace: moving it over the target
    SyncFolder,      // atomic replace: syncing the target's folder
    CreateOutput,    // output file: creating or truncating
    WriteOutput,     // output file: one write
    SyncOutput,      // output file: syncing
    OpenInput,       // input file: opening for reading
    MoveNoReplace,   // moving a finished file to a name that must not exist yet (an injected EINVAL
                     // stands for a file system that refuses the flag)
};

// Tests only: called before each step with the file's path and, for writes, the byte count. A non-zero
// result is taken as the errno of that step's failure. Null (the default) injects nothing.
using FileFaultHook = int (*)(FileStep step, const std::string& path, uint64_t bytes);
void setFileFaultHook(FileFaultHook hook);

// The injected errno for a step, 0 when none (the writers call it).
int injectedFileFault(FileStep step, const std::string& path, uint64_t bytes = 0);

}  // namespace platform
