/*
 * Builds the page's content security policy and decides whether a page may call a given host
 * operation. An access check looks the facility and operation up in a fixed list of grants, tests
 * where the call comes from, and hands back the matching entry. The number in that entry is the id
 * that command_scope turns into a list of allowed patterns. The grant table and the pattern lists
 * are function-local statics, built on first use and then shared by reference. Two of the lists
 * derive from one set of base folders, so a change to that set moves both.
 */
#include "lib/app_config.h"

namespace corvina::config {

// The origins go into the connect-src directive verbatim. They must hold no space or semicolon,
// because those characters separate sources and directives in a policy.
std::string content_security_policy(const std::vector<std::string>& engine_origins) {
    // Scripts only from the application itself; the page renders agent-written
    // Markdown, so nothing inline or remote may run. Images come only from the
    // application, the local-file protocol and the data/blob URLs the
    // interface creates: an image address an agent writes must not load by
    // itself (the request alone carries whatever the address holds), so a
    // remote image is fetched through the host's fetch when the user asks for
    // it. The page connects to its own origin and to the local engine's
    // addresses; everything else goes through the host's fetch.
    std::string engine;
    for (const auto& origin : engine_origins) engine += " " + origin;
    // default-src is the fallback for fetch directives not named here, but base-uri, form-action
    // and frame-ancestors do not fall back to it, so they take effect only when spelled out.
    // 'wasm-unsafe-eval' lets WebAssembly compile while JavaScript eval stays blocked.
    return std::string("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; ") +
           "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: " + kAssetScheme + ":; " +
           "font-src 'self' data:; media-src 'self' blob: " + kAssetScheme + ":; connect-src 'self' " +
           kAssetScheme + ": data: blob:" + engine + "; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; " +
           "form-action 'none'; frame-ancestors 'none'";
}

// An operation without a row is refused by check_access, so exposing a new one to the page starts
// here. The third value must agree with the ranges in command_scope: {"http", "fetch_send", 3}
// leads to the HTTP address patterns.
const std::vector<GrantedOperation>& granted_operations() {
    // find_granted gives out pointers into this vector. They stay valid because it is const and
    // lives until the program ends.
    static const std::vector<GrantedOperation> ops = {
        // application information
        {"app", "name", 0}, {"app", "version", 0}, {"app", "identifier", 0}, {"app", "host_version", 0},
        {"app", "bundle_type", 0}, {"app", "add_listener", 0}, {"app", "remove_listener", 0},
        // events
        {"event", "emit", 0}, {"event", "emit_to", 0}, {"event", "listen", 0}, {"event", "unlisten", 0},
        // paths
        {"path", "resolve_directory", 0}, {"path", "resolve", 0}, {"path", "normalize", 0}, {"path", "join", 0},
        {"path", "dirname", 0}, {"path", "extname", 0}, {"path", "basename", 0}, {"path", "is_absolute", 0},
        // images
        {"image", "from_rgba", 0}, {"image", "from_bytes", 0}, {"image", "from_path", 0}, {"image", "rgba", 0},
        {"image", "size", 0},
        // resources
        {"resource", "close", 0},
        // menus
        {"menu", "create", 0}, {"menu", "create_default", 0}, {"menu", "get", 0}, {"menu", "items", 0},
        {"menu", "append", 0}, {"menu", "prepend", 0}, {"menu", "insert", 0}, {"menu", "remove", 0},
        {"menu", "remove_at", 0}, {"menu", "popup", 0}, {"menu", "text", 0}, {"menu", "set_text", 0},
        {"menu", "set_icon", 0}, {"menu", "is_checked", 0}, {"menu", "set_checked", 0}, {"menu", "is_enabled", 0},
        {"menu", "set_enabled", 0}, {"menu", "set_accelerator", 0}, {"menu", "set_as_app_menu", 0},
        {"menu", "set_as_window_menu", 0}, {"menu", "set_as_help_menu", 0}, {"menu", "set_as_windows_menu", 0},
        // tray icons
        {"tray", "create", 0}, {"tray", "get_by_id", 0}, {"tray", "remove_by_id", 0}, {"tray", "set_icon", 0},
        {"tray", "set_icon_as_template", 0}, {"tray", "set_menu", 0}, {"tray", "set_show_menu_on_left_click", 0},
        {"tray", "set_temp_dir", 0}, {"tray", "set_title", 0}, {"tray", "set_tooltip", 0}, {"tray", "set_visible", 0},
        // web view
        {"webview", "list", 0}, {"webview", "position", 0}, {"webview", "size", 0}, {"webview", "toggle_devtools", 0},
        {"webview", "set_zoom", 0},
        // window: queries and the four actions
        {"window", "list", 0}, {"window", "scale_factor", 0}, {"window", "inner_position", 0},
        {"window", "outer_position", 0}, {"window", "inner_size", 0}, {"window", "outer_size", 0},
        {"window", "title", 0}, {"window", "theme", 0}, {"window", "is_fullscreen", 0}, {"window", "is_minimized", 0},
        {"window", "is_maximized", 0}, {"window", "is_focused", 0}, {"window", "is_decorated", 0},
        {"window", "is_resizable", 0}, {"window", "is_maximizable", 0}, {"window", "is_minimizable", 0},
        {"window", "is_closable", 0}, {"window", "is_visible", 0}, {"window", "is_enabled", 0},
        {"window", "is_always_on_top", 0}, {"window", "current_monitor", 0}, {"window", "primary_monitor", 0},
        {"window", "monitor_from_point", 0}, {"window", "available_monitors", 0}, {"window", "cursor_position", 0},
        {"window", "double_click_toggle_maximize", 0}, {"window", "close", 0}, {"window", "minimize", 0},
        {"window", "toggle_maximize", 0}, {"window", "start_dragging", 0},
        // dialogs
        {"dialog", "open", 0}, {"dialog", "save", 0},
        // HTTP fetch, one command scope each
        {"http", "fetch", 2}, {"http", "fetch_send", 3}, {"http", "fetch_read_body", 4}, {"http", "fetch_cancel", 5},
        {"http", "fetch_cancel_body", 6},
        // opener
        {"opener", "open_url", 0}, {"opener", "open_path", 1}, {"opener", "reveal_item_in_dir", 0},
        // process
        {"process", "exit", 0}, {"process", "restart", 0},
        // updater
        {"updater", "check", 0}, {"updater", "download", 0}, {"updater", "install", 0},
        {"updater", "download_and_install", 0},
        // deep links
        {"deep-link", "get_current", 0},
    };
    return ops;
}

// Scans for an exact, case-sensitive match of both parts. The returned entry belongs to the static
// table, and null means there is no grant.
const GrantedOperation* find_granted(std::string_view facility, std::string_view operation) {
    for (auto& op : granted_operations()) {
        if (op.facility == facility && op.operation == operation) return &op;
    }
    return nullptr;
}

// For "window" and "set_title" this gives "Command window.set_title not allowed by ACL".
std::string acl_refusal(std::string_view facility, std::string_view operation) {
    return "Command " + std::string(facility) + "." + std::string(operation) + " not allowed by ACL";
}

// Three things must hold together: a granted row, a page of local origin and a window label that
// fits the grant. Failing any of them gives the same text, so the caller cannot tell which one it
// was. The web view label plays no part.
Result<const GrantedOperation*> check_access(std::string_view facility, std::string_view operation,
                                             const CallSite& site) {
    const GrantedOperation* op = find_granted(facility, operation);
    // The one grant covers every window label and local content only.
    if (!op || !site.local_origin || !scope::wildcard_matches(kGrantWindowPattern, site.window_label)) {
        return err(acl_refusal(facility, operation));
    }
    // Success covers the operation only. The entry's command_scope has not been applied to a path
    // or address at this point.
    return op;
}

// The scope functions below copy from this vector on their first call, so they must not be called
// from another file's static initialiser, where it may not be constructed yet.
static const std::vector<std::string> kBaseFolders = {"$HOME",  "$DESKTOP", "$DOCUMENT", "$DOWNLOAD", "$PICTURE",
                                                      "$VIDEO", "$AUDIO",   "$TEMP",     "$APPDATA",  "$LOCALDATA"};

const std::vector<std::string>& open_path_scope() {
    static const std::vector<std::string> scope = [] {
        std::vector<std::string> s;
        for (auto& base : kBaseFolders) {
            s.push_back(base);
            s.push_back(base + "/**/*");
        }
        return s;
    }();
    return scope;
}

const std::vector<std::string>& http_url_scope() {
    static const std::vector<std::string> scope = {"http://*", "https://*", "http://*:*/*", "https://*:*/*"};
    return scope;
}

const std::vector<std::string>& opener_url_scope() {
    static const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    return scope;
}

// The ids come from the grant table: http.fetch_read_body carries 4, falls within 2 to 6 and gets
// the HTTP patterns. Id 0 ends in the same empty scope as an unknown number, so the result alone
// does not tell the two apart.
scope::Scope command_scope(int id) {
    if (id == 1) return {open_path_scope(), {}};
    if (id >= 2 && id <= 6) return {http_url_scope(), {}};
    return {};
}

// opener.open_url has id 0 in the grant table, so command_scope holds no addresses for it and they
// come from here.
scope::Scope opener_scope() { return {opener_url_scope(), {}}; }

const std::vector<std::string>& asset_protocol_scope() {
    static const std::vector<std::string> scope = [] {
        std::vector<std::string> s;
        for (auto& base : kBaseFolders) s.push_back(base + "/**");
        return s;
    }();
    return scope;
}

}  // namespace corvina::config
