// Paths of a workspace as OpenCode reads them: which files are its
// configuration, and the one plain spelling an imported path must have so
// that what is checked is what is written.
#pragma once

#include <optional>
#include <string>

namespace corvina {

// Whether OpenCode reads `rel` (a workspace-relative path in normal
// spelling) as a configuration file: opencode.json(c) at the top or in .opencode/.
bool is_opencode_config_path(const std::string& rel);

// Why a relative path is not in its one normal spelling (so that what is
// checked is what is written), or none: empty, absolute, with a backslash, a
// control character, an empty segment (doubled or trailing slash) or a "."
// or ".." segment.
std::optional<std::string> path_spelling_problem(const std::string& rel);

}  // namespace corvina
