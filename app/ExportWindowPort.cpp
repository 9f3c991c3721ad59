/*
 * Derives the proposed export folder purely from the configuration path's text.
 */
#include "app/ExportWindowPort.h"

#include <filesystem>

std::string exportFolderOf(const std::string& configFile) {
    const std::string folder = std::filesystem::path(configFile).parent_path().string();
    return folder.empty() ? "." : folder;
}
