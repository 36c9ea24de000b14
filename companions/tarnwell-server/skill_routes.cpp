// Skills and commands of a workspace (folders in skills.h).
//
//   GET    /workspace/:w/skills?includeGlobal=true        {items: [skill]}
//   GET    /workspace/:w/skills/:name?scope=&includeGlobal= {item, content}
//   POST   /workspace/:w/skills   {name?, content, description?, scope?}
//                                 or a bundle {name, files: [{path, content}], replace}
//          the name defaults to the front matter's "name"
//   DELETE /workspace/:w/skills/:name?scope=project|global
//   GET    /workspace/:w/commands?scope=workspace|global   {items}
//   POST   /workspace/:w/commands {name, template, description?, agent?, model?, subtask?, scope?}
//   DELETE /workspace/:w/commands/:name?scope=
// Every change is noted for GET /workspace/:w/events.
#include "common/args.h"
#include "common/files.h"
#include "tarnwell-server/server.h"
#include "tarnwell-server/skills.h"

namespace tarnwell {

namespace {

// The value must be exactly "true"; "1" or "TRUE" counts as no.
bool wants_global(const Call& call) { return call.query("includeGlobal") == "true"; }

// Project skills come first and global ones follow as a second group, so the whole list is not
// sorted by name. A name present in both scopes appears twice, told apart by its scope field.
void list(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    json items = json::array();
    for (const auto& skill : list_skills(ConfigScope::project, w->path)) items.push_back(skill_json(skill, w->path));
    if (wants_global(call))
        for (const auto& skill : list_skills(ConfigScope::global, w->path)) items.push_back(skill_json(skill, w->path));
    reply(call, 200, json{{"items", items}});
}

// A given scope is the one place searched, and includeGlobal is then ignored. Without it the
// project is searched first, so a project skill hides a global one of the same name.
void get(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    std::vector<ConfigScope> scopes;
    if (!call.query("scope").empty()) {
        auto scope = parse_scope(call.query("scope"));
        if (!scope) return reply_error(call, 400, "invalid_request", scope.error());
        scopes.push_back(*scope);
    } else {
        scopes.push_back(ConfigScope::project);
        if (wants_global(call)) scopes.push_back(ConfigScope::global);
    }
    for (auto scope : scopes) {
        auto skill = find_skill(scope, w->path, call.param("name"));
        // find_skill also gives nothing for a malformed name, so that ends in the 404 below and
        // not in a 400.
        if (!skill) continue;
        auto text = companion::read_file_if_exists(skill->file);
        // The file was there a moment ago, so failing to get its text is reported as a server
        // error and the search does not go on to the next scope.
        if (!text || !*text) return reply_error(call, 500, "read_failed", "Failed to read " + skill->file.string());
        return reply(call, 200, json{{"item", skill_json(*skill, w->path)}, {"content", **text}});
    }
    reply_error(call, 404, "skill_not_found", "Skill not found: " + call.param("name"));
}

// Checks the shape of the list alone; write_skill_bundle checks the paths against the skill's
// folder and refuses an empty list. One bad entry refuses the whole bundle before anything is
// written.
Outcome<std::vector<BundleFile>> bundle_files(const json& files) {
    std::vector<BundleFile> out;
    if (!files.is_array()) return companion::fail("files must be a list");
    for (const auto& f : files) {
        std::string path = companion::trim(companion::text_or(f, "path"));
        // The end iterator stands both for an entry that is not an object and for a missing key,
        // so one test below covers the two. An empty text is accepted as content.
        auto content = f.is_object() ? f.find("content") : f.end();
        if (path.empty() || content == f.end() || !content->is_string())
            return companion::fail("every file needs a path and a text content");
        out.push_back(BundleFile{path, content->get<std::string>()});
    }
    return out;
}

// A body with "files" is written as a bundle, and "content" is then ignored; otherwise "content"
// becomes the skill's SKILL.md. Both ways end in the same error check, event and reply.
void upsert(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    auto scope = parse_scope(companion::text_or(*body, "scope", "project"));
    if (!scope) return reply_error(call, 400, "invalid_request", scope.error());
    bool existed = false;
    // Both branches replace this failure before it is tested.
    Outcome<SkillInfo> written = companion::fail("");
    if (body->contains("files")) {
        auto files = bundle_files((*body)["files"]);
        if (!files) return reply_error(call, 400, "invalid_request", files.error());
        std::string name = companion::text_or(*body, "name");
        // This must be asked before the write: afterwards the skill would be found in either case,
        // and the event would say "updated" for a new one.
        existed = find_skill(*scope, w->path, name).has_value();
        written = write_skill_bundle(*scope, w->path, name, *files, companion::bool_or(*body, "replace", false));
    } else {
        std::string content = companion::text_or(*body, "content");
        if (companion::trim(content).empty()) return reply_error(call, 400, "invalid_request", "content is required");
        std::string name = companion::trim(companion::text_or(*body, "name"));
        // A name in the body wins over the one in the front matter. If neither gives one, the
        // empty name goes on to write_skill, whose name check refuses it.
        if (name.empty()) name = companion::text_or(front_matter(content), "name");
        existed = find_skill(*scope, w->path, name).has_value();
        written = write_skill(*scope, w->path, name, content);
    }
    if (!written) return reply_error(call, 400, "invalid_request", written.error());
    // The event is noted after the write has succeeded, under the name that was checked and
    // trimmed, which is also the folder's name.
    s.reloads.record(w->id, "skill", written->name, existed ? "updated" : "added");
    reply(call, 200, json{{"ok", true}, {"item", skill_json(*written, w->path)}});
}

void remove(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto scope = parse_scope(call.query("scope").empty() ? "project" : call.query("scope"));
    if (!scope) return reply_error(call, 400, "invalid_request", scope.error());
    auto removed = delete_skill(*scope, w->path, call.param("name"));
    if (!removed) return reply_error(call, 400, "invalid_request", removed.error());
    // The result has two levels: a failure (bad name, link, failed removal) was answered with 400
    // above, while a plain false means there was no such skill. Nothing is recorded in either
    // case.
    if (!*removed) return reply_error(call, 404, "skill_not_found", "Skill not found: " + call.param("name"));
    s.reloads.record(w->id, "skill", call.param("name"), "removed");
    reply(call, 200, json{{"ok", true}, {"removed", call.param("name")}});
}

void list_cmds(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    // An absent scope can be passed on as it is, because parse_command_scope reads an empty text
    // as the workspace. The skill routes put in "project" themselves.
    auto scope = parse_command_scope(call.query("scope"));
    if (!scope) return reply_error(call, 400, "invalid_request", scope.error());
    json items = json::array();
    for (auto& c : list_commands(*scope, w->path)) items.push_back(std::move(c));
    reply(call, 200, json{{"items", items}});
}

void upsert_cmd(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    auto scope = parse_command_scope(companion::text_or(*body, "scope"));
    if (!scope) return reply_error(call, 400, "invalid_request", scope.error());
    // The body is passed whole, since write_command checks the fields itself and writes nothing
    // when one is wrong.
    auto written = write_command(*scope, w->path, *body);
    if (!written) return reply_error(call, 400, "invalid_request", written.error());
    // The event says "updated" for new and overwritten commands alike; no lookup is made
    // beforehand.
    s.reloads.record(w->id, "command", (*written)["name"], "updated");
    reply(call, 200, json{{"ok", true}, {"item", *written}});
}

void remove_cmd(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto scope = parse_command_scope(call.query("scope"));
    if (!scope) return reply_error(call, 400, "invalid_request", scope.error());
    auto removed = delete_command(*scope, w->path, call.param("name"));
    if (!removed) return reply_error(call, 400, "invalid_request", removed.error());
    // As with skills, false means that no such command file exists, and is kept apart from a
    // failure.
    if (!*removed) return reply_error(call, 404, "command_not_found", "Command not found: " + call.param("name"));
    s.reloads.record(w->id, "command", call.param("name"), "removed");
    reply(call, 200, json{{"ok", true}, {"removed", call.param("name")}});
}

}  // namespace

// The handlers keep a reference to the services, so these must outlive the router.
void add_skill_routes(Router& r, Services& s) {
    r.add("GET", "/workspace/:w/skills", [&s](Call& c) { list(c, s); });
    r.add("GET", "/workspace/:w/skills/:name", [&s](Call& c) { get(c, s); });
    r.add("POST", "/workspace/:w/skills", [&s](Call& c) { upsert(c, s); });
    r.add("DELETE", "/workspace/:w/skills/:name", [&s](Call& c) { remove(c, s); });
    r.add("GET", "/workspace/:w/commands", [&s](Call& c) { list_cmds(c, s); });
    r.add("POST", "/workspace/:w/commands", [&s](Call& c) { upsert_cmd(c, s); });
    r.add("DELETE", "/workspace/:w/commands/:name", [&s](Call& c) { remove_cmd(c, s); });
}

}  // namespace tarnwell
