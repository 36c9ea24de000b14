// The Tarnwell server's remembered ports and tokens, per workspace, in the
// application data folder: "tarnwell-server-state.json" (ports, filed under
// the trimmed workspace key) and "tarnwell-server-tokens.json" (tokens,
// filed under the key as given). Both are read strictly (unknown keys
// ignored, a field twice or of the wrong type fails) and written whole,
// atomically, 0600 in a 0700 folder. A file that does not parse is never
// overwritten: every start fails with the same text until it is mended.
// Only the server start touches them, under the server's lock.
#pragma once

#include "lib/app.h"
#include "util/json.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace corvina::tarnwell_server {

inline constexpr uint32_t kStateVersion = 3;

struct PersistedState {
    uint32_t version = kStateVersion;
    std::map<std::string, uint16_t> workspace_ports;
    std::optional<uint16_t> preferred_port;
};

struct PersistedTokens {
    std::string client_token;
    std::string host_token;
    std::optional<std::string> owner_token;
    uint64_t updated_at = 0;
};

struct PersistedTokenStore {
    uint32_t version = 1;
    std::map<std::string, PersistedTokens> workspaces;
};

Result<std::filesystem::path> tarnwell_server_state_path(App& app);
Result<std::filesystem::path> tarnwell_server_tokens_path(App& app);

Result<PersistedState> load_tarnwell_server_state(const std::filesystem::path& path);
Result<void> save_tarnwell_server_state(App& app, const std::string& workspace_key, uint16_t port);
Result<PersistedTokenStore> load_tarnwell_server_tokens(const std::filesystem::path& path);
Result<void> save_tarnwell_server_tokens(const std::filesystem::path& path, const PersistedTokenStore& store);
Result<void> update_tarnwell_server_tokens(App& app, const std::string& workspace_key, const std::string& owner_token);
Result<PersistedTokens> tarnwell_server_tokens_for(App& app, const std::string& workspace_key);

std::string new_server_token();
Result<std::optional<uint16_t>> remembered_tarnwell_server_port(App& app, const std::string& workspace_key);
Result<std::set<uint16_t>> reserved_tarnwell_server_ports(App& app, const std::string& workspace_key);

// Binds host:port (address reuse on, so a port the previous server of this
// application just left is seen as free) and closes it at once.
bool port_is_free(const std::string& host, uint16_t port);

}  // namespace corvina::tarnwell_server
