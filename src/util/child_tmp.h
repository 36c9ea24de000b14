// Private temporary folders of the core's children.
//
// Once a root is set (the application data folder's tmp/, see lifecycle.h),
// spawn_child makes a folder of mode 0700 under it for every child, points
// the child's TMPDIR at it, and removes it with everything in it once the
// child has ended. Programs that unpack libraries or keep scratch files in
// the temporary folder (OpenCode does both) then leave nothing in /tmp.
//
// A folder is named after the process that made it (its pid and start time,
// field 22 of /proc/<pid>/stat) and a random part: "<pid>.<start>.<random>".
// Folders whose maker no longer runs are left over from a crash;
// set_child_tmp_root removes them. Folders of other live processes (a host
// that outlives the core) are kept.
//
// Without a root (tests, before the instance owns its data folder) children
// inherit TMPDIR as given.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina {

// Sets the root (created 0700) and removes the stale folders under it; gives
// the folders removed. An empty path turns private folders off.
Result<std::vector<std::filesystem::path>> set_child_tmp_root(const std::filesystem::path& root);
std::optional<std::filesystem::path> child_tmp_root();

// A new private folder under the root; none without a root, or when the
// root's disk has no room for one.
Result<std::optional<std::filesystem::path>> make_child_tmp();
// Removes the folder and what is in it; errors are ignored (it may be gone).
void remove_child_tmp(const std::filesystem::path& dir);
// Removes the folders under `root` whose maker no longer runs.
std::vector<std::filesystem::path> remove_stale_child_tmp(const std::filesystem::path& root);

// `env` ("NAME=value" entries) with TMPDIR set to `dir`.
void set_tmpdir(std::vector<std::string>& env, const std::filesystem::path& dir);

}  // namespace corvina
