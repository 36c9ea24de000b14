// The host facilities the page may call through
// window.__CORVINA__.host(facility, operation, args). Every call passes the
// access check of the permission set first; a refused call fails with
// "Command {facility}.{operation} not allowed by ACL". A granted operation
// that has no meaning on Linux (menus, tray icons) fails with
// "{facility}.{operation} is not available on this platform".
//
// Arguments of the operations (missing optional keys take the default):
//   app       name, version, identifier, host_version, bundle_type (null),
//             add_listener, remove_listener
//   event     emit {event, payload}, emit_to {target, event, payload},
//             listen {event}, unlisten {event, eventId}
//   path      resolve_directory {directory: "home" | "appData" | "temp" | …},
//             resolve {paths}, normalize {path}, join {paths},
//             dirname {path}, extname {path}, basename {path, ext},
//             is_absolute {path}
//   image     from_rgba {rgba, width, height}, from_bytes {bytes},
//             from_path {path} → {rid}; rgba {rid}; size {rid};
//             resource.close {rid}
//   window    the queries (list, scale_factor, inner_size, …, title, theme,
//             is_*, *_monitor(s), monitor_from_point {x, y},
//             cursor_position) and close, minimize, toggle_maximize,
//             double_click_toggle_maximize, start_dragging
//   webview   list, position, size, toggle_devtools, set_zoom {value}
//   dialog    open {title, defaultPath, directory, multiple, filters:
//             [{name, extensions}], canCreateDirectories},
//             save {title, defaultPath, filters} → path(s) or null
//   http      see fetch.h
//   opener    open_url {url}, open_path {path}, reveal_item_in_dir {path}
//   process   exit {code}, restart
//   updater   check {timeout (ms)} → {available, currentVersion, version,
//             date, body} or null; download; install, download_and_install
//             (refused on Linux)
//   deep-link get_current → the launch links or null
#pragma once

#include "util/json.h"
#include "util/result.h"

#include <functional>
#include <string>

namespace corvina::host {

class GtkHost;

// Answer of a facility call: resolved with JSON or rejected with a text.
using FacilityReply = std::function<void(Result<json>)>;

// Runs on the main thread, for a page of the application's own origin.
void call_facility(GtkHost& host, const std::string& facility, const std::string& operation, const json& args,
                   FacilityReply reply);

}  // namespace corvina::host
