/*
 * Turns folder names into paths, from GLib's user folders and the running program's own location.
 * resolve_base_folders builds the table of `$` variables, and base_folder looks names with such a
 * variable up in native.bases, so that table must be filled before it is asked. The remaining
 * names are worked out anew at each call. A folder that cannot be resolved gives no entry or
 * nullopt, not an empty path.
 */
#include "host/scopes.h"

#include "host/gtk_host_native.h"
#include "lib/app_config.h"
#include "util/env.h"

#include <glib.h>

#include <map>

namespace corvina::host {

namespace fs = std::filesystem;

namespace {

// GLib gives null for a folder the user has not set up, and a path cannot be built from null. An
// empty string counts as unset too.
std::optional<fs::path> special(GUserDirectory dir) {
    const char* p = g_get_user_special_dir(dir);
    if (!p || !*p) return std::nullopt;
    return fs::path(p);
}

fs::path app_data() { return fs::path(g_get_user_data_dir()) / config::kIdentifier; }

}  // namespace

scope::BaseFolders resolve_base_folders() {
    scope::BaseFolders bases;
    auto put = [&](const char* name, std::optional<fs::path> p) {
        // A relative path is left out like a missing one: a home folder of "work" gives no $HOME
        // entry at all.
        if (p && p->is_absolute()) bases[name] = *p;
    };
    put("$HOME", home_dir());
    put("$DESKTOP", special(G_USER_DIRECTORY_DESKTOP));
    put("$DOCUMENT", special(G_USER_DIRECTORY_DOCUMENTS));
    put("$DOWNLOAD", special(G_USER_DIRECTORY_DOWNLOAD));
    put("$PICTURE", special(G_USER_DIRECTORY_PICTURES));
    put("$VIDEO", special(G_USER_DIRECTORY_VIDEOS));
    put("$AUDIO", special(G_USER_DIRECTORY_MUSIC));
    put("$TEMP", fs::path(g_get_tmp_dir()));
    put("$APPDATA", app_data());
    put("$LOCALDATA", fs::path(g_get_user_data_dir()));
    return bases;
}

std::optional<fs::path> base_folder(GtkHost::Native& native, const std::string& name) {
    static const std::map<std::string, std::string> by_variable = {
        {"home", "$HOME"},     {"desktop", "$DESKTOP"}, {"document", "$DOCUMENT"}, {"download", "$DOWNLOAD"},
        {"picture", "$PICTURE"}, {"video", "$VIDEO"},   {"audio", "$AUDIO"},       {"temp", "$TEMP"},
        {"appData", "$APPDATA"}, {"localData", "$LOCALDATA"},
    };
    if (auto it = by_variable.find(name); it != by_variable.end()) {
        auto found = native.bases.find(it->second);
        // A known variable without a folder ends here; it does not fall through to the names
        // below.
        if (found == native.bases.end()) return std::nullopt;
        return found->second;
    }
    const fs::path data = g_get_user_data_dir(), config_dir = g_get_user_config_dir(), cache = g_get_user_cache_dir();
    std::map<std::string, fs::path> others = {
        {"appConfig", config_dir / config::kIdentifier}, {"appLocalData", data / config::kIdentifier},
        {"appCache", cache / config::kIdentifier},        {"appLog", data / config::kIdentifier / "logs"},
        {"config", config_dir},                           {"data", data},
        {"cache", cache},
    };
    // The folders from here on may be absent. Each enters the map only when it resolves, so asking
    // for an absent one ends in nullopt, just as an unknown name does.
    if (const char* runtime = g_get_user_runtime_dir()) others["runtime"] = runtime;
    if (auto exe = native.self->executable_path()) {
        others["executable"] = *exe;
        others["resource"] = exe->parent_path();
    }
    if (auto t = special(G_USER_DIRECTORY_TEMPLATES)) others["template"] = *t;
    if (auto p = special(G_USER_DIRECTORY_PUBLIC_SHARE)) others["publicShare"] = *p;
    if (auto it = others.find(name); it != others.end()) return it->second;
    return std::nullopt;
}

}  // namespace corvina::host
