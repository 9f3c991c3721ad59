#pragma once

// This build's identity, fixed when the build is configured.
namespace korvessan::build {

extern const char kProduct[];
extern const char kVersion[];    // the version the update check compares against
extern const char kBuildType[];  // may be empty
extern const char kBuildDate[];
extern const char kCommit[];
extern const char kBranch[];  // may be empty

}  // namespace korvessan::build
