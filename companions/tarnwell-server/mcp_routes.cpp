// MCP server entries, kept under "mcp" in the project's OpenCode configuration
// (global entries are listed, never written). With opencode.json and
// opencode.jsonc side by side OpenCode merges both, so the list is the merged
// one and names each entry's "file" (the one whose entry wins); a save goes
// to the entry's file (or the "file" the request names, else the project's
// preferred file), and a removal takes the entry out of every file holding it.
//
// An entry is accepted when its name uses letters, digits, "_" and "-" (not
// starting with "-") and its config is
//   {type "remote", url http(s), headers? {text: text}, oauth? false|object,
//    timeout? > 0, enabled? boolean}  or
//   {type "local", command [text, …] (not empty), environment? {text: text},
//    timeout?, enabled?}.
// disabledByTools is true when the configuration's "tools" map switches the
// entry's tools off ("<name>_*": false).
#include "common/args.h"
#include "common/http.h"
#include "tarnwell-server/config_files.h"
#include "tarnwell-server/server.h"

namespace tarnwell {

namespace {

std::optional<std::string> name_problem(const std::string& name) {
    if (name.empty()) return "MCP server name is required";
    if (name[0] == '-') return "MCP server name must not start with '-'";
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return "MCP server name may only use letters, digits, '_' and '-'";
    if (name.size() > 100) return "MCP server name is too long";
    return std::nullopt;
}

bool text_map(const json& v) {
    if (!v.is_object()) return false;
    for (const auto& item : v.items())
        if (!item.value().is_string()) return false;
    return true;
}

std::optional<std::string> config_problem(const json& c) {
    if (!c.is_object()) return "config must be an object";
    std::string type = companion::text_or(c, "type");
    if (type == "remote") {
        auto url = companion::parse_url(companion::text_or(c, "url"));
        if (!url) return "a remote MCP server needs an http(s) url";
        if (c.contains("headers") && !text_map(c["headers"])) return "headers must map texts to texts";
        if (c.contains("oauth") && !(c["oauth"].is_object() || c["oauth"] == false)) return "oauth must be an object or false";
    } else if (type == "local") {
        auto cmd = c.find("command");
        if (cmd == c.end() || !cmd->is_array() || cmd->empty()) return "a local MCP server needs a command list";
        for (const auto& word : *cmd)
            if (!word.is_string() || companion::trim(word.get<std::string>()).empty())
                return "command must be a list of non-empty texts";
        if (c.contains("environment") && !text_map(c["environment"])) return "environment must map texts to texts";
    } else {
        return "type must be \"local\" or \"remote\"";
    }
    if (c.contains("timeout") && !(c["timeout"].is_number() && c["timeout"].get<double>() > 0))
        return "timeout must be a positive number";
    if (c.contains("enabled") && !c["enabled"].is_boolean()) return "enabled must be true or false";
    return std::nullopt;
}

json entries(const json& config, const char* source, const ProjectConfig* project = nullptr) {
    json out = json::array();
    auto mcp = config.find("mcp");
    if (mcp == config.end() || !mcp->is_object()) return out;
    const json* tools = companion::object_at(config, "tools");
    for (const auto& item : mcp->items()) {
        bool disabled = tools && tools->contains(item.key() + "_*") && (*tools)[item.key() + "_*"] == false;
        json entry{{"name", item.key()}, {"config", item.value()}, {"source", source}, {"disabledByTools", disabled}};
        if (project)
            if (auto file = project->mcp_owner(item.key())) entry["file"] = *file;
        out.push_back(std::move(entry));
    }
    return out;
}

void list(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto project = read_project_config(w->path);
    if (!project) return reply_error(call, 422, "invalid_opencode_config", project.error());
    json global = json::object();
    if (auto path = opencode_config_path(ConfigScope::global, w->path))
        if (auto g = read_config_object(*path)) global = *g;
    reply(call, 200, json{{"workspace", entries(project->merged, "config.project", &*project)}, {"global", entries(global, "config.global")}});
}

// The file a save of server `name` goes to: the one the request names, else
// the one holding the entry, else the project's preferred file.
Outcome<fs::path> save_target(const Workspace& w, const json& body, const std::string& name) {
    std::string file = companion::trim(companion::text_or(body, "file"));
    if (!file.empty()) {
        if (!is_project_config_name(file)) return companion::fail("file must be opencode.json or opencode.jsonc");
        return w.path / file;
    }
    auto project = read_project_config(w.path);
    if (!project) return companion::fail(project.error());
    if (auto owner = project->mcp_owner(name)) return w.path / *owner;
    return opencode_config_path(ConfigScope::project, w.path);
}

void add(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    std::string name = companion::trim(companion::text_or(*body, "name"));
    if (auto problem = name_problem(name)) return reply_error(call, 400, "invalid_request", *problem);
    json config = body->contains("config") ? (*body)["config"] : *body;
    if (!body->contains("config")) {
        config.erase("name");
        config.erase("file");
    }
    if (auto problem = config_problem(config)) return reply_error(call, 400, "invalid_request", *problem);
    auto path = save_target(*w, *body, name);
    if (!path) return reply_error(call, 409, "invalid_opencode_config", path.error());
    auto project = read_config_object(*path);
    if (!project) return reply_error(call, 409, "invalid_opencode_config", project.error());
    json& mcp = (*project)["mcp"];
    if (!mcp.is_object()) mcp = json::object();
    bool existed = mcp.contains(name);
    mcp[name] = config;
    if (auto written = write_config_object(*path, *project); !written)
        return reply_error(call, 500, "write_failed", written.error());
    s.reloads.record(w->id, "mcp", name, existed ? "updated" : "added");
    reply(call, 200, json{{"ok", true}, {"item", {{"name", name}, {"config", config}, {"source", "config.project"}, {"file", path->filename().string()}}}});
}

void remove(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    const std::string& name = call.param("name");
    auto project = read_project_config(w->path);
    if (!project) return reply_error(call, 409, "invalid_opencode_config", project.error());
    if (!project->mcp_owner(name))
        return reply_error(call, 404, "mcp_not_found", "No MCP server named " + name + " in the workspace configuration");
    // Gone from OpenCode's merged view means gone from every file holding it.
    for (auto& [file, value] : project->files) {
        auto mcp = value.find("mcp");
        if (mcp == value.end() || !mcp->is_object() || !mcp->contains(name)) continue;
        mcp->erase(name);
        // The last server gone: the member goes too, as it was before the first one was added.
        if (mcp->empty()) value.erase("mcp");
        if (auto written = write_config_object(w->path / file, value); !written)
            return reply_error(call, 500, "write_failed", written.error());
    }
    s.reloads.record(w->id, "mcp", name, "removed");
    reply(call, 200, json{{"ok", true}, {"removed", name}});
}

}  // namespace

void add_mcp_routes(Router& r, Services& s) {
    r.add("GET", "/workspace/:w/mcp", [&s](Call& c) { list(c, s); });
    r.add("POST", "/workspace/:w/mcp", [&s](Call& c) { add(c, s); });
    r.add("DELETE", "/workspace/:w/mcp/:name", [&s](Call& c) { remove(c, s); });
}

}  // namespace tarnwell
