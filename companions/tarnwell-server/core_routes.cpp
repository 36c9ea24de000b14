// Health, tokens, server status and the workspace list.
//
//   GET    /health                          {ok, service, version, workspaceCount} (public)
//   POST   /tokens                          host token in X-Tarnwell-Host-Token; body
//                                           {scope "owner"|"collaborator", label?} ->
//                                           {token, scope, label, createdAt}
//   GET    /status, /capabilities, /runtime/versions
//   GET    /workspaces                      {items, activeId}
//   POST   /workspaces/:w/activate          {ok, activeId}
//   PATCH  /workspaces/:w/display-name      {displayName} -> {item}
//   DELETE /workspaces/:w                   {ok}: stops serving it; no file is touched
//   GET    /relaywick/health                the router's own /health answer, relayed
//                                           (a workspace's own view: messaging_routes.cpp)
#include "common/args.h"
#include "common/http.h"
#include "tarnwell-server/proxy.h"
#include "tarnwell-server/server.h"

namespace tarnwell {

namespace {

// The fault switches apply in a fixed order: the delay, then 500, then 503, so a caller sees 500
// when both failures are set. The unhealthy switch is different: the status stays 200 and only
// "ok" turns false, so a client has to read the body to notice it.
void health(Call& call, Services& s) {
    companion::delay_health(s.faults);
    if (s.faults.health_500) return reply(call, 500, json{{"ok", false}, {"error", "health failure (fault switch)"}});
    if (companion::health_unavailable(s.faults))
        return reply(call, 503, json{{"ok", false}, {"error", "starting (fault switch)"}});
    reply(call, 200,
          json{{"ok", !s.faults.unhealthy},
               {"service", "tarnwell-server"},
               {"version", CORVINA_COMPANION_VERSION},
               {"workspaceCount", s.workspaces.size()}});
}

// The host token is checked before the fault switch and the body, so a caller without a valid one
// gets 401 or 403 whatever the other two hold. A missing header is 401, a wrong value 403.
void issue_token(Call& call, Services& s) {
    if (!call.req.has_header("X-Tarnwell-Host-Token"))
        return reply_error(call, 401, "host_token_required", "X-Tarnwell-Host-Token is required");
    if (!s.tokens.is_host_token(call.req.get_header_value("X-Tarnwell-Host-Token")))
        return reply_error(call, 403, "forbidden", "The host token is not valid");
    if (s.faults.refuse_tokens)
        return reply_error(call, 503, "tokens_unavailable", "Token issuing is switched off (fault switch)");
    auto body = body_object(call);
    if (!body) return;
    // An absent scope asks for an owner token; a collaborator token has to be requested by name.
    // Any other text is refused, not mapped to one of the two.
    std::string scope = companion::text_or(*body, "scope", "owner");
    if (scope != "owner" && scope != "collaborator")
        return reply_error(call, 400, "invalid_request", "scope must be \"owner\" or \"collaborator\"");
    std::string label = companion::trim(companion::text_or(*body, "label"));
    // A long label is shortened, not refused. Trimming comes first so that outer spaces do not use
    // up the 200 bytes.
    if (label.size() > 200) label.resize(200);
    reply(call, 200, s.tokens.issue(scope, label));
}

// Built from the settings alone, without calling OpenCode: "authenticated" says that a user name
// and a password are both set, not that OpenCode accepts them. The reply carries neither of them.
json opencode_summary(const Services& s) {
    return json{{"configured", !s.config.opencode_base_url.empty()},
                {"directory", s.config.opencode_directory.empty() ? json(nullptr) : json(s.config.opencode_directory)},
                {"authenticated", !s.config.opencode_username.empty() && !s.config.opencode_password.empty()}};
}

void status(Call& call, Services& s) {
    // There may be no active workspace, in which case activeId is null. The health port is
    // optional in the same way and is read only when set.
    auto active = s.workspaces.active();
    reply(call, 200,
          json{{"ok", true},
               {"version", CORVINA_COMPANION_VERSION},
               {"approval", s.config.approval},
               {"workspaceCount", s.workspaces.size()},
               {"activeId", active ? json(active->id) : json(nullptr)},
               {"opencode", opencode_summary(s)},
               {"relaywick", {{"healthPort", s.config.relaywick_health_port ? json(*s.config.relaywick_health_port) : json(nullptr)}}},
               {"scheduler", {{"configured", s.config.scheduler.contains("command")}}}});
}

// Only opencodeProxy and relaywick follow the configuration; the other flags are constants that
// must be edited by hand when a feature comes or goes. "scheduler" is therefore true here even
// when /status reports it as not configured.
void capabilities(Call& call, Services& s) {
    reply(call, 200,
          json{{"version", CORVINA_COMPANION_VERSION},
               {"approval", s.config.approval},
               {"features",
                {{"workspaces", true}, {"config", true}, {"skills", true}, {"commands", true}, {"mcp", true},
                 {"files", true}, {"inbox", true}, {"artifacts", true}, {"export", true}, {"import", true},
                 {"share", true}, {"opencodeProxy", !s.config.opencode_base_url.empty()},
                 {"relaywick", s.config.relaywick_health_port.has_value()}, {"scheduler", true},
                 {"plugins", false}, {"agents", false}, {"audit", false}}}});
}

void runtime_versions(Call& call, Services& s) {
    // Stays null when the call fails, the status is not 200 or the body does not parse. The reply
    // is still 200, since this server's own version is known either way.
    json opencode = nullptr;
    auto answer = call_opencode(s, "GET", "/global/health", "");
    if (answer && answer->status == 200) {
        auto body = companion::parse_json(answer->body);
        if (body) opencode = companion::text_or(*body, "version");
    }
    reply(call, 200, json{{"tarnwellServer", CORVINA_COMPANION_VERSION}, {"opencode", opencode}});
}

void relaywick_health(Call& call, Services& s) {
    // The router's status is passed on with its body, so a 503 there is a 503 here. When there is
    // no answer to relay, this handler sends nothing itself and relies on relaywick_health_of,
    // which is given the call, to have replied.
    if (auto health = relaywick_health_of(call, s)) reply(call, health->status, health->body);
}

void activate(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    s.workspaces.activate(w->id);
    reply(call, 200, json{{"ok", true}, {"activeId", w->id}});
}

void display_name(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto body = body_object(call);
    if (!body) return;
    auto it = body->find("displayName");
    // A missing displayName is an error, so a misspelt key cannot clear the name by accident;
    // clearing takes an explicit null or a blank text.
    if (it == body->end() || !(it->is_string() || it->is_null()))
        return reply_error(call, 400, "invalid_request", "displayName must be a text or null");
    // null and "   " both become an empty name, while " Docs " is stored as "Docs".
    std::string name = it->is_string() ? companion::trim(it->get<std::string>()) : "";
    s.workspaces.set_display_name(w->id, name);
    // Looked up again after the change, so that the reply is built from the updated entry.
    auto updated = s.workspaces.find(w->id);
    reply(call, 200, json{{"item", updated->to_json(s.workspaces.active()->id == w->id)}});
}

void remove(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    // The reply does not say which workspace is active afterwards; a client that needs to know
    // asks GET /workspaces or /status.
    s.workspaces.remove(w->id);
    reply(call, 200, json{{"ok", true}});
}

}  // namespace

// The handlers capture s by reference and run long after this function returns, so the Services
// object must outlive the router.
void add_core_routes(Router& r, Services& s) {
    r.add("GET", "/health", [&s](Call& c) { health(c, s); });
    r.add("POST", "/tokens", [&s](Call& c) { issue_token(c, s); });
    r.add("GET", "/status", [&s](Call& c) { status(c, s); });
    r.add("GET", "/capabilities", [&s](Call& c) { capabilities(c, s); });
    r.add("GET", "/runtime/versions", [&s](Call& c) { runtime_versions(c, s); });
    r.add("GET", "/workspaces", [&s](Call& c) { reply(c, 200, s.workspaces.list_json()); });
    r.add("POST", "/workspaces/:w/activate", [&s](Call& c) { activate(c, s); });
    r.add("PATCH", "/workspaces/:w/display-name", [&s](Call& c) { display_name(c, s); });
    r.add("DELETE", "/workspaces/:w", [&s](Call& c) { remove(c, s); });
    r.add("GET", "/relaywick/health", [&s](Call& c) { relaywick_health(c, s); });
}

}  // namespace tarnwell
