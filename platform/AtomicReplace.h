#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file `path` with `bytes` so that, also after a crash or a power loss, it holds either its
// old content or the whole new one: a leftover "<path>.tmp" is removed, the temporary file is created
// anew (exclusively, never through a link planted under its name), written and synced, moved over `path`,
// and the folder is synced. The folder must exist. A link at `path` itself is replaced, not followed.
//
// Returns false with the system's text of the failing call; the temporary file is then removed. A
// failure of the last step (syncing the folder) comes after the move: `path` already holds the new bytes.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// Syncs a folder, so that entries created, renamed or removed in it survive a power loss.
bool syncDirectory(const std::string& dir, std::string& error);

}  // namespace platform
