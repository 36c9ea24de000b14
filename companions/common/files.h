// File helpers of the stand-in programs: whole-file reads that tell "absent"
// from "unreadable", atomic whole-file writes (temporary file in the same
// folder, fsync, rename), and the one place where a path that came from
// outside (an HTTP request, an archive) is joined to a folder: it must stay
// inside that folder, symbolic links included.
#pragma once

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace companion {

namespace fs = std::filesystem;

// The file's bytes; nothing when it does not exist; an error otherwise.
Outcome<std::optional<std::string>> read_file_if_exists(const fs::path& path);

// Writes the whole file atomically with `mode`; creates missing parents.
Outcome<void> write_file_atomic(const fs::path& path, const std::string& content, mode_t mode = 0644);

// Creates the folder (with missing parents) and makes it private to the user
// (0700), also when it was already there: for folders that hold secrets.
Outcome<void> ensure_private_dir(const fs::path& dir);

// Joins a relative path from outside to `root`. Refused: empty, absolute,
// NUL bytes, "." or ".." components, backslashes, and any result that leaves
// the root once existing symbolic links are followed.
Outcome<fs::path> resolve_inside(const fs::path& root, const std::string& relative);

// True when `path` (made absolute and canonical as far as it exists) lies
// inside `root` (or is the root itself).
bool is_within(const fs::path& root, const fs::path& path);

// Last modification time in milliseconds since the epoch, 0 when unknown.
uint64_t modified_ms(const fs::path& path);

uint64_t now_ms();

std::string errno_text(int err);

}  // namespace companion
