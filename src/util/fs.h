// File helpers of the core: whole-file reads that tell "absent" from
// "unreadable", and atomic whole-file writes (temporary file in the same
// folder, fsync, rename), so a crash never leaves a half-written file.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvina {

// The file's bytes; nothing when it does not exist; an error text for any
// other failure ("Failed to read {path}: {cause}").
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// Writes `content` to `path` atomically with the given mode; creates the
// parent folder when missing.
Result<void> write_file_atomic(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644);

// Creates the folder (and parents) and restricts it to the user (0700).
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace corvina
