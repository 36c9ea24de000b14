// The base folders of the page's path scopes ($HOME, $DESKTOP, $DOCUMENT,
// $DOWNLOAD, $PICTURE, $VIDEO, $AUDIO, $TEMP, $APPDATA, $LOCALDATA) and the
// named folders of the path facility, resolved from the user's environment.
#pragma once

#include "host/gtk_host.h"
#include "lib/scope_match.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvina::host {

// Resolved once at start; a folder the system does not name is left out, so
// patterns on it match nothing.
scope::BaseFolders resolve_base_folders();

// A folder by its page-side name ("home", "appData", "temp", …).
std::optional<std::filesystem::path> base_folder(GtkHost::Native& native, const std::string& name);

}  // namespace corvina::host
