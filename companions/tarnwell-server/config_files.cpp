/*
 * Finds, reads and edits the OpenCode configuration and the workspace's settings file. Reads go
 * through read_config_file, which keeps "missing" apart from "unreadable"; read_config_object adds
 * the parse and insists on an object. write_config_object rereads the file, has edit_jsonc_to work
 * the wanted object into the text found there, and replaces the file only if that text changed.
 * The settings functions are thin layers over this pair, while read_project_config also merges the
 * two project files. Nothing is cached here, so each call works from the disk as it is then.
 */
#include "tarnwell-server/config_files.h"

#include "common/args.h"
#include "common/files.h"
#include "workspace/jsonc_edit.h"

#include <cstdlib>

namespace tarnwell {

// The match is case-sensitive, so "Project" is an error. So is an empty text, which is why
// scoped_file_of puts in "project" before calling.
Outcome<ConfigScope> parse_scope(const std::string& text) {
    std::string t = companion::trim(text);
    if (t == "project") return ConfigScope::project;
    if (t == "global") return ConfigScope::global;
    return companion::fail("scope must be 'project' or 'global'");
}

Outcome<fs::path> global_config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty variable counts as unset. Without that test an empty XDG_CONFIG_HOME would give the
    // relative path "opencode", which depends on the working directory.
    if (xdg && *xdg) return fs::path(xdg) / "opencode";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config" / "opencode";
    return companion::fail("Unable to resolve config directory");
}

Outcome<fs::path> opencode_config_path(ConfigScope scope, const fs::path& workspace) {
    fs::path base = workspace;
    // The workspace is ignored for the global scope, so effective_config can pass an empty path.
    if (scope == ConfigScope::global) {
        auto dir = global_config_dir();
        if (!dir) return companion::fail(dir.error());
        base = *dir;
    }
    std::error_code ec;
    fs::path jsonc = base / "opencode.jsonc";
    fs::path plain = base / "opencode.json";
    // symlink_status looks at the link itself, so a link whose target is gone still counts as the
    // existing file. opencode.jsonc is tested first and wins when both exist.
    if (fs::exists(fs::symlink_status(jsonc, ec))) return jsonc;
    if (fs::exists(fs::symlink_status(plain, ec))) return plain;
    return jsonc;
}

// The comparison is exact because project_file_choice joins an accepted name to the workspace
// path; a name with a directory part must not pass.
bool is_project_config_name(const std::string& name) { return name == "opencode.json" || name == "opencode.jsonc"; }

std::optional<std::string> ProjectConfig::owner(const std::string& key) const {
    std::optional<std::string> found;
    // There is no early exit: files is in merge order, so the last match is the file whose member
    // wins. With "model" in both files the answer is opencode.jsonc.
    for (const auto& [name, value] : files)
        if (value.contains(key)) found = name;
    return found;
}

std::optional<std::string> ProjectConfig::mcp_owner(const std::string& server) const {
    std::optional<std::string> found;
    for (const auto& [name, value] : files) {
        auto mcp = value.find("mcp");
        // An "mcp" member that is not an object is passed over, not reported.
        if (mcp != value.end() && mcp->is_object() && mcp->contains(server)) found = name;
    }
    return found;
}

Outcome<ProjectConfig> read_project_config(const fs::path& workspace) {
    ProjectConfig config;
    std::error_code ec;
    for (const char* name : kProjectConfigNames) {
        fs::path path = workspace / name;
        // read_config_object gives {} for a missing file, so without this test a missing file
        // would be listed in files.
        if (!fs::exists(fs::symlink_status(path, ec))) continue;
        auto value = read_config_object(path);
        if (!value) return companion::fail(value.error());
        // The merge must come before the move on the next line, which gives the value away.
        companion::merge_json(config.merged, *value);
        config.files.emplace_back(name, std::move(*value));
    }
    return config;
}

fs::path settings_path(const fs::path& workspace) { return workspace / ".opencode" / "tarnwell.json"; }

Outcome<ConfigFile> read_config_file(const fs::path& path) {
    auto text = companion::read_file_if_exists(path);
    if (!text) return companion::fail(text.error());
    ConfigFile file;
    file.path = path;
    // Two layers: the outer result fails on a read error, the inner optional is empty when there
    // is no file.
    file.exists = text->has_value();
    if (file.exists) file.text = **text;
    return file;
}

Outcome<json> read_config_object(const fs::path& path) {
    auto file = read_config_file(path);
    if (!file) return companion::fail(file.error());
    // A blank file reads like a missing one, as {}; a file holding [1] parses but is refused
    // below.
    if (!file->exists || companion::trim(file->text).empty()) return json::object();
    auto parsed = companion::parse_jsonc(file->text);
    if (!parsed) return companion::fail("Failed to parse " + path.string() + ": " + parsed.error());
    if (!parsed->is_object()) return companion::fail("Failed to parse " + path.string() + ": not a JSON object");
    return *parsed;
}

Outcome<void> write_config_object(const fs::path& path, const json& value) {
    auto file = read_config_file(path);
    if (!file) return companion::fail(file.error());
    auto edited = corvina::workspace::edit_jsonc_to(file->exists ? file->text : std::string(), value);
    if (!edited)
        return companion::fail("Cannot change " + path.string() + " without rewriting text the change does not touch (" +
                               edited.error() + "); the file was left as it was");
    // The exists test matters because a missing file also has empty text here, and it must still
    // be created.
    if (file->exists && *edited == file->text) return {};
    return companion::write_file_atomic(path, *edited, 0644);
}

Outcome<json> read_settings(const fs::path& workspace) { return read_config_object(settings_path(workspace)); }

Outcome<void> write_settings(const fs::path& workspace, json value) {
    // A new file starts with "version"; an existing one keeps its order.
    json ordered = json::object();
    auto version = value.find("version");
    // Only an unsigned version is kept: a parsed 3 stays 3, while "3", -1 or no version becomes 1.
    // The loop below skips the key so that the old value cannot come back.
    ordered["version"] = version != value.end() && version->is_number_unsigned() ? *version : json(1);
    for (auto it = value.begin(); it != value.end(); ++it)
        if (it.key() != "version") ordered[it.key()] = it.value();
    return write_config_object(settings_path(workspace), ordered);
}

// The fields of the settings file that the core reads strictly.
std::optional<std::string> settings_problem(const json& t) {
    // Returns the first problem found. A null version or authorizedRoots is a problem, while
    // workspace, reload and their checked members may be null. Keys not named here pass unchecked.
    auto version = t.find("version");
    if (version != t.end() && !version->is_number_unsigned()) return "tarnwell.version must be a whole number";
    auto roots = t.find("authorizedRoots");
    if (roots != t.end()) {
        if (!roots->is_array()) return "tarnwell.authorizedRoots must be a list of texts";
        for (const auto& r : *roots)
            if (!r.is_string()) return "tarnwell.authorizedRoots must be a list of texts";
    }
    auto ws = t.find("workspace");
    if (ws != t.end() && !ws->is_null()) {
        if (!ws->is_object()) return "tarnwell.workspace must be an object";
        // contains comes before [] because t is const, and a const object must not be indexed with
        // a missing key.
        for (const char* key : {"name", "preset"})
            if (ws->contains(key) && !(*ws)[key].is_null() && !(*ws)[key].is_string())
                return std::string("tarnwell.workspace.") + key + " must be a text";
        if (ws->contains("createdAt") && !(*ws)["createdAt"].is_null() && !(*ws)["createdAt"].is_number_unsigned())
            return "tarnwell.workspace.createdAt must be a whole number";
    }
    auto reload = t.find("reload");
    if (reload != t.end() && !reload->is_null()) {
        if (!reload->is_object()) return "tarnwell.reload must be an object";
        for (const char* key : {"auto", "resume"})
            if (reload->contains(key) && !(*reload)[key].is_null() && !(*reload)[key].is_boolean())
                return std::string("tarnwell.reload.") + key + " must be true or false";
    }
    return std::nullopt;
}

}  // namespace tarnwell
