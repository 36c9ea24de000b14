// Removing whole folders for the resets, with one guard in front of every
// removal: a target that is relative, the root folder, the home folder or a
// folder that holds the home folder is refused (also when it only resolves
// to one of these through links). Removals never follow links: a link is
// removed as the link.
#pragma once

#include "util/result.h"

#include <filesystem>

namespace corvina::opencode {

// "Refusing to remove {path}: {reason}" for a target that must never go.
Result<void> check_removal_target(const std::filesystem::path& path);

enum class Removal { removed, missing };

// Removes a folder with everything in it, anything else as a file; nothing
// there is `missing`. Errors: "Failed to remove directory {path}: {cause}",
// "Failed to remove file {path}: {cause}". The guard is not applied here.
Result<Removal> remove_path(const std::filesystem::path& path);

}  // namespace corvina::opencode
