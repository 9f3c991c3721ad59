#pragma once

#include <string>

// Hands web addresses and folders to the desktop's default application (xdg-open).
namespace platform {

// Opens an http or https address in the user's browser. Anything else is refused, so the
// opener never sees an option or a local file name.
bool openUrlInBrowser(const std::string& url, std::string& error);

// Opens an existing folder in the file manager; the folder is passed as an absolute path.
bool openFolder(const std::string& path, std::string& error);

}  // namespace platform
