// Workspace configuration: the merged view, patches, the raw OpenCode file
// and MCP entries.
//
//   GET    /workspace/:w/config          {opencode, effectiveOpencode, tarnwell, tarnwellError?}
//          opencode = the project's files merged as OpenCode merges them (opencode.json,
//          then opencode.jsonc), opencodeSources = the file each top-level member lives in,
//          tarnwell = .opencode/tarnwell.json
//          (null, and tarnwellError says why, when that file does not parse),
//          effectiveOpencode = the global file with the project file merged over it
//   PATCH  /workspace/:w/config          {opencode?, tarnwell?, skills?, commands?, files?, mode?}
//   GET    /workspace/:w/opencode-config?scope=project|global[&file=opencode.json|opencode.jsonc]
//          {scope, path, exists, content, files}; files = the project's top files that exist
//   POST   /workspace/:w/opencode-config {scope, content, file?}: the text is stored as given
//          (comments kept) once it parses as a JSON object
//   DELETE /workspace/:w/opencode-config?scope=…
//   GET    /workspace/:w/mcp              {workspace, global}: [{name, config, source, disabledByTools}]
//   POST   /workspace/:w/mcp              {name, config} or {name, type, url|command, …}
//   DELETE /workspace/:w/mcp/:name
//   GET    /workspace/:w/events?since=N   configuration changes made through this server
//
// Merge rules of PATCH /config:
//   - each top-level opencode member goes to the file it lives in, a null
//     to every file holding it, a new member to the preferred file;
//   - objects merge key by key, recursively; a null value removes the key;
//     arrays, texts, numbers and booleans replace what was there;
//   - exception: when the patch carries opencode.permission, the result's
//     permission.external_directory is exactly the patch's (absent = removed),
//     because that map is always sent whole and a folder removed from it must
//     disappear;
//   - skills, commands and files are imported as by POST /import in "merge"
//     mode; any other top-level key is refused;
//   - nothing is written unless the whole patch is valid, and a configuration
//     file that does not parse is never overwritten.
#include "common/args.h"
#include "common/files.h"
#include "tarnwell-server/archive.h"
#include "tarnwell-server/blueprint.h"
#include "tarnwell-server/config_files.h"
#include "tarnwell-server/server.h"

#include <map>

namespace tarnwell {

namespace {

json effective_config(const json& project) {
    json merged = json::object();
    // An unreadable global file leaves the effective view to the project file.
    if (auto global_path = opencode_config_path(ConfigScope::global, "")) {
        if (auto global = read_config_object(*global_path)) merged = *global;
    }
    companion::merge_json(merged, project);
    return merged;
}

void get_config(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto project = read_project_config(w->path);
    if (!project) return reply_error(call, 422, "invalid_opencode_config", project.error());
    json sources = json::object();
    for (const auto& item : project->merged.items()) sources[item.key()] = *project->owner(item.key());
    json answer{{"opencode", project->merged},
                {"opencodeSources", sources},
                {"effectiveOpencode", effective_config(project->merged)},
                {"tarnwell", nullptr}};
    // A settings file that does not parse keeps only the forms that write it
    // from working; the user is told what is wrong with it.
    if (auto settings = read_settings(w->path)) {
        overlay_materialized(s, *w, *settings);
        answer["tarnwell"] = std::move(*settings);
    } else {
        answer["tarnwellError"] = settings.error();
    }
    reply(call, 200, answer);
}

void merge_opencode(json& target, const json& patch) {
    companion::merge_json(target, patch);
    auto perm = patch.find("permission");
    if (perm == patch.end() || !perm->is_object()) return;
    json& result = target["permission"];
    auto ext = perm->find("external_directory");
    if (ext != perm->end() && !ext->is_null()) {
        result["external_directory"] = *ext;
    } else {
        result.erase("external_directory");
    }
}

void patch_config(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    for (auto it = body->begin(); it != body->end(); ++it) {
        static const char* const known[] = {"opencode", "tarnwell", "skills", "commands", "files", "mode", "trust"};
        if (std::find(std::begin(known), std::end(known), it.key()) == std::end(known))
            return reply_error(call, 400, "invalid_request", "Unknown configuration section: " + it.key());
    }
    for (const char* key : {"opencode", "tarnwell"})
        if (body->contains(key) && !(*body)[key].is_object())
            return reply_error(call, 400, "invalid_request", std::string(key) + " must be an object");

    auto project = read_project_config(w->path);
    if (!project) return reply_error(call, 409, "invalid_opencode_config", project.error());
    auto preferred = opencode_config_path(ConfigScope::project, w->path);
    if (!preferred) return reply_error(call, 500, "config_unavailable", preferred.error());
    // The settings file is read only when the patch writes it.
    json settings = json::object();
    if (body->contains("tarnwell")) {
        auto current = read_settings(w->path);
        if (!current) return reply_error(call, 409, "invalid_workspace_config", current.error());
        settings = std::move(*current);
        companion::merge_json(settings, (*body)["tarnwell"]);
        if (auto problem = settings_problem(settings)) return reply_error(call, 400, "invalid_request", *problem);
    }
    // Each member goes to the file it lives in (a removal to every file
    // holding it); a new one to the project's preferred file.
    std::map<std::string, json> edited;
    if (body->contains("opencode")) {
        std::map<std::string, json> parts;
        for (const auto& item : (*body)["opencode"].items()) {
            if (item.value().is_null()) {
                for (const auto& [file, value] : project->files)
                    if (value.contains(item.key())) parts[file][item.key()] = nullptr;
                continue;
            }
            parts[project->owner(item.key()).value_or(preferred->filename().string())][item.key()] = item.value();
        }
        for (auto& [file, part] : parts) {
            json target = json::object();
            for (const auto& [name, value] : project->files)
                if (name == file) target = value;
            merge_opencode(target, part);
            edited[file] = std::move(target);
        }
    }

    json import_part = json::object();
    for (const char* key : {"skills", "commands", "files", "trust"})
        if (body->contains(key)) import_part[key] = (*body)[key];
    auto plan = plan_import(*w, import_part, /*replace=*/false);
    if (!plan) return reply_error(call, 400, "invalid_request", plan.error());
    if (auto missing = unagreed(*plan, import_part); !missing.empty()) return reply_consent_needed(call, *plan, missing);

    for (const auto& [file, value] : edited) {
        if (auto written = write_config_object(w->path / file, value); !written)
            return reply_error(call, 500, "write_failed", written.error());
        s.reloads.record(w->id, "config", file, "updated");
    }
    if (body->contains("tarnwell")) {
        if (auto written = write_settings(w->path, settings); !written)
            return reply_error(call, 500, "write_failed", written.error());
    }
    if (auto applied = apply_import(s, *w, *plan); !applied) return reply_error(call, 500, "write_failed", applied.error());
    get_config(call, s);
}

// The configuration file of `scope`; in the project a "file" choice names
// one of the two top files OpenCode reads.
Outcome<fs::path> project_file_choice(ConfigScope scope, const Workspace& w, const std::string& choice) {
    std::string file = companion::trim(choice);
    if (file.empty()) return opencode_config_path(scope, w.path);
    if (scope != ConfigScope::project || !is_project_config_name(file))
        return companion::fail("file must be opencode.json or opencode.jsonc of the project");
    return w.path / file;
}

// The top configuration files of the project that exist, in OpenCode's order.
json existing_project_files(const Workspace& w) {
    json files = json::array();
    std::error_code ec;
    for (const char* name : kProjectConfigNames)
        if (fs::exists(fs::symlink_status(w.path / name, ec))) files.push_back(name);
    return files;
}

struct ScopedFile {
    Workspace workspace;
    fs::path path;
};

// The workspace and its OpenCode configuration file of the "scope" query
// (default "project"); answers the error and gives nothing otherwise.
std::optional<ScopedFile> scoped_file_of(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return std::nullopt;
    std::string text = call.query("scope");
    if (text.empty()) text = "project";
    auto scope = parse_scope(text);
    if (!scope) {
        reply_error(call, 400, "invalid_request", scope.error());
        return std::nullopt;
    }
    auto path = project_file_choice(*scope, *w, call.query("file"));
    if (!path) {
        reply_error(call, 400, "invalid_request", path.error());
        return std::nullopt;
    }
    return ScopedFile{*w, *path};
}

void read_opencode_file(Call& call, Services& s) {
    auto scoped = scoped_file_of(call, s);
    if (!scoped) return;
    const fs::path& path = scoped->path;
    auto file = read_config_file(path);
    if (!file) return reply_error(call, 500, "read_failed", file.error());
    reply(call, 200,
          json{{"scope", companion::trim(call.query("scope").empty() ? "project" : call.query("scope"))},
               {"path", path.string()},
               {"exists", file->exists},
               {"content", file->exists ? json(file->text) : json(nullptr)},
               {"files", existing_project_files(scoped->workspace)}});
}

void write_opencode_file(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    auto scope = parse_scope(companion::text_or(*body, "scope", "project"));
    if (!scope) return reply_error(call, 400, "invalid_request", scope.error());
    auto content = body->find("content");
    if (content == body->end() || !content->is_string()) return reply_error(call, 400, "invalid_request", "content must be a text");
    auto parsed = companion::parse_jsonc(content->get<std::string>());
    if (!parsed || !parsed->is_object())
        return reply_error(call, 400, "invalid_config", "content must be a JSON object (comments allowed)");
    auto path = project_file_choice(*scope, *w, companion::text_or(*body, "file"));
    if (!path) return reply_error(call, 400, "invalid_request", path.error());
    if (auto written = companion::write_file_atomic(*path, content->get<std::string>(), 0644); !written)
        return reply_error(call, 500, "write_failed", written.error());
    s.reloads.record(w->id, "config", path->filename().string(), "updated");
    reply(call, 200, json{{"ok", true}, {"path", path->string()}, {"bytes", content->get<std::string>().size()}});
}

void delete_opencode_file(Call& call, Services& s) {
    auto scoped = scoped_file_of(call, s);
    if (!scoped) return;
    const fs::path& path = scoped->path;
    std::error_code ec;
    bool removed = fs::remove(path, ec);
    if (ec) return reply_error(call, 500, "delete_failed", "Failed to delete " + path.string() + ": " + ec.message());
    if (removed) s.reloads.record(scoped->workspace.id, "config", path.filename().string(), "removed");
    reply(call, 200, json{{"ok", true}, {"path", path.string()}, {"removed", removed}});
}

void events(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    uint64_t since = 0;
    std::string text = call.query("since");
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 19)
        since = std::stoull(text);
    reply(call, 200, s.reloads.since(w->id, since));
}

}  // namespace

void add_config_routes(Router& r, Services& s) {
    r.add("GET", "/workspace/:w/config", [&s](Call& c) { get_config(c, s); });
    r.add("PATCH", "/workspace/:w/config", [&s](Call& c) { patch_config(c, s); });
    r.add("GET", "/workspace/:w/opencode-config", [&s](Call& c) { read_opencode_file(c, s); });
    r.add("POST", "/workspace/:w/opencode-config", [&s](Call& c) { write_opencode_file(c, s); });
    r.add("DELETE", "/workspace/:w/opencode-config", [&s](Call& c) { delete_opencode_file(c, s); });
    r.add("GET", "/workspace/:w/events", [&s](Call& c) { events(c, s); });
    add_mcp_routes(r, s);
}

}  // namespace tarnwell
