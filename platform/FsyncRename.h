#pragma once

#include <string>

namespace platform {

// Moves a finished file over its target so that after a crash the target holds either its old
// or its new content, completely: the file's data are flushed (fsync), it is renamed over the
// target, and the target's folder is flushed so the new name itself survives. Returns 0 when the
// target is new, or the errno of the flush or rename that failed, with the target unchanged.
// The folder's flush comes after the move and cannot undo it, so it is done as well as it can.
int fsyncRename(const std::string& source, const std::string& target);

}  // namespace platform
