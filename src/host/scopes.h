// Path scopes of the page's facilities: the base folders ($HOME, $DESKTOP,
// …) resolved to canonical paths, and the check that a path lies within one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina::host {

// The canonical base folders of the local-file protocol and of opening a
// path (the same ten folders).
std::vector<std::filesystem::path> asset_scope_roots();

// The canonical form of `path` when it is the root itself (if allowed) or
// lies below one of the roots; nothing when it lies outside or cannot be
// resolved.
std::optional<std::filesystem::path> canonical_in_scope(const std::string& path,
                                                        const std::vector<std::filesystem::path>& roots,
                                                        bool allow_root_itself);

}  // namespace corvina::host
