// The Tarnwell server's shared state: its settings from the command line and
// environment, the workspaces it serves, the tokens it accepts, and helpers
// the route modules share.
//
// Tokens: the client token (TARNWELL_TOKEN) and every token issued by
// POST /tokens are accepted as "Authorization: Bearer <token>"; the host token
// (TARNWELL_HOST_TOKEN) is accepted in "X-Tarnwell-Host-Token". Issued tokens
// live in memory only (at most 256; the oldest is dropped first) and end with
// the process. Tokens are compared in constant time and never logged.
//
// Workspaces: one per --workspace folder, in command-line order, duplicates
// dropped; the id is "ws_" + the first 12 hex digits of SHA-256 of the
// normalised absolute path, so it stays the same across restarts. The first
// one is active until another is activated. Display names and removals made
// through the API last until the process ends.
#pragma once

#include "common/faults.h"
#include "common/json.h"
#include "tarnwell-server/router.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

using companion::json;
namespace fs = std::filesystem;

struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 0;
    std::vector<std::string> cors;
    std::string approval = "auto";
    std::vector<std::string> workspace_paths;
    std::string opencode_base_url;
    std::string opencode_directory;
    std::string client_token;
    std::string host_token;
    std::string opencode_username;
    std::string opencode_password;
    std::optional<int> relaywick_health_port;
    json scheduler = json::object();  // runner command, args, data dir, opencode path (when given)
    fs::path data_dir;                // published bundles
};

struct Workspace {
    std::string id;
    fs::path path;
    std::string name;
    std::string display_name;
    json to_json(bool active) const;
};

class WorkspaceList {
public:
    explicit WorkspaceList(const std::vector<std::string>& paths);
    std::optional<Workspace> find(const std::string& id) const;
    std::optional<Workspace> active() const;
    json list_json() const;
    bool activate(const std::string& id);
    bool set_display_name(const std::string& id, const std::string& name);
    bool remove(const std::string& id);
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Workspace> m_items;
    std::string m_active;
};

std::string workspace_id_for(const std::string& normalized_path);

class TokenStore {
public:
    TokenStore(std::string client_token, std::string host_token);
    bool is_host_token(const std::string& token) const;
    bool accepts_bearer(const std::string& token) const;
    json issue(const std::string& scope, const std::string& label);
    bool has_host_token() const { return !m_host.empty(); }

private:
    struct Issued {
        std::string token, scope, label;
        uint64_t created_at;
    };
    mutable std::mutex m_mutex;
    std::string m_client, m_host;
    std::vector<Issued> m_issued;
};

// Changes the server made to a workspace's configuration, for
// GET /workspace/<w>/events: each {seq, workspaceId, type, name, action, at}.
// The newest 500 are kept.
class ReloadLog {
public:
    void record(const std::string& workspace_id, const std::string& type, const std::string& name,
                const std::string& action);
    json since(const std::string& workspace_id, uint64_t seq) const;

private:
    mutable std::mutex m_mutex;
    std::vector<json> m_events;
    uint64_t m_seq = 0;
};

struct Services {
    ServerConfig config;
    companion::Faults faults;
    WorkspaceList workspaces;
    TokenStore tokens;
    ReloadLog reloads;
    std::atomic<bool> stopping{false};

    Services(ServerConfig c, companion::Faults f);
};

// The workspace of route parameter ":w"; answers 404 and gives nothing when unknown.
std::optional<Workspace> workspace_of(Call& call, Services& services);

// The request body as a JSON object; answers 400 and gives nothing otherwise.
std::optional<json> body_object(Call& call);

// Relaywick's own GET /health, asked on its configured health port: its
// status and JSON body. When no port is configured or it does not answer
// (503), or its answer is not JSON (502), the call is answered here and
// nothing is given.
struct RelaywickHealth {
    int status;
    json body;
};
std::optional<RelaywickHealth> relaywick_health_of(Call& call, Services& services);

void reply(Call& call, int status, const json& body);
void reply_error(Call& call, int status, const std::string& code, const std::string& message,
                 const json& details = nullptr);

// Route modules.
void add_core_routes(Router& router, Services& services);
void add_config_routes(Router& router, Services& services);
void add_mcp_routes(Router& router, Services& services);
void add_skill_routes(Router& router, Services& services);
void add_file_routes(Router& router, Services& services);
void add_archive_routes(Router& router, Services& services);
void add_scheduler_routes(Router& router, Services& services);
void add_messaging_routes(Router& router, Services& services);
void add_upstream_routes(Router& router, Services& services);

}  // namespace tarnwell
