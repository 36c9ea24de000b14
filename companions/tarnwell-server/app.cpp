/*
 * Sends every HTTP method the server registers into one dispatch function, so the CORS and token
 * checks are written once and not in each route. The constructor fills the route table, and
 * install() then points catch-all handlers at dispatch(). A request passes in order through CORS,
 * removal of the workspace prefix, the token check, the workspace lookup and finally the proxy or
 * the route table. Each step that refuses writes its own error answer and ends the request there.
 */
#include "tarnwell-server/app.h"

#include "common/http.h"
#include "tarnwell-server/blueprint.h"
#include "tarnwell-server/proxy.h"

#include <cstdio>

namespace tarnwell {

namespace {

// Judges the segments left after dispatch() has removed a workspace prefix, so "/w/<id>/health" is
// public too. The third segment under "b" is not compared: a new three-segment GET route there
// would need no token either.
bool is_public(const std::string& method, const std::vector<std::string>& segments) {
    if (method == "GET" || method == "HEAD") {
        if (segments.size() == 1 && segments[0] == "health") return true;
        if (segments.size() >= 2 && segments.size() <= 3 && segments[0] == "b") return true;
    }
    return method == "POST" && segments.size() == 1 && segments[0] == "tokens";
}

// The raw target without its first `count` path segments.
std::string target_after(const std::string& target, size_t count) {
    // Works on the raw target so that the query and any percent-encoding stay as sent. Each round
    // skips one run of slashes and one segment, stopping at "?".
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        while (pos < target.size() && target[pos] == '/') ++pos;
        while (pos < target.size() && target[pos] != '/' && target[pos] != '?') ++pos;
    }
    std::string rest = target.substr(pos);
    // The result must start with a slash: "/opencode?x=1" with count 1 leaves "?x=1" and becomes
    // "/?x=1".
    if (rest.empty() || rest[0] == '?') rest = "/" + rest;
    return rest;
}

}  // namespace

// Services is held by reference here and by route handlers, so it must outlive this object.
App::App(Services& services) : m_services(services), m_cors(services.config.cors) {
    add_core_routes(m_router, services);
    add_config_routes(m_router, services);
    add_skill_routes(m_router, services);
    add_mcp_routes(m_router, services);
    add_file_routes(m_router, services);
    add_archive_routes(m_router, services);
    add_blueprint_routes(m_router, services);
    add_scheduler_routes(m_router, services);
    add_messaging_routes(m_router, services);
    add_upstream_routes(m_router, services);
}

// The handlers capture this object, which must therefore stay in place while the server runs.
// httplib passes HEAD requests to the GET handlers.
void App::install(httplib::Server& server) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        try {
            dispatch(req, res);
        } catch (const std::exception& e) {
            // The exception's text goes to the log only; the client gets a fixed message.
            std::fprintf(stderr, "tarnwell-server: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
            companion::reply_error(res, 500, "internal_error", "The server could not complete the request");
        }
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
}

// A host token that is not accepted does not end the check, as the bearer token is still tried. On
// false the 401 is already written, so the caller just returns.
bool App::authorized(const httplib::Request& req, httplib::Response& res) const {
    if (req.has_header("X-Tarnwell-Host-Token") &&
        m_services.tokens.is_host_token(req.get_header_value("X-Tarnwell-Host-Token")))
        return true;
    auto token = companion::bearer_token(req);
    if (token && m_services.tokens.accepts_bearer(*token)) return true;
    companion::reply_error(res, 401, "unauthorized", token ? "The access token is not valid" : "An access token is required");
    return false;
}

void App::dispatch(const httplib::Request& req, httplib::Response& res) {
    m_cors.apply(req, res);
    // Browsers send preflights without credentials, so this must come before the token check.
    if (req.method == "OPTIONS") {
        res.status = 204;
        return;
    }
    auto segments = split_target(req.target);
    size_t prefix = 0;
    std::string scoped;
    if (segments.size() >= 2 && segments[0] == "w") {
        scoped = segments[1];
        prefix = 2;
        segments.erase(segments.begin(), segments.begin() + 2);
    }
    if (!is_public(req.method, segments) && !authorized(req, res)) return;
    std::optional<Workspace> scope;
    if (!scoped.empty()) {
        scope = m_services.workspaces.find(scoped);
        if (!scope) return companion::reply_error(res, 404, "workspace_not_found", "No workspace with id " + scoped);
    }
    if (!segments.empty() && segments[0] == "opencode") {
        // A workspace named in the path wins over the active one; the configured directory serves
        // when there is neither.
        if (!scope) scope = m_services.workspaces.active();
        std::string directory = scope ? scope->path.string() : m_services.config.opencode_directory;
        // The extra 1 drops "opencode" itself: "/w/ws_1/opencode/session" has prefix 2, loses
        // three segments and is forwarded as "/session".
        return forward_to_opencode(m_services, req, res, target_after(req.target, prefix + 1), directory);
    }
    Call call{req, res, {}, scoped};
    bool path_known = false;
    const Route* route = m_router.match(req.method, segments, call.params, path_known);
    if (!route) {
        if (path_known) return companion::reply_error(res, 405, "method_not_allowed", "Method not allowed for this path");
        return companion::reply_error(res, 404, "not_found", "No such endpoint");
    }
    route->handler(call);
}

}  // namespace tarnwell
