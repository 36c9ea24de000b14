// Operations the server carries out through OpenCode, and the operations of
// the full server interface that this server does not offer yet (they answer
// 501 {code "not_implemented"} so a caller learns it plainly).
//
//   DELETE /workspace/:w/sessions/:session   OpenCode's DELETE /session/<id>, relayed
//   POST   /workspace/:w/engine/reload       OpenCode drops its instance of the folder,
//                                            so the next request loads the configuration anew
//   DELETE /workspace/:w/mcp/:name/auth      OpenCode's DELETE /mcp/<name>/auth, relayed
#include "common/files.h"
#include "common/http.h"
#include "tarnwell-server/proxy.h"
#include "tarnwell-server/server.h"

namespace tarnwell {

namespace {

void relay(Call& call, Services& s, const std::string& method, const std::string& target) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto answer = call_opencode(s, method, target, w->path.string());
    if (!answer) return reply_error(call, 502, "opencode_unreachable", answer.error());
    auto body = companion::parse_json(answer->body.empty() ? "null" : answer->body);
    reply(call, answer->status, body ? *body : json(answer->body));
}

void reload_engine(Call& call, Services& s) {
    auto w = workspace_of(call, s);
    if (!w) return;
    auto answer = call_opencode(s, "POST", "/instance/dispose", w->path.string());
    if (!answer) return reply_error(call, 502, "opencode_unreachable", answer.error());
    if (answer->status < 200 || answer->status >= 300)
        return reply_error(call, 502, "reload_failed", "OpenCode answered " + std::to_string(answer->status));
    s.reloads.record(w->id, "engine", "opencode", "reloaded");
    reply(call, 200, json{{"ok", true}, {"reloadedAt", companion::now_ms()}});
}

void not_implemented(Call& call) {
    reply_error(call, 501, "not_implemented", "This server does not offer " + call.req.method + " " + call.req.path + " yet");
}

}  // namespace

void add_upstream_routes(Router& r, Services& s) {
    r.add("DELETE", "/workspace/:w/sessions/:session", [&s](Call& c) {
        relay(c, s, "DELETE", "/session/" + companion::percent_encode(c.param("session")));
    });
    r.add("POST", "/workspace/:w/engine/reload", [&s](Call& c) { reload_engine(c, s); });
    r.add("DELETE", "/workspace/:w/mcp/:name/auth", [&s](Call& c) {
        relay(c, s, "DELETE", "/mcp/" + companion::percent_encode(c.param("name")) + "/auth");
    });
    static const std::pair<const char*, const char*> later[] = {
        {"POST", "/workspaces/local"},
        {"GET", "/workspace/:w/governance-state"},
        {"POST", "/workspace/:w/governance-state"},
        {"GET", "/workspace/:w/plugins"},
        {"POST", "/workspace/:w/plugins"},
        {"DELETE", "/workspace/:w/plugins/:name"},
        {"POST", "/workspace/:w/plugins/governance-sync"},
        {"GET", "/workspace/:w/agents"},
        {"POST", "/workspace/:w/agents"},
        {"DELETE", "/workspace/:w/agents/:name"},
        {"GET", "/workspace/:w/audit"},
        {"GET", "/relaywick/bindings"},
        {"GET", "/relaywick/identities/:channel"},
        {"POST", "/relaywick/send"},
        {"GET", "/workspace/:w/relaywick/:what"},
        {"POST", "/workspace/:w/relaywick/:what"},
        {"PATCH", "/workspace/:w/relaywick/identities/:channel/:id/enabled"},
        {"GET", "/workspace/:w/relaywick/debug/:channel"},
    };
    for (const auto& [method, pattern] : later) r.add(method, pattern, [](Call& c) { not_implemented(c); });
}

}  // namespace tarnwell
