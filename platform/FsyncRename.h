#pragma once

#include <string>

namespace platform {

// Moves a finished file over its target so that after a crash the target holds either its old
// or its new content, completely: the file's data are flushed (fsync), it is renamed over the
// target, and the target's folder is flushed so the new name itself survives. Returns 0 when the
// target is new, or the errno of the flush or rename that failed, with the target unchanged.
// The folder's flush comes after the move and cannot undo it, so it is done as well as it can.
int fsyncRename(const std::string& source, const std::string& target);

// The same for a target that must never be replaced: the move fails with EEXIST when anything of
// that name exists, even one created a moment before. Where the file system refuses a no-replace
// rename, the file is linked under the target's name (which fails the same way) and its old name
// unlinked. Returns 0, or the errno of the step that failed; the source then keeps its name.
int fsyncRenameNoReplace(const std::string& source, const std::string& target);

}  // namespace platform
