/*
 * Serves the materialise request and puts its stored result into a settings object. A request
 * flows from the workspace's settings to a cleaned list of templates, which is matched by template
 * id against the saved record. Each recorded session is then checked with OpenCode and kept or
 * made again, and the outcome is written to disk before the reply goes out. The record file is the
 * state shared between requests, and one mutex covers its whole read, compare and write cycle in
 * the materialise path. Failures of OpenCode calls travel up as Outcome errors and become a 502
 * reply.
 */
#include "tarnwell-server/blueprint.h"

#include "common/args.h"
#include "common/files.h"
#include "common/http.h"
#include "tarnwell-server/config_files.h"
#include "tarnwell-server/proxy.h"

#include <cstdio>
#include <map>
#include <optional>
#include <mutex>
#include <set>

namespace tarnwell {

namespace {

struct TemplateMessage {
    std::string role, text;
};

struct TemplateSession {
    std::string id, title;
    std::vector<TemplateMessage> messages;
    bool open_on_first_load = false;
};

// A missing key, a value that is not a string and a blank string all come back as "", so callers
// need only test for empty.
std::string trimmed_text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? companion::trim(it->get<std::string>()) : "";
}

std::string lower(std::string text) {
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast to unsigned char first.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The template sessions as the interface reads them: positions from 1 name
// entries without an id; entries without title and messages are dropped,
// and so is a later entry repeating an id.
std::vector<TemplateSession> template_sessions(const json& settings) {
    std::vector<TemplateSession> out;
    auto blueprint = settings.find("blueprint");
    if (blueprint == settings.end() || !blueprint->is_object()) return out;
    auto sessions = blueprint->find("sessions");
    if (sessions == blueprint->end() || !sessions->is_array()) return out;
    std::set<std::string> seen;
    for (size_t i = 0; i < sessions->size(); ++i) {
        const json& entry = (*sessions)[i];
        if (!entry.is_object()) continue;
        TemplateSession t;
        t.id = trimmed_text(entry, "id");
        // The number is the place in the raw array, counting entries that are skipped. With ["x",
        // {messages only}] the second entry gets the id "template-session-2", while
        // create_session, which counts the kept templates, titles it "Template session 1".
        if (t.id.empty()) t.id = "template-session-" + std::to_string(i + 1);
        t.title = trimmed_text(entry, "title");
        if (auto messages = entry.find("messages"); messages != entry.end() && messages->is_array()) {
            for (const auto& m : *messages) {
                if (!m.is_object()) continue;
                std::string text = trimmed_text(m, "text");
                if (text.empty()) continue;
                // Whatever is not "user" in some letter case, a missing role included, counts as
                // "assistant".
                t.messages.push_back({lower(trimmed_text(m, "role")) == "user" ? "user" : "assistant", text});
            }
        }
        auto flag = entry.find("openOnFirstLoad");
        // Only a JSON boolean true sets the flag; the string "true" or the number 1 leaves it
        // false.
        t.open_on_first_load = flag != entry.end() && flag->is_boolean() && flag->get<bool>();
        if (t.title.empty() && t.messages.empty()) continue;
        // This test comes after the drop of empty entries, so an empty entry does not use up its
        // id for a later one.
        if (!seen.insert(t.id).second) continue;
        out.push_back(std::move(t));
    }
    return out;
}

// One lock for all workspaces, held during the calls to OpenCode as well, so a slow answer delays
// other materialise requests.
std::mutex g_materialize_mutex;

fs::path record_path(const Services& s, const std::string& workspace_id) {
    return s.config.data_dir / "blueprints" / (workspace_id + ".json");
}

// {hydratedAt, items}; nothing when there is no usable record.
std::optional<json> read_record(const Services& s, const std::string& workspace_id) {
    auto file = companion::read_file_if_exists(record_path(s, workspace_id));
    // A failed read and an absent file both count as no record, without a message; only content of
    // the wrong shape is logged below.
    if (!file || !*file) return std::nullopt;
    auto parsed = companion::parse_json(**file);
    if (!parsed || !parsed->is_object() || !(*parsed)["items"].is_array()) {
        std::fprintf(stderr, "tarnwell-server: the template session record of %s is unreadable; it is made anew\n",
                     workspace_id.c_str());
        return std::nullopt;
    }
    return *parsed;
}

std::map<std::string, std::string> record_items(const std::optional<json>& record) {
    std::map<std::string, std::string> out;
    if (!record) return out;
    // The const [] of the JSON library needs the key to be present; read_record guarantees this by
    // returning only records with an "items" array. The entries themselves are not checked there,
    // so the loop checks them.
    for (const auto& item : (*record)["items"]) {
        if (!item.is_object()) continue;
        std::string template_id = trimmed_text(item, "templateId");
        std::string session_id = trimmed_text(item, "sessionId");
        // emplace keeps the first session when a template id occurs twice.
        if (!template_id.empty() && !session_id.empty()) out.emplace(template_id, session_id);
    }
    return out;
}

// Gives three results: true for a 2xx answer, false for 404 alone, and an error for the rest. A
// 500 must not read as "gone", or the caller would make a second session for a template that still
// has one.
Outcome<bool> session_exists(Services& s, const Workspace& w, const std::string& session_id) {
    auto answer = call_opencode(s, "GET", "/session/" + companion::percent_encode(session_id), w.path.string());
    if (!answer) return companion::fail(answer.error());
    if (answer->status == 404) return false;
    if (answer->status >= 200 && answer->status < 300) return true;
    return companion::fail("OpenCode answered " + std::to_string(answer->status) + " for session " + session_id);
}

Outcome<std::string> create_session(Services& s, const Workspace& w, const TemplateSession& t, size_t position) {
    std::string title = t.title.empty() ? "Template session " + std::to_string(position) : t.title;
    auto created = call_opencode(s, "POST", "/session", w.path.string(), companion::compact_json(json{{"title", title}}));
    if (!created) return companion::fail(created.error());
    auto body = companion::parse_json(created->body);
    std::string id = body && body->is_object() ? trimmed_text(*body, "id") : "";
    if (created->status < 200 || created->status >= 300 || id.empty())
        return companion::fail("OpenCode could not create a session (" + std::to_string(created->status) + ")");
    // Each message waits for the previous answer, which keeps the template's order; the first one
    // refused ends the whole creation with an error.
    for (const auto& m : t.messages) {
        json message{{"noReply", true}, {"parts", json::array({json{{"type", "text"}, {"text", m.text}}})}};
        auto stored = call_opencode(s, "POST", "/session/" + companion::percent_encode(id) + "/message", w.path.string(),
                                    companion::compact_json(message));
        if (!stored) return companion::fail(stored.error());
        if (stored->status < 200 || stored->status >= 300)
            return companion::fail("OpenCode did not store a template message (" + std::to_string(stored->status) + ")");
    }
    return id;
}

// Picks the first template flagged to open, or the first of the list when none is. Returns "" when
// there are no templates or the chosen one has no session in `made`.
std::string open_session_id(const std::vector<TemplateSession>& templates, const std::map<std::string, std::string>& made) {
    const TemplateSession* chosen = nullptr;
    for (const auto& t : templates)
        if (t.open_on_first_load) {
            chosen = &t;
            break;
        }
    if (!chosen && !templates.empty()) chosen = &templates.front();
    if (!chosen) return "";
    auto it = made.find(chosen->id);
    return it == made.end() ? "" : it->second;
}

// Follows template order, not the map's key order, and leaves out templates without a session.
json items_json(const std::vector<TemplateSession>& templates, const std::map<std::string, std::string>& made) {
    json items = json::array();
    for (const auto& t : templates)
        if (auto it = made.find(t.id); it != made.end()) items.push_back(json{{"sessionId", it->second}, {"templateId", t.id}});
    return items;
}

void materialize(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto settings = read_settings(w->path);
    if (!settings) return reply_error(call, 422, "invalid_workspace_config", settings.error());
    auto templates = template_sessions(*settings);
    // Must be taken before read_record and held until the write, otherwise two requests could both
    // find a template missing and both create it.
    std::lock_guard lock(g_materialize_mutex);
    auto previous = read_record(s, w->id);
    auto known = record_items(previous);
    std::map<std::string, std::string> made;
    int created = 0, existing = 0;
    std::string failure;
    for (size_t i = 0; i < templates.size() && failure.empty(); ++i) {
        const auto& t = templates[i];
        if (auto it = known.find(t.id); it != known.end()) {
            auto alive = session_exists(s, *w, it->second);
            if (!alive) {
                failure = alive.error();
                break;
            }
            if (*alive) {
                made[t.id] = it->second;
                ++existing;
                continue;
            }
        }
        auto id = create_session(s, *w, t, i + 1);
        if (!id) {
            failure = id.error();
            break;
        }
        made[t.id] = *id;
        ++created;
    }
    uint64_t hydrated_at = companion::now_ms();
    // After a full run the record holds current templates only, so entries of templates since
    // removed from the settings drop out.
    json record{{"hydratedAt", hydrated_at}, {"items", items_json(templates, made)}};
    if (!failure.empty()) {
        // Sessions made so far are kept; the next call reuses them.
        for (const auto& [template_id, session_id] : known)
            if (!made.count(template_id)) record["items"].push_back(json{{"sessionId", session_id}, {"templateId", template_id}});
        // A partial run keeps the time of the last complete one, or null if there was none.
        record["hydratedAt"] = previous ? (*previous)["hydratedAt"] : json(nullptr);
    }
    // A failure with nothing created leaves the file as it was. A complete run writes even when
    // all sessions existed, to store the new time.
    if (failure.empty() || created > 0) {
        if (auto written = companion::write_file_atomic(record_path(s, w->id), record.dump(2) + "\n"); !written)
            return reply_error(call, 500, "write_failed", written.error());
    }
    if (!failure.empty()) return reply_error(call, 502, "materialize_failed", failure);
    std::string open = open_session_id(templates, made);
    reply(call, 200,
          json{{"ok", true},
               {"created", created},
               {"existing", existing},
               {"openSessionId", open.empty() ? json(nullptr) : json(open)},
               {"hydratedAt", hydrated_at},
               {"items", record["items"]}});
}

}  // namespace

// Copies the items as recorded, without asking OpenCode whether the sessions still live or
// comparing them with the current templates.
void overlay_materialized(const Services& services, const Workspace& workspace, json& settings) {
    auto blueprint = settings.find("blueprint");
    if (blueprint == settings.end() || !blueprint->is_object()) return;
    auto record = read_record(services, workspace.id);
    if (!record) {
        // Without a local record the key is removed, so ids written in the workspace file are not
        // shown as this server's.
        blueprint->erase("materialized");
        return;
    }
    (*blueprint)["materialized"] = json{{"sessions", json{{"hydratedAt", (*record)["hydratedAt"]}, {"items", (*record)["items"]}}}};
}

void add_blueprint_routes(Router& r, Services& s) {
    // The handler keeps a reference to the services, so they must outlive the router.
    r.add("POST", "/workspace/:w/blueprint/sessions/materialize", [&s](Call& c) { materialize(c, s); });
}

}  // namespace tarnwell
