// The folders no command writes into: the root folder, the home folder and
// every folder above it, and the system's own folders. A file written there
// (an `opencode.jsonc`, a `.opencode/` folder) would be read by OpenCode for
// every project below it, or would change the system itself. Every folder
// argument of a command that writes goes through this one check.
#pragma once

#include "util/result.h"

#include <string>

namespace corvina {

// Fails, naming the argument `key`, when `folder` (an absolute path or one
// starting with "~"; links followed as far as the path exists, "." and ".."
// resolved) is the root folder or the home folder ("{key} cannot be the root
// folder or the home folder"), a folder that holds the home folder ("{key}
// cannot be a folder that holds the home folder"), or a system folder or a
// folder inside one ("{key} cannot be a system folder: {path}"). Folders
// inside the home folder are always accepted. Blank and relative texts pass:
// they are the caller's to refuse.
Result<void> refuse_unsafe_write_folder(const std::string& folder, const char* key);

}  // namespace corvina
