#include "workspace/tarnwell_config.h"

#include "util/fs.h"
#include "workspace/json5_reader.h"
#include "workspace/jsonc_edit.h"
#include "workspace/record_reader.h"
#include "workspace/state.h"
#include "workspace/text.h"

#include <algorithm>

namespace corvina::workspace {

namespace fs = std::filesystem;

// `version_required` is the command argument's rule; the file, which people
// and other programs write too, reads a missing version as the first one.
static WorkspaceTarnwellConfig read_config(const json& v, bool version_required) {
    FieldReader r(v, "", "struct WorkspaceTarnwellConfig");
    WorkspaceTarnwellConfig c;
    if (version_required || (v.is_object() && v.contains("version"))) c.version = static_cast<uint32_t>(r.req_uint("version", UINT32_MAX, "u32"));
    if (r.has("workspace")) {
        FieldReader w(r.at("workspace"), "workspace", "struct WorkspaceTarnwellWorkspace");
        c.workspace = WorkspaceTarnwellWorkspace{w.opt_string("name"), w.opt_uint("createdAt", UINT64_MAX, "u64"),
                                                 w.opt_string("preset")};
    }
    c.authorized_roots = r.string_list("authorizedRoots");
    if (r.has("reload")) {
        FieldReader w(r.at("reload"), "reload", "struct WorkspaceTarnwellReload");
        c.reload = WorkspaceTarnwellReload{w.opt_bool("auto"), w.opt_bool("resume")};
    }
    return c;
}

static Result<WorkspaceTarnwellConfig> read_record(const json& value, bool version_required) {
    try {
        return read_config(value, version_required);
    } catch (const RecordError& e) {
        return err(e.text);
    }
}

Result<WorkspaceTarnwellConfig> workspace_tarnwell_config_from_json(const json& value) { return read_record(value, true); }

Result<WorkspaceTarnwellConfig> parse_workspace_tarnwell_config(std::string_view text) {
    auto parsed = parse_strict_json(jsonc_as_json(text));
    if (!parsed) return err(parsed.error());
    return read_record(*parsed, false);
}

json to_json(const WorkspaceTarnwellConfig& c) {
    auto opt_text = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
    auto opt_bool = [](const std::optional<bool>& b) { return b ? json(*b) : json(nullptr); };
    json j = json::object();
    j["version"] = c.version;
    if (c.workspace) {
        json w = json::object();
        w["name"] = opt_text(c.workspace->name);
        w["createdAt"] = c.workspace->created_at ? json(*c.workspace->created_at) : json(nullptr);
        w["preset"] = opt_text(c.workspace->preset);
        j["workspace"] = std::move(w);
    } else {
        j["workspace"] = nullptr;
    }
    j["authorizedRoots"] = c.authorized_roots;
    if (c.reload) {
        json r = json::object();
        r["auto"] = opt_bool(c.reload->auto_reload);
        r["resume"] = opt_bool(c.reload->resume);
        j["reload"] = std::move(r);
    }
    return j;
}

std::string workspace_config_to_json_text(const WorkspaceTarnwellConfig& c) {
    return to_json(c).dump(2, ' ', false, json::error_handler_t::replace);
}

std::string workspace_folder_name(std::string_view path) {
    std::string_view p = path;
    for (;;) {
        if (!p.empty() && p.back() == '/') {
            p.remove_suffix(1);
        } else if (p.size() >= 2 && p.ends_with("/.")) {
            p.remove_suffix(2);
        } else {
            break;
        }
    }
    auto slash = p.rfind('/');
    std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) return "Workspace";
    return std::string(last);
}

WorkspaceTarnwellConfig default_workspace_config(const std::string& workspace_path, const std::string& preset,
                                                 uint64_t created_at) {
    WorkspaceTarnwellConfig c;
    c.version = 1;
    c.workspace = WorkspaceTarnwellWorkspace{workspace_folder_name(workspace_path), created_at, preset};
    c.authorized_roots = {workspace_path};
    return c;
}

fs::path workspace_config_path(const fs::path& workspace_dir) { return workspace_dir / ".opencode" / "tarnwell.json"; }

namespace {

// The members of the file this record stands for; every other member (the
// blueprint, keys of other programs) belongs to someone else.
constexpr const char* kOwnedMembers[] = {"version", "workspace", "authorizedRoots", "reload"};

// The record's `value` laid over the file's: objects member by member, so
// that members the record does not know (the user's own, another program's)
// stay at every depth, and nulls and empty lists where the file has no member
// are left out (the reader takes a missing member for null or an empty list,
// so the file need not gain "auto": null or "authorizedRoots": []).
std::optional<json> laid_over(const json& value, const json* in_file) {
    if ((value.is_null() || (value.is_array() && value.empty())) && !in_file) return std::nullopt;
    if (value.is_object() && !in_file) {
        // A member the file gains whole: without the members it leaves out.
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (auto kept = laid_over(it.value(), nullptr)) out[it.key()] = *kept;
        }
        return out;
    }
    if (!value.is_object() || !in_file || !in_file->is_object()) return value;
    json out = *in_file;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto there = in_file->find(it.key());
        if (auto kept = laid_over(it.value(), there == in_file->end() ? nullptr : &*there)) out[it.key()] = *kept;
    }
    return out;
}

// The file's text with the record's members in place of what it held and
// everything else kept byte for byte; none when there is no file object to
// edit (missing, or not readable as a JSON object).
std::optional<Result<std::string>> edited_settings_text(const std::optional<std::string>& text,
                                                        const WorkspaceTarnwellConfig& c) {
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto parsed = parse_json5(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    json want = json::object();
    const json record = to_json(c);
    const json file(*parsed);
    for (const char* key : kOwnedMembers) {
        if (!record.contains(key)) continue;
        if (auto value = laid_over(record[key], file.contains(key) ? &file[key] : nullptr)) want[key] = *value;
    }
    for (auto it = file.begin(); it != file.end(); ++it) {
        bool owned = std::any_of(std::begin(kOwnedMembers), std::end(kOwnedMembers), [&](const char* k) { return it.key() == k; });
        if (!owned) want[it.key()] = it.value();
    }
    return Result<std::string>(edit_jsonc_to(*text, want));
}

}  // namespace

Result<void> save_workspace_config(const fs::path& workspace_dir, const WorkspaceTarnwellConfig& c) {
    if (auto made = create_folders(workspace_dir / ".opencode"); !made) return made;
    const fs::path path = workspace_config_path(workspace_dir);
    auto current = read_file_if_exists(path);
    if (!current) return err(current.error());
    std::string text = workspace_config_to_json_text(c);
    if (auto edited = edited_settings_text(*current, c)) {
        if (!*edited)
            return err("Cannot change " + path.string() + " without rewriting text the change does not touch (" +
                       edited->error() + "); the file was left as it was");
        text = std::move(**edited);
    }
    return write_file_atomic(path, text, 0644);
}

// The record a workspace without a settings file stands for.
static WorkspaceTarnwellConfig builtin_config(const std::string& workspace_path) {
    WorkspaceTarnwellConfig c;
    c.authorized_roots = {workspace_path};
    return c;
}

// The file's record; none when the file is missing.
static Result<std::optional<WorkspaceTarnwellConfig>> load_config(const fs::path& path) {
    auto text = read_file_if_exists(path);
    if (!text) return err(text.error());
    if (!*text) return std::optional<WorkspaceTarnwellConfig>();
    if (!is_valid_utf8(**text)) return err("Failed to read " + path.string() + ": stream did not contain valid UTF-8");
    auto parsed = parse_workspace_tarnwell_config(**text);
    if (!parsed) return err("Failed to parse " + path.string() + ": " + parsed.error());
    return std::optional<WorkspaceTarnwellConfig>(std::move(*parsed));
}

Result<WorkspaceTarnwellConfig> read_workspace_tarnwell(const std::string& workspace_path) {
    auto dir = absolute_path_arg(workspace_path, "workspacePath");
    if (!dir) return err(dir.error());
    auto loaded = load_config(workspace_config_path(*dir));
    if (!loaded) return err(loaded.error());
    if (!*loaded) return builtin_config(*dir);
    return std::move(**loaded);
}

Result<ExecResult> write_workspace_tarnwell(const std::string& workspace_path, const WorkspaceTarnwellConfig& c) {
    auto dir = absolute_path_arg(workspace_path, "workspacePath");
    if (!dir) return err(dir.error());
    if (auto saved = save_workspace_config(*dir, c); !saved) return err(saved.error());
    return ExecResult{true, 0, "Wrote " + workspace_config_path(*dir).string(), ""};
}

Result<ExecResult> add_authorized_root(const std::string& workspace_path, const std::string& folder_path) {
    if (is_blank(workspace_path)) return err("workspacePath is required");
    std::string folder = trim_ws(folder_path);
    if (folder.empty()) return err("folderPath is required");
    auto dir = absolute_path_arg(workspace_path, "workspacePath");
    if (!dir) return err(dir.error());
    auto root = absolute_path_arg(folder, "folderPath");
    if (!root) return err(root.error());
    folder = *root;
    if (auto made = create_folders(fs::path(*dir) / ".opencode"); !made) return err(made.error());
    // A settings file that does not parse is left as it is: the user's text
    // is never replaced by a record holding only the new folder.
    auto loaded = load_config(workspace_config_path(*dir));
    if (!loaded) return err(loaded.error());
    WorkspaceTarnwellConfig c = *loaded ? std::move(**loaded) : builtin_config(*dir);
    if (std::find(c.authorized_roots.begin(), c.authorized_roots.end(), folder) == c.authorized_roots.end()) {
        c.authorized_roots.push_back(folder);
    }
    if (auto saved = save_workspace_config(*dir, c); !saved) return err(saved.error());
    return ExecResult{true, 0, "Updated authorizedRoots", ""};
}

}  // namespace corvina::workspace
