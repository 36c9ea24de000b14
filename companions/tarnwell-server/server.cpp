/*
 * Holds the state that request handlers share and the helpers with which they answer. A handler
 * turns the route's id into a workspace, reads the body if it needs one, does its work and sends
 * the result through a reply helper. A lookup helper that gives nothing has already sent the
 * error, so its caller just returns. Workspaces, issued tokens and change events live in memory,
 * each list behind its own mutex, and lookups hand out copies so that nothing refers into a list
 * after the lock is gone.
 */
#include "tarnwell-server/server.h"

#include "common/args.h"
#include "common/files.h"
#include "common/http.h"
#include "common/tokens.h"

namespace tarnwell {

// The id depends on the exact text passed in, so the caller must normalise first: "/srv/app" and
// "/srv/app/" would give different ids.
std::string workspace_id_for(const std::string& normalized_path) {
    return "ws_" + companion::sha256_hex(normalized_path).substr(0, 12);
}

json Workspace::to_json(bool active) const {
    return json{{"id", id},
                {"name", name},
                {"displayName", display_name.empty() ? json(nullptr) : json(display_name)},
                {"path", path.string()},
                {"directory", path.string()},
                {"workspaceType", "local"},
                {"opencode", {{"directory", path.string()}}},
                {"active", active}};
}

WorkspaceList::WorkspaceList(const std::vector<std::string>& paths) {
    for (const auto& raw : paths) {
        std::string t = companion::trim(raw);
        if (t.empty()) continue;
        std::error_code ec;
        // This works on the text and does not follow links, so a link and its target count as two
        // workspaces. "/srv/./app/" becomes "/srv/app/" here; the loop below then drops the last
        // slash but keeps a lone "/".
        std::string normal = fs::absolute(t, ec).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        std::string id = workspace_id_for(normal);
        bool seen = false;
        for (const auto& w : m_items) seen = seen || w.id == id;
        if (seen) continue;
        std::string name = fs::path(normal).filename().string();
        // The root folder "/" has no file name, so its whole path serves as the name.
        m_items.push_back(Workspace{id, normal, name.empty() ? normal : name, ""});
    }
    if (!m_items.empty()) m_active = m_items.front().id;
}

std::optional<Workspace> WorkspaceList::find(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& w : m_items)
        if (w.id == id) return w;
    return std::nullopt;
}

// m_active is the id of a listed workspace, or empty when the list is: activate checks the id
// first and remove picks a successor. Code that changes either member must keep this true.
std::optional<Workspace> WorkspaceList::active() const {
    std::lock_guard lock(m_mutex);
    for (const auto& w : m_items)
        if (w.id == m_active) return w;
    return m_items.empty() ? std::nullopt : std::optional<Workspace>(m_items.front());
}

json WorkspaceList::list_json() const {
    std::lock_guard lock(m_mutex);
    json items = json::array();
    for (const auto& w : m_items) items.push_back(w.to_json(w.id == m_active));
    return json{{"items", items}, {"activeId", m_active.empty() ? json(nullptr) : json(m_active)}};
}

bool WorkspaceList::activate(const std::string& id) {
    std::lock_guard lock(m_mutex);
    for (const auto& w : m_items)
        if (w.id == id) {
            m_active = id;
            return true;
        }
    return false;
}

bool WorkspaceList::set_display_name(const std::string& id, const std::string& name) {
    std::lock_guard lock(m_mutex);
    for (auto& w : m_items)
        if (w.id == id) {
            w.display_name = name;
            return true;
        }
    return false;
}

bool WorkspaceList::remove(const std::string& id) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Workspace& w) { return w.id == id; });
    if (it == m_items.end()) return false;
    m_items.erase(it);
    // The item is already erased, so front() is a survivor: removing the active A from A, B, C
    // makes B active. The folder on disk is not touched.
    if (m_active == id) m_active = m_items.empty() ? "" : m_items.front().id;
    return true;
}

size_t WorkspaceList::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

TokenStore::TokenStore(std::string client_token, std::string host_token)
    : m_client(std::move(client_token)), m_host(std::move(host_token)) {}

bool TokenStore::is_host_token(const std::string& token) const {
    // Without the empty checks, an unset host token would match an empty one sent by the caller.
    return !m_host.empty() && !token.empty() && companion::secure_equal(token, m_host);
}

bool TokenStore::accepts_bearer(const std::string& token) const {
    if (token.empty()) return false;
    bool ok = !m_client.empty() && companion::secure_equal(token, m_client);
    std::lock_guard lock(m_mutex);
    // The comparison stands before "|| ok" so that it runs for every issued token even after a
    // match. Swapped, it would be skipped, and the time taken would depend on which token matched.
    for (const auto& issued : m_issued) ok = companion::secure_equal(token, issued.token) || ok;
    return ok;
}

json TokenStore::issue(const std::string& scope, const std::string& label) {
    Issued issued{"tw_" + companion::random_hex(24), scope, label, companion::now_ms()};
    std::lock_guard lock(m_mutex);
    // New tokens go to the back, so the front one is the oldest; once erased, it is refused from
    // the next check on.
    if (m_issued.size() >= 256) m_issued.erase(m_issued.begin());
    m_issued.push_back(issued);
    return json{{"token", issued.token},
                {"scope", issued.scope},
                {"label", issued.label.empty() ? json(nullptr) : json(issued.label)},
                {"createdAt", issued.created_at}};
}

void ReloadLog::record(const std::string& workspace_id, const std::string& type, const std::string& name,
                       const std::string& action) {
    std::lock_guard lock(m_mutex);
    if (m_events.size() >= 500) m_events.erase(m_events.begin());
    // Numbers start at 1, so asking since 0 gives all kept events of a workspace. One counter
    // serves all workspaces and goes on when old events are dropped.
    m_events.push_back(json{{"seq", ++m_seq},
                            {"workspaceId", workspace_id},
                            {"type", type},
                            {"name", name},
                            {"action", action},
                            {"at", companion::now_ms()}});
}

json ReloadLog::since(const std::string& workspace_id, uint64_t seq) const {
    std::lock_guard lock(m_mutex);
    json items = json::array();
    for (const auto& e : m_events)
        if (e["seq"].get<uint64_t>() > seq && e["workspaceId"] == workspace_id) items.push_back(e);
    // The cursor is the newest number of all workspaces, not of the last item given. If event 4
    // belongs to A and 5 to B, asking for A since 3 gives event 4 and cursor 5.
    return json{{"items", items}, {"cursor", m_seq}};
}

// Members are initialised in the order of their declaration, config first. The later ones must
// read config and not c, which has been moved from by then.
Services::Services(ServerConfig c, companion::Faults f)
    : config(std::move(c)),
      faults(f),
      workspaces(config.workspace_paths),
      tokens(config.client_token, config.host_token) {}

void reply(Call& call, int status, const json& body) { companion::reply_json(call.res, status, body); }

void reply_error(Call& call, int status, const std::string& code, const std::string& message, const json& details) {
    companion::reply_error(call.res, status, code, message, details);
}

std::optional<RelaywickHealth> relaywick_health_of(Call& call, Services& services) {
    if (!services.config.relaywick_health_port) {
        reply_error(call, 503, "relaywick_unavailable", "No Relaywick health port was configured");
        return std::nullopt;
    }
    httplib::Client client("127.0.0.1", *services.config.relaywick_health_port);
    client.set_connection_timeout(std::chrono::milliseconds(500));
    client.set_read_timeout(std::chrono::seconds(2));
    auto res = client.Get("/health");
    if (!res) {
        reply_error(call, 503, "relaywick_unavailable", "Relaywick did not answer: " + httplib::to_string(res.error()));
        return std::nullopt;
    }
    auto body = companion::parse_json(res->body);
    if (!body) {
        reply_error(call, 502, "relaywick_invalid", "Relaywick answered without JSON");
        return std::nullopt;
    }
    // Relaywick's own status is passed on unjudged: a 500 with a JSON body still counts as an
    // answer, and the caller decides.
    return RelaywickHealth{res->status, std::move(*body)};
}

std::optional<Workspace> workspace_of(Call& call, Services& services) {
    const std::string& id = call.param("w");
    auto w = services.workspaces.find(id);
    if (!w) reply_error(call, 404, "workspace_not_found", "No workspace with id " + id);
    return w;
}

std::optional<json> body_object(Call& call) {
    // An empty body counts as {}, so a route without required fields can be called with none.
    // Valid JSON of another kind, such as [1], is refused below.
    auto parsed = companion::parse_json(call.req.body.empty() ? "{}" : call.req.body);
    if (!parsed || !parsed->is_object()) {
        reply_error(call, 400, "invalid_request", "The request body must be a JSON object");
        return std::nullopt;
    }
    return *parsed;
}

}  // namespace tarnwell
