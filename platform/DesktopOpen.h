#pragma once

#include <string>

#include "platform/Spawn.h"

// Hands web addresses and folders to the desktop's default application (xdg-open). The opener
// is started as `opener`, whose exit status tells whether the opening worked (poll it).
namespace platform {

// Opens an http or https address in the user's browser. Anything else is refused, so the
// opener never sees an option or a local file name.
bool openUrlInBrowser(const std::string& url, ChildProgram& opener, std::string& error);

// Opens an existing folder in the file manager; the folder is passed as an absolute path.
bool openFolder(const std::string& path, ChildProgram& opener, std::string& error);

}  // namespace platform
